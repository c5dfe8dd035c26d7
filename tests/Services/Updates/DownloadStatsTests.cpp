#include "Services/Updates/DownloadStats.h"

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace veltor {
namespace {

struct FormattedCase {
    const char* name;
    DownloadStats stats;
    const char* expected;
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const FormattedCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadStatsFormatted : public ::testing::TestWithParam<FormattedCase> {};

TEST_P(DownloadStatsFormatted, WritesTheProgressLine)
{
    const FormattedCase& c = GetParam();
    const QString text = c.stats.formatted();
    EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.name;
    EXPECT_EQ(c.stats.formattedWithETA(), text);
    EXPECT_EQ(c.stats.formattedRemoteOnly(), text);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadStatsFormatted,
    ::testing::Values(
        FormattedCase{"nothing written, no total", {0, 0, false, 0, 0}, "  · MB/s • 0 B"},
        FormattedCase{"no total: the amount alone", {2'500, 0, false, 0, 3}, "  · MB/s • 2.5 KB"},
        FormattedCase{"estimated total is not shown", {2'500, 10'000, true, 0, 3}, "  · MB/s • 2.5 KB"},
        FormattedCase{"more written than the total", {1'500, 1'000, false, 0, 3}, "  · MB/s • 1.5 KB"},
        FormattedCase{"negative amount counts as 0", {-5, 0, false, 0, 3}, "  · MB/s • 0 B"},
        FormattedCase{"negative amount with a total", {-5, 1'000, false, 0, 3}, "  · MB/s • 0 B"},
        FormattedCase{"bytes below a small total", {7, 900, false, 0, 0}, "  · MB/s •   7 B / 900 B"},
        FormattedCase{"unit follows the total", {500, 2'000'000, false, 0, 0}, "  · MB/s • 0.0 MB / 2.0 MB"},
        FormattedCase{
            "written padded to the total", {5'000'000, 100'000'000, false, 0, 0}, "  · MB/s •   5.0 MB / 100.0 MB"},
        FormattedCase{"MB below a GB total", {500'000'000, 2'000'000'000, false, 0, 0}, "  · MB/s • 500.0 MB / 2.0 GB"},
        FormattedCase{"GB above a GB", {1'500'000'000, 2'000'000'000, false, 0, 0}, "  · MB/s • 1.5 GB / 2.0 GB"},
        FormattedCase{"complete", {1'000'000, 1'000'000, false, 0, 0}, "  · MB/s • 1.0 MB / 1.0 MB"},
        FormattedCase{"speed in bytes rounds within its unit", {0, 0, false, 999.6, 0}, "1000 B/s • 0 B"},
        FormattedCase{"small speed right-aligned", {0, 0, false, 12, 0}, " 12 B/s • 0 B"},
        FormattedCase{"speed in KB", {0, 0, false, 45'000, 0}, " 45 KB/s • 0 B"},
        FormattedCase{"speed in MB", {0, 0, false, 1'200'000, 0}, "  1 MB/s • 0 B"},
        FormattedCase{"negative speed", {0, 0, false, -3, 0}, "  · MB/s • 0 B"},
        FormattedCase{"speed not a number", {0, 0, false, nan, 0}, "  · MB/s • 0 B"},
        FormattedCase{"infinite speed", {0, 0, false, inf, 0}, "  · MB/s • 0 B"},
        FormattedCase{"speed just below KB", {0, 0, false, 999, 0}, "999 B/s • 0 B"},
        FormattedCase{"speed 12,345 bytes", {0, 0, false, 12'345, 0}, " 12 KB/s • 0 B"},
        FormattedCase{"bytes without reference", {999, 0, false, 0, 0}, "  · MB/s • 999 B"},
        FormattedCase{"KB without reference", {1'500, 0, false, 0, 0}, "  · MB/s • 1.5 KB"},
        FormattedCase{"half a MB in MB", {500'000, 2'000'000, false, 0, 0}, "  · MB/s • 0.5 MB / 2.0 MB"},
        FormattedCase{
            "just below a GB stays MB", {999'999'999, 2'000'000'000, false, 0, 0}, "  · MB/s • 1000.0 MB / 2.0 GB"},
        FormattedCase{
            "longer written text not padded", {500'000'000, 2'000'000'000, false, 12'400'000, 0},
            " 12 MB/s • 500.0 MB / 2.0 GB"},
        FormattedCase{"written padded to seven", {5'000'000, 20'000'000, false, 12'400'000, 0},
                      " 12 MB/s •  5.0 MB / 20.0 MB"},
        FormattedCase{"estimated total at speed", {5'000'000, 20'000'000, true, 12'400'000, 0}, " 12 MB/s • 5.0 MB"}),
    test::NamedCase{});

TEST(DownloadStats, FractionAndPercentNeedAConfirmedTotalNotExceeded)
{
    EXPECT_EQ((DownloadStats{0, 0}.transferFraction()), std::nullopt);
    EXPECT_EQ((DownloadStats{0, 0}.transferPercent()), std::nullopt);
    EXPECT_EQ((DownloadStats{5, 10, true}.transferFraction()), std::nullopt);
    EXPECT_EQ((DownloadStats{5, 10, true}.transferPercent()), std::nullopt);
    EXPECT_EQ((DownloadStats{11, 10}.transferFraction()), std::nullopt);
    EXPECT_EQ((DownloadStats{-1, 10}.transferFraction()), std::nullopt);
    EXPECT_EQ((DownloadStats{-1, 10}.transferPercent()), std::nullopt);
    EXPECT_EQ((DownloadStats{0, 10}.transferFraction()), 0.0);
    EXPECT_EQ((DownloadStats{0, 10}.transferPercent()), 0);
    EXPECT_EQ((DownloadStats{999, 1000}.transferFraction()), 0.999);
    EXPECT_EQ((DownloadStats{999, 1000}.transferPercent()), 99);
    EXPECT_EQ((DownloadStats{1000, 1000}.transferPercent()), 100);
    EXPECT_EQ((DownloadStats{1001, 1000}.transferPercent()), std::nullopt);
    EXPECT_EQ((DownloadStats{2, 3}.transferPercent()), 66);
}

TEST(DownloadStats, AnUnfinishedTransferNeverReadsAsComplete)
{
    EXPECT_EQ((DownloadStats{999'999, 1'000'000}.transferFraction()), 0.999999);
    EXPECT_EQ((DownloadStats{999'999, 1'000'000}.transferPercent()), 99);
    EXPECT_EQ((DownloadStats{1'000'000, 1'000'000}.transferFraction()), 1.0);
    EXPECT_EQ((DownloadStats{1'000'000, 1'000'000}.transferPercent()), 100);

    // So close to the total that the quotient rounds to 1.0 in double.
    constexpr qint64 total = std::numeric_limits<qint64>::max();
    const DownloadStats almost{total - 1, total};
    ASSERT_TRUE(almost.transferFraction());
    EXPECT_LT(*almost.transferFraction(), 1.0);
    EXPECT_EQ(*almost.transferFraction(), std::nextafter(1.0, 0.0));
    // The percent stays exact where 64-bit arithmetic would overflow.
    EXPECT_EQ(almost.transferPercent(), 99);
    EXPECT_EQ((DownloadStats{total / 2, total}.transferPercent()), 49);
}

} // namespace
} // namespace veltor
