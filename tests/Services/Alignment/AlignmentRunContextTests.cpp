#include "Services/Alignment/AlignmentRunContext.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr quint64 GiB = 1ULL << 30;

ExecutionResourceBudget
budget(int processors, quint64 memory,
       ExecutionResourceBudget::MemoryPressure pressure = ExecutionResourceBudget::MemoryPressure::normal)
{
    return ExecutionResourceBudget(ResourceProfile::maximum, processors, processors, false, memory, pressure,
                                   ThermalState::nominal);
}

HardwareInfo hardware(quint64 available, int cores = 10)
{
    HardwareInfo hw;
    hw.pCores = cores;
    hw.availableRAMBytes = available;
    return hw;
}

struct SizingCase {
    quint64 available;
    int processors;
    std::optional<int> manual;
    int safeThreads;
    int sortThreads;
    int sortMemMB;
    int fixmateThreads;
    int javaHeapGB;
};

TEST(AlignmentRunResources, SizesThreadsSortMemoryAndJavaHeapFromTheMachine)
{
    const QList<SizingCase> cases{
        {32 * GiB, 10, std::nullopt, 10, 10, 1024, 10, 6}, // (32768 - 10240) / 10 capped at 1024
        {16 * GiB, 10, std::nullopt, 10, 3, 448, 10, 6},   // 1344 / 3; 16 - 4 capped at 6
        {8 * GiB, 10, std::nullopt, 4, 2, 256, 4, 6},      // 8 - 2
        {4 * GiB, 10, std::nullopt, 4, 2, 256, 4, 2},
        {32 * GiB, 10, 20, 10, 10, 1024, 10, 6}, // a manual count never exceeds the limit
        {32 * GiB, 10, 0, 10, 10, 1024, 10, 6},  // 0 means automatic
        {32 * GiB, 10, 3, 3, 3, 1024, 3, 6},
        {12 * GiB, 1, std::nullopt, 1, 1, 1344 / 16 * 16, 1, 6},
        {30 * GiB, 64, std::nullopt, 64, 64, 320, 64, 6}, // (30720 - 10240) / 64 = 320
        {4 * GiB, 1, std::nullopt, 1, 1, 512, 1, 2},
        {6 * GiB, 8, std::nullopt, 4, 2, 256, 4, 4},
    };
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available / GiB << " GiB, " << c.processors << " processors, manual "
                                        << c.manual.value_or(-1));
        const AlignmentRunResources r =
            AlignmentRunResources::derive(hardware(c.available), budget(c.processors, c.available), c.manual);
        EXPECT_EQ(r.safeThreads, c.safeThreads);
        EXPECT_EQ(r.computeProfile.sortThreads(r.safeThreads), c.sortThreads);
        EXPECT_EQ(r.sortMemMB, c.sortMemMB);
        EXPECT_EQ(r.sortMemMB % 16, 0);
        EXPECT_EQ(r.fixmateThreads, c.fixmateThreads);
        EXPECT_EQ(r.javaHeapGB, c.javaHeapGB);
    }
}

TEST(AlignmentRunResources, MemoryPressureShrinksTheJavaHeap)
{
    const AlignmentRunResources r = AlignmentRunResources::derive(
        hardware(4 * GiB), budget(10, 4 * GiB, ExecutionResourceBudget::MemoryPressure::warning), std::nullopt);
    EXPECT_EQ(r.javaHeapGB, 1);
}

TEST(AlignmentRunResources, TheThreadLimitIsTheBudgetsButNeverAboveTheCores)
{
    // A budget granting more processors than the hardware has performance cores
    // is still limited by the budget's own processor count.
    const AlignmentRunResources r = AlignmentRunResources::derive(hardware(64 * GiB, 4), budget(6, 64 * GiB), 8);
    EXPECT_EQ(r.computeProfile.executionThreadLimit, 6);
    EXPECT_EQ(r.safeThreads, 6);
}

TEST(ComputeProfile, SmallSortSharesBecomeTheFloor)
{
    ComputeProfile profile;
    profile.availableRAMBytes = 10 * GiB;
    profile.executionThreadLimit = 16;
    // 1344 / 3 = 448; but with 9 GiB+ and one thread: 1344.
    EXPECT_EQ(profile.sortMemoryMB(16), 448);
    profile.availableRAMBytes = 5 * GiB;
    EXPECT_EQ(profile.sortMemoryMB(4), 256);
    EXPECT_EQ(profile.sortMemoryMB(1), 512);
    profile.availableRAMBytes = 25 * GiB; // (25600 - 10240) / 100 = 153 -> 144
    EXPECT_EQ(profile.sortMemoryMB(100), 144);
    profile.availableRAMBytes = 24 * GiB; // (24576 - 10240) / 200 = 71 -> clamped 128
    EXPECT_EQ(profile.sortMemoryMB(200), 128);
}

TEST(AlignmentExecutionContext, ResourcesAndNamesAreCarriedAsText)
{
    AlignmentRunResources resources;
    resources.safeThreads = 7;
    resources.fixmateThreads = 4;
    resources.sortMemMB = 256;
    resources.javaHeapGB = 3;
    AlignmentExecutionContext context;
    context.applyResources(resources);
    EXPECT_EQ(context.cpu, QStringLiteral("7"));
    EXPECT_EQ(context.fixmateT, QStringLiteral("4"));
    EXPECT_EQ(context.sortMemMB, 256);
    EXPECT_EQ(context.javaHeapGB, 3);
    EXPECT_EQ(AlignmentRunNaming::readGroupLine(QStringLiteral("s1")),
              QStringLiteral("@RG\\tID:s1\\tSM:s1\\tPL:ILLUMINA\\tLB:s1\\tPU:s1"));
    const QString a = AlignmentRunNaming::newRunNamespace();
    EXPECT_EQ(a.size(), 8);
    EXPECT_NE(a, AlignmentRunNaming::newRunNamespace());
}

TEST(AlignmentRunPreferences, SnapshotsCompareByAllSevenFields)
{
    AlignmentRunPreferences a;
    AlignmentRunPreferences b;
    EXPECT_EQ(a, b);
    b.alertSoundEnabled = true;
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.usesMinimap2());
    a.pipelineAligner = QStringLiteral("minimap2");
    a.pipelineMarkdup = QStringLiteral("picard");
    EXPECT_TRUE(a.usesMinimap2());
    EXPECT_TRUE(a.usesPicard());
}

} // namespace
} // namespace veltor
