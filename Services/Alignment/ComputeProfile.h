#pragma once

#include "Services/Analysis/SampleQC/HardwareDetector.h"

#include <cstdint>
#include <optional>

namespace veltor {

class ExecutionResourceBudget;

// Alignment resource sizing: the thread and memory basis from which the FASTQ
// screen and every alignment run derive aligner threads, sort threads, sort
// memory and fixmate threads. One place for the arithmetic, so what the screen
// shows is what a run would use on the same machine. A plain value; no state
// beyond its fields; any thread.
struct ComputeProfile {
    int physicalCores = 1;    // usable processors of the budget, at least 1
    int performanceCores = 1; // the hardware profile's cores, at least 1
    std::uint64_t availableRAMBytes = 0;
    bool tempIsInternal = false;  // the sort temporary folder lies on an internal drive
    int executionThreadLimit = 1; // at least 1

    // Below this much available memory (9 GiB) the aligner and fixmate get at
    // most four threads and sorting at most two threads in 512 MB.
    static constexpr std::uint64_t lowMemoryBytes = HardwareDetector::lowMemoryBytes;
    // Below this much (24 GiB) sorting gets at most three threads in 1344 MB.
    static constexpr std::uint64_t midMemoryBytes = 24ULL << 30;
    static constexpr int lowMemoryThreadCap = 4;

    // The profile from the hardware facts and the budget's facts: the usable
    // processor count and the thread limit of its resource profile. A limit
    // below 1 gives 1; otherwise the limit caps the larger core count.
    static ComputeProfile make(const HardwareInfo& hw, int availableProcessorCount, int profileThreadLimit);
    // The same with the budget's processor count and thread limit.
    static ComputeProfile make(const HardwareInfo& hw, const ExecutionResourceBudget& budget);

    // Aligner threads: a manual count of 1 or more capped at the execution
    // limit, else the limit; then at most four below 9 GiB of available memory.
    int alignmentThreads(std::optional<int> manualOverride = std::nullopt) const;
    // samtools sort threads for that many aligner threads: at most 2 below
    // 9 GiB, at most 3 below 24 GiB, else the aligner threads; at least 1.
    int sortThreads(int alignmentThreads) const;
    // samtools sort memory per sort thread in MB, a multiple of 16: 512 or
    // 1344 MB shared by the sort threads below 9 or 24 GiB (128 instead of a
    // share below 144), from 24 GiB on the available MiB less 10240 shared,
    // within 128 to 1024.
    int sortMemoryMB(int alignmentThreads) const;
    // samtools fixmate threads: the aligner threads, at least 1, at most four
    // below 9 GiB.
    int fixmateThreads(int alignmentThreads) const;

    bool operator==(const ComputeProfile&) const = default;
};

} // namespace veltor
