#include "Services/Alignment/ComputeProfile.h"

#include "Services/Process/ExecutionResourceBudget.h"

#include <algorithm>

namespace veltor {
namespace {

int roundedDownTo16(std::uint64_t value)
{
    return static_cast<int>(value - value % 16);
}

} // namespace

ComputeProfile ComputeProfile::make(const HardwareInfo& hw, int availableProcessorCount, int profileThreadLimit)
{
    ComputeProfile profile;
    profile.physicalCores = std::max(1, availableProcessorCount);
    profile.performanceCores = std::max(1, hw.pCores);
    profile.availableRAMBytes = hw.availableRAMBytes;
    profile.tempIsInternal = hw.sortUnbuffered;
    profile.executionThreadLimit = profileThreadLimit < 1
        ? 1
        : std::min(profileThreadLimit, std::max(profile.physicalCores, profile.performanceCores));
    return profile;
}

ComputeProfile ComputeProfile::make(const HardwareInfo& hw, const ExecutionResourceBudget& budget)
{
    return make(hw, budget.availableProcessorCount(), budget.threadLimit());
}

int ComputeProfile::alignmentThreads(std::optional<int> manualOverride) const
{
    const int limit = std::max(1, executionThreadLimit);
    int threads = manualOverride && *manualOverride >= 1 ? std::min(*manualOverride, limit) : limit;
    if (availableRAMBytes < lowMemoryBytes)
        threads = std::min(threads, lowMemoryThreadCap);
    return threads;
}

int ComputeProfile::sortThreads(int alignmentThreads) const
{
    const int threads = std::max(1, alignmentThreads);
    if (availableRAMBytes < lowMemoryBytes)
        return std::min(threads, 2);
    if (availableRAMBytes < midMemoryBytes)
        return std::min(threads, 3);
    return threads;
}

int ComputeProfile::sortMemoryMB(int alignmentThreads) const
{
    const auto threads = static_cast<std::uint64_t>(sortThreads(alignmentThreads));
    if (availableRAMBytes < midMemoryBytes) {
        const std::uint64_t pool = availableRAMBytes < lowMemoryBytes ? 512 : 1344;
        const std::uint64_t share = pool / threads;
        return share < 144 ? 128 : roundedDownTo16(share);
    }
    // From 24 GiB on, 10 GiB stay for the aligner and the system.
    const std::uint64_t availableMiB = availableRAMBytes >> 20;
    const std::uint64_t share = (availableMiB - 10240) / threads;
    return roundedDownTo16(std::clamp<std::uint64_t>(share, 128, 1024));
}

int ComputeProfile::fixmateThreads(int alignmentThreads) const
{
    const int threads = std::max(1, alignmentThreads);
    return availableRAMBytes < lowMemoryBytes ? std::min(threads, lowMemoryThreadCap) : threads;
}

} // namespace veltor
