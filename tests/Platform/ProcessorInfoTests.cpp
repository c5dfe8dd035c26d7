#include "Platform/ProcessorInfo.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace veltor::test {
namespace {

TEST(ProcessorInfo, CountsKernelCpuLists)
{
    EXPECT_EQ(ProcessorInfo::countCpuList("0-3\n"), 4);
    EXPECT_EQ(ProcessorInfo::countCpuList("0"), 1);
    EXPECT_EQ(ProcessorInfo::countCpuList("0-3,8,10-11\n"), 7);
    for (const char* bad : {"", "\n", "3-1", "a-b", "1,", "-1", "0-"})
        EXPECT_FALSE(ProcessorInfo::countCpuList(bad).has_value()) << bad;
}

TEST(ProcessorInfo, ActiveProcessorsAreOnlineAndAllowed)
{
    TestRoot root;
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const int allowed = CPU_COUNT(&set);

    root.writeFile(QStringLiteral("cpu/online"), "0-1\n");
    EXPECT_EQ(ProcessorInfo::activeProcessorCount(root.file(QStringLiteral("cpu"))), std::min(2, allowed));
    root.writeFile(QStringLiteral("cpu/online"), "0-4095\n");
    EXPECT_EQ(ProcessorInfo::activeProcessorCount(root.file(QStringLiteral("cpu"))), allowed);
    EXPECT_GE(ProcessorInfo::processorCount(), ProcessorInfo::activeProcessorCount() > 0 ? 1 : 0);
    EXPECT_GE(ProcessorInfo::activeProcessorCount(), 1);
}

} // namespace
} // namespace veltor::test
