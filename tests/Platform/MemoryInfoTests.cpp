#include "Platform/MemoryInfo.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr const char* meminfoFixture = "MemTotal:       24680224 kB\n"
                                       "MemFree:        23134012 kB\n"
                                       "MemAvailable:   24131440 kB\n"
                                       "Buffers:           41128 kB\n"
                                       "HugePages_Total:       0\n"
                                       "Hugepagesize:       2048 kB\n";

TEST(MemoryInfo, ParsesTotalAndAvailableInBytes)
{
    const auto totals = MemoryInfo::parseMeminfo(meminfoFixture);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->totalBytes, 24680224ull * 1024);
    EXPECT_EQ(totals->availableBytes, 24131440ull * 1024);
}

TEST(MemoryInfo, RefusesMeminfoItCannotTrust)
{
    const char* const cases[] = {
        "",
        "MemTotal:       24680224 kB\nMemFree:        23134012 kB\n",    // no MemAvailable (old kernel)
        "MemTotal:       24680224 kB\nMemAvailable:   12x kB\n",         // damaged number
        "MemTotal:       24680224 MB\nMemAvailable:   1 kB\n",           // unknown unit
        "MemTotal:       0 kB\nMemAvailable:   0 kB\n",                  // no memory at all
        "MemTotal:       99999999999999999999 kB\nMemAvailable: 1 kB\n", // overflow
        "MemTotal:       18014398509481984 kB\nMemAvailable: 1 kB\n",    // overflows in bytes
    };
    for (const char* text : cases)
        EXPECT_FALSE(MemoryInfo::parseMeminfo(text)) << text;
}

TEST(MemoryInfo, ParsesPressureStallWithAndWithoutFullLine)
{
    const auto both = MemoryInfo::parsePressureStall("some avg10=12.50 avg60=3.00 avg300=0.75 total=123456\n"
                                                     "full avg10=1.25 avg60=0.00 avg300=0.00 total=99\n");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->some, (MemoryInfo::PressureStall::Shares{12.5, 3.0, 0.75}));
    ASSERT_TRUE(both->full);
    EXPECT_DOUBLE_EQ(both->full->avg10, 1.25);

    const auto someOnly = MemoryInfo::parsePressureStall("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    ASSERT_TRUE(someOnly);
    EXPECT_FALSE(someOnly->full);
}

TEST(MemoryInfo, RefusesMalformedPressureStall)
{
    const char* const cases[] = {
        "",
        "full avg10=1.00 avg60=0.00 avg300=0.00 total=0\n",   // no "some"
        "some avg10=abc avg60=0.00 avg300=0.00 total=0\n",    // not a number
        "some avg10=1.00 avg300=0.00 total=0\n",              // a share missing
        "some avg10=101.00 avg60=0.00 avg300=0.00 total=0\n", // not a percentage
        "some avg10=1.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=-1 avg60=0 avg300=0\n",
    };
    for (const char* text : cases)
        EXPECT_FALSE(MemoryInfo::parsePressureStall(text)) << text;
}

TEST(MemoryInfo, ReadsTheLiveKernelFiles)
{
    EXPECT_TRUE(MemoryInfo::readMeminfo());
    EXPECT_FALSE(MemoryInfo::readMeminfo("/nonexistent/meminfo"));
    EXPECT_FALSE(MemoryInfo::readMemoryPressureStall("/nonexistent/pressure"));
}

} // namespace
} // namespace veltor
