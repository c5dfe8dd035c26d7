#include "Services/Analysis/SampleQC/ComputeProfile.h"

#include <algorithm>

namespace veltor {

int ComputeProfile::alignmentThreads(std::optional<int> manualOverride) const
{
    const int limit = std::max(1, executionThreadLimit);
    int threads = (manualOverride && *manualOverride >= 1) ? std::min(*manualOverride, limit) : limit;
    if (availableRAMBytes < lowMemoryBytes)
        threads = std::min(threads, 4);
    return std::max(1, threads);
}

int ComputeProfile::sortThreads(int alignmentThreads) const
{
    if (availableRAMBytes < lowMemoryBytes)
        return alignmentThreads <= 1 ? 1 : 2;
    if (availableRAMBytes < ampleMemoryBytes)
        return std::clamp(alignmentThreads, 1, 3);
    return std::max(1, alignmentThreads);
}

int ComputeProfile::sortMemoryMB(int alignmentThreads) const
{
    const qint64 threads = sortThreads(alignmentThreads);
    const auto toSixteen = [](qint64 value) { return value / 16 * 16; };
    if (availableRAMBytes >= ampleMemoryBytes) {
        const qint64 availableMiB = static_cast<qint64>(availableRAMBytes >> 20);
        return static_cast<int>(toSixteen(std::clamp<qint64>((availableMiB - 10240) / threads, 128, 1024)));
    }
    // Medium and small machines share a fixed sort budget between the threads;
    // a share too small to sort efficiently becomes the 128 MB floor.
    const qint64 budget = availableRAMBytes >= lowMemoryBytes ? 1344 : 512;
    const qint64 share = toSixteen(budget / threads);
    return static_cast<int>(share < 144 ? 128 : share);
}

} // namespace veltor
