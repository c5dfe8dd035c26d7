#include "Services/Process/ExecutionResourceBudget.h"

#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

using Pressure = ExecutionResourceBudget::MemoryPressure;
constexpr quint64 GiB = quint64(1) << 30;

ExecutionResourceBudget budget(ResourceProfile profile, int processors, bool lowPower = false,
                               quint64 memory = 16 * GiB, Pressure pressure = Pressure::normal,
                               ThermalState thermal = ThermalState::nominal)
{
    return ExecutionResourceBudget(profile, processors, processors, lowPower, memory, pressure, thermal);
}

TEST(ExecutionResourceBudget, ThreadLimitFollowsProfileMemoryAndTemperature)
{
    struct Case {
        const char* name;
        ExecutionResourceBudget budget;
        int threads;
    };
    const Case cases[] = {
        {"balanced, 10", budget(ResourceProfile::balanced, 10), 8},
        {"automatic, low power, 8", budget(ResourceProfile::automatic, 8, true), 4},
        {"automatic, 8", budget(ResourceProfile::automatic, 8), 8},
        {"efficient, 7", budget(ResourceProfile::efficient, 7), 4},
        {"efficient, 1", budget(ResourceProfile::efficient, 1), 1},
        {"maximum, 12", budget(ResourceProfile::maximum, 12), 12},
        {"maximum, 12, 8 GiB", budget(ResourceProfile::maximum, 12, false, 8 * GiB), 4},
        {"maximum, 12, 9 GiB", budget(ResourceProfile::maximum, 12, false, 9 * GiB), 12},
        {"maximum, 12, warning", budget(ResourceProfile::maximum, 12, false, 16 * GiB, Pressure::warning), 4},
        {"maximum, 12, critical pressure", budget(ResourceProfile::maximum, 12, false, 16 * GiB, Pressure::critical),
         1},
        {"balanced, 12, critical heat",
         budget(ResourceProfile::balanced, 12, false, 16 * GiB, Pressure::normal, ThermalState::critical), 1},
        {"maximum, 12, serious heat",
         budget(ResourceProfile::maximum, 12, false, 16 * GiB, Pressure::normal, ThermalState::serious), 6},
        {"maximum, 1, serious heat",
         budget(ResourceProfile::maximum, 1, false, 16 * GiB, Pressure::normal, ThermalState::serious), 1},
        {"maximum, 12, fair heat",
         budget(ResourceProfile::maximum, 12, false, 16 * GiB, Pressure::normal, ThermalState::fair), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.budget.threadLimit(), c.threads);
    }
}

TEST(ExecutionResourceBudget, ProcessorCountsAreAtLeastOneAndTheActiveOnesCount)
{
    EXPECT_EQ(ExecutionResourceBudget(ResourceProfile::maximum, 0, 0, false, 16 * GiB, Pressure::normal,
                                      ThermalState::nominal)
                  .availableProcessorCount(),
              1);
    EXPECT_EQ(ExecutionResourceBudget(ResourceProfile::maximum, 16, 6, false, 16 * GiB, Pressure::normal,
                                      ThermalState::nominal)
                  .availableProcessorCount(),
              6);
}

TEST(ExecutionResourceBudget, ManualThreadsCanOnlyLower)
{
    const auto eight = budget(ResourceProfile::maximum, 8);
    EXPECT_EQ(eight.threads(2), 2);
    EXPECT_EQ(eight.threads(16), 8);
    EXPECT_EQ(eight.threads(0), 8);
    EXPECT_EQ(eight.threads(-3), 8);
    EXPECT_EQ(eight.threads(), 8);
}

TEST(ExecutionResourceBudget, JavaHeapLeavesAReserve)
{
    struct Case {
        const char* name;
        quint64 memory;
        Pressure pressure;
        int maximum, reserve, heap;
    };
    const Case cases[] = {
        {"20 GiB, normal", 20 * GiB, Pressure::normal, 6, 2, 6},
        {"6 GiB, warning", 6 * GiB, Pressure::warning, 6, 2, 2},
        {"under 1 GiB", GiB / 2, Pressure::normal, 6, 2, 1},
        {"unknown, warning", ExecutionResourceBudget::unknownMemory, Pressure::warning, 8, 2, 4},
        {"unknown, critical", ExecutionResourceBudget::unknownMemory, Pressure::critical, 2, 2, 1},
        {"32 GiB, critical", 32 * GiB, Pressure::critical, 10, 2, 6},
        {"12 GiB, larger reserve", 12 * GiB, Pressure::normal, 10, 6, 6},
        {"maximum below 1", 20 * GiB, Pressure::normal, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExecutionResourceBudget b(ResourceProfile::automatic, 8, 8, false, c.memory, c.pressure,
                                        ThermalState::nominal);
        EXPECT_EQ(b.recommendedJavaHeapGB(c.maximum, c.reserve), c.heap);
    }
}

TEST(ExecutionResourceBudget, StoredProfileIsReadWithAutomaticAsFallback)
{
    TestRoot root;
    auto defaults = DefaultsStore::openFile(root.file(QStringLiteral("defaults.conf")));
    EXPECT_EQ(ExecutionResourceBudget::current(*defaults).profile(), ResourceProfile::automatic);
    defaults->setValue(QStringLiteral("resourceProfile"), QStringLiteral("fast"));
    EXPECT_EQ(ExecutionResourceBudget::current(*defaults).profile(), ResourceProfile::automatic);
    ResourceProfileSetting::write(*defaults, ResourceProfile::efficient);
    EXPECT_EQ(defaults->value(QStringLiteral("resourceProfile")).toString(), QStringLiteral("efficient"));
    const auto captured = ExecutionResourceBudget::current(*defaults);
    EXPECT_EQ(captured.profile(), ResourceProfile::efficient);
    EXPECT_GE(captured.availableProcessorCount(), 1);
    EXPECT_GT(captured.availableMemoryBytes(), 0u);
    EXPECT_GE(captured.threadLimit(), 1);
}

} // namespace
} // namespace veltor::test
