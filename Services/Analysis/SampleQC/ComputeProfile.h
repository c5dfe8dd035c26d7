#pragma once

#include <QtGlobal>

#include <optional>

namespace veltor {

// The thread and memory basis of an alignment: the processors the resource
// budget grants, the machine's performance cores, the memory available now and
// whether the sort's temporary folder is on an internal disk. Built by its
// callers from a HardwareInfo and an ExecutionResourceBudget; a plain value.
struct ComputeProfile {
    // Below this much available memory the aligner and the sorter stay small.
    static constexpr quint64 lowMemoryBytes = 9ULL << 30;
    // From this much on the sort threads follow the alignment threads.
    static constexpr quint64 ampleMemoryBytes = 24ULL << 30;

    int physicalCores = 1;
    int performanceCores = 1;
    quint64 availableRAMBytes = 0;
    bool tempIsInternal = false;
    int executionThreadLimit = 1;

    bool operator==(const ComputeProfile&) const = default;

    // A manual count of 1 or more capped at the limit, otherwise the limit; at
    // most 4 below 9 GiB of available memory. At least 1.
    int alignmentThreads(std::optional<int> manualOverride = std::nullopt) const;
    // Below 9 GiB: 1 for one alignment thread, else 2; below 24 GiB: the
    // alignment threads, at most 3; from 24 GiB: the alignment threads. At least 1.
    int sortThreads(int alignmentThreads) const;
    // Megabytes per sort thread, a multiple of 16 (see the definition for the
    // three memory ranges).
    int sortMemoryMB(int alignmentThreads) const;
};

} // namespace veltor
