#include "Services/Alignment/ComputeProfile.h"

#include "Services/Process/ExecutionResourceBudget.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

HardwareInfo hardware(std::uint64_t availableBytes, int pCores)
{
    HardwareInfo hw;
    hw.pCores = pCores;
    hw.availableRAMBytes = availableBytes;
    hw.physicalRAMBytes = availableBytes * 2;
    hw.sortUnbuffered = true;
    return hw;
}

struct SizingCase {
    const char* name;
    std::uint64_t availableBytes;
    int processors;
    int pCores;
    int threadLimit;
    std::optional<int> manual;
    int alignThreads;
    int sortThreads;
    int sortMemMB;
    int fixmateThreads;
};

TEST(ComputeProfile, SizesThreadsAndSortMemoryFromTheMachine)
{
    const SizingCase cases[] = {
        // Plenty of memory: every thread counts, the per-thread sort share is capped.
        {"32GiB", 32 * GiB, 10, 10, 10, std::nullopt, 10, 10, 1024, 10},
        {"32GiB manual 3", 32 * GiB, 10, 10, 10, 3, 3, 3, 1024, 3},
        {"32GiB manual above limit", 32 * GiB, 10, 10, 10, 20, 10, 10, 1024, 10},
        {"32GiB manual 0 is automatic", 32 * GiB, 10, 10, 10, 0, 10, 10, 1024, 10},
        {"32GiB negative manual is automatic", 32 * GiB, 10, 10, 10, -5, 10, 10, 1024, 10},
        // Middle band: three sort threads share 1344 MB.
        {"16GiB", 16 * GiB, 10, 10, 10, std::nullopt, 10, 3, 448, 10},
        {"16GiB one thread", 16 * GiB, 10, 10, 10, 1, 1, 1, 1344, 1},
        {"16GiB two threads", 16 * GiB, 10, 10, 10, 2, 2, 2, 672, 2},
        // Low memory: four aligner threads, two sort threads in 512 MB, also with a manual count.
        {"8GiB", 8 * GiB, 10, 10, 10, std::nullopt, 4, 2, 256, 4},
        {"8.5GiB manual 6", 8 * GiB + GiB / 2, 10, 10, 10, 6, 4, 2, 256, 4},
        {"8GiB one thread", 8 * GiB, 10, 10, 10, 1, 1, 1, 512, 1},
        {"unknown memory", 0, 10, 10, 10, std::nullopt, 4, 2, 256, 4},
        // Band edges: exactly 9 GiB and 24 GiB leave the lower band.
        {"9GiB less a byte", 9 * GiB - 1, 10, 10, 10, std::nullopt, 4, 2, 256, 4},
        {"exactly 9GiB", 9 * GiB, 10, 10, 10, std::nullopt, 10, 3, 448, 10},
        {"24GiB less a byte", 24 * GiB - 1, 10, 10, 10, std::nullopt, 10, 3, 448, 10},
        {"exactly 24GiB", 24 * GiB, 10, 10, 10, std::nullopt, 10, 10, 1024, 10},
        // (24576 - 10240) / 40 = 358.4, rounded down to a multiple of 16.
        {"24GiB 40 threads", 24 * GiB, 40, 40, 40, std::nullopt, 40, 40, 352, 40},
        // (24576 - 10240) / 128 = 112, raised to the floor of 128.
        {"24GiB 128 threads", 24 * GiB, 128, 128, 128, std::nullopt, 128, 128, 128, 128},
        // A thread limit below 1 gives one thread, whatever the manual count.
        {"limit 0", 32 * GiB, 10, 10, 0, std::nullopt, 1, 1, 1024, 1},
        {"limit 0 manual 8", 32 * GiB, 10, 10, 0, 8, 1, 1, 1024, 1},
        {"limit negative", 32 * GiB, 10, 10, -3, std::nullopt, 1, 1, 1024, 1},
        // The limit caps the larger of the two core counts.
        {"more performance cores than processors", 32 * GiB, 4, 8, 16, std::nullopt, 8, 8, 1024, 8},
        {"limit below the cores", 32 * GiB, 16, 8, 6, std::nullopt, 6, 6, 1024, 6},
        {"zero cores count as one", 32 * GiB, 0, 0, 16, std::nullopt, 1, 1, 1024, 1},
    };
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ComputeProfile profile =
            ComputeProfile::make(hardware(c.availableBytes, c.pCores), c.processors, c.threadLimit);
        const int threads = profile.alignmentThreads(c.manual);
        EXPECT_EQ(threads, c.alignThreads);
        EXPECT_EQ(profile.sortThreads(threads), c.sortThreads);
        EXPECT_EQ(profile.sortMemoryMB(threads), c.sortMemMB);
        EXPECT_EQ(profile.sortMemoryMB(threads) % 16, 0);
        EXPECT_EQ(profile.fixmateThreads(threads), c.fixmateThreads);
    }
}

TEST(ComputeProfile, CarriesTheHardwareFacts)
{
    HardwareInfo hw = hardware(12 * GiB, 6);
    hw.sortUnbuffered = false;
    const ComputeProfile profile = ComputeProfile::make(hw, 0, 3);
    EXPECT_EQ(profile.physicalCores, 1);
    EXPECT_EQ(profile.performanceCores, 6);
    EXPECT_EQ(profile.availableRAMBytes, 12 * GiB);
    EXPECT_FALSE(profile.tempIsInternal);
    EXPECT_EQ(profile.executionThreadLimit, 3);
}

TEST(ComputeProfile, TakesProcessorsAndLimitFromTheBudget)
{
    // 6 processors under the efficient profile: half of them.
    const ExecutionResourceBudget budget(ResourceProfile::efficient, 6, 6, false, 32 * GiB,
                                         ExecutionResourceBudget::MemoryPressure::normal, ThermalState::nominal);
    const ComputeProfile profile = ComputeProfile::make(hardware(32 * GiB, 6), budget);
    EXPECT_EQ(profile.physicalCores, 6);
    EXPECT_EQ(profile.executionThreadLimit, 3);
    EXPECT_EQ(profile.alignmentThreads(), 3);
}

TEST(ComputeProfile, SortMemoryNeverOverflowsOnHugeMemory)
{
    const ComputeProfile profile = ComputeProfile::make(hardware(~std::uint64_t(0), 4), 4, 4);
    EXPECT_EQ(profile.alignmentThreads(), 4);
    EXPECT_EQ(profile.sortMemoryMB(4), 1024);
    // Threads of 0 or below are sized as one.
    EXPECT_EQ(profile.sortThreads(0), 1);
    EXPECT_EQ(profile.fixmateThreads(-2), 1);
}

} // namespace
} // namespace veltor
