#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The kernel's memory facts from /proc: the totals of /proc/meminfo and the
// pressure-stall information of /proc/pressure/memory (PSI). The parsers take the
// file's text so that they can be tested on fixtures; the readers read the live
// files. All functions are thread-safe and never throw: a file that is missing,
// unreadable or not in the expected form gives none.
namespace MemoryInfo {

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct Totals {
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;
    bool operator==(const Totals&) const = default;
};

// The stall shares of /proc/pressure/memory, in percent of wall time over the
// last 10, 60 and 300 seconds. "some": at least one task waited for memory;
// "full": every non-idle task did. Kernels before 4.20, or booted with psi=0,
// have no such file.
struct PressureStall {
    struct Shares {
        double avg10 = 0;
        double avg60 = 0;
        double avg300 = 0;
        bool operator==(const Shares&) const = default;
    };
    Shares some;
    std::optional<Shares> full; // absent on kernels that report only "some"
    bool operator==(const PressureStall&) const = default;
};

// Needs both MemTotal and MemAvailable (kernel 3.14 and later) with a "kB" unit.
std::optional<Totals> parseMeminfo(QByteArrayView text);
std::optional<Totals> readMeminfo(const char* path = "/proc/meminfo");

// Needs a well-formed "some" line; a "full" line is read when present.
std::optional<PressureStall> parsePressureStall(QByteArrayView text);
std::optional<PressureStall> readMemoryPressureStall(const char* path = "/proc/pressure/memory");

} // namespace MemoryInfo

} // namespace veltor
