#pragma once

#include <QString>

#include <cstdint>

namespace veltor {

// The machine resources the alignment sizes its tools by.
struct HardwareInfo {
    int pCores = 1;
    std::uint64_t physicalRAMBytes = 0;
    std::uint64_t availableRAMBytes = 0;
    int bwaThreads = 1;
    int sortMemMB = 768;         // samtools sort memory per thread
    bool sortUnbuffered = false; // uncompressed sort output: the sort temp folder is on an internal disk
    int fixmateThreads = 1;
};

namespace HardwareDetector {

// Available memory below this caps bwa and fixmate at four threads.
inline constexpr std::uint64_t lowMemoryBytes = 9ULL << 30;

// Detects cores and memory (from /proc/meminfo) for sorting in `sortTempPath`.
HardwareInfo detect(const QString& sortTempPath);
// Free space of the volume holding `path` in whole decimal gigabytes; 0 when
// it cannot be read.
qint64 freeDiskGB(const QString& path);
// Whether the volume holding `path` is a fixed (non-removable) disk; when the
// volume cannot be looked up, paths under "/var/tmp", "/tmp" or "/var" count as internal.
bool isInternalDrive(const QString& path);

} // namespace HardwareDetector

} // namespace veltor
