// The quality figures of a bcftools stats report and their log digest.

#include "Services/Analysis/SampleQC/VCFQualityCalculator.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltor {
namespace {

TEST(VCFQualityCalculator, ReadsCountsTiTvAndSumsEverySampleLine)
{
    const QByteArray report = "# comment\n"
                              "SN\t0\tnumber of records:\t2500\n"
                              "SN\t0\tNumber of SNPs:\t2000\n"
                              "SN\t0\tnumber of indels:\t500\n"
                              "TSTV\t0\t1400\t700\t2.00\t1400\t700\t2.00\n"
                              "PSC\t0\tA\t10\t300\t450\t0\t0\n"
                              "PSC\t0\tB\t10\t100\t150\t0\t0\n"
                              "PSC\t0\tshort\t1\t2\n";
    const std::optional<VCFQualityMetrics> metrics = VCFQualityCalculator::parseBcftoolsStats(report);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(*metrics, (VCFQualityMetrics{2500, 2000, 500, 1400, 700, 400, 600, std::nullopt}));
    EXPECT_EQ(metrics->logSummary(),
              QStringLiteral("🧪 VCF-Qualität: 2k Varianten · Ti/Tv 2.00 ✓ WGS · Het/Hom 1.50 ✓"));
}

TEST(VCFQualityCalculator, NoRecordsGiveNoneAndLaterLinesOverwrite)
{
    EXPECT_EQ(VCFQualityCalculator::parseBcftoolsStats("SN\t0\tnumber of records:\t0\n"), std::nullopt);
    EXPECT_EQ(VCFQualityCalculator::parseBcftoolsStats(""), std::nullopt);
    EXPECT_EQ(VCFQualityCalculator::parseBcftoolsStats("SN\t0\tnumber of records:\n"), std::nullopt);
    const auto metrics = VCFQualityCalculator::parseBcftoolsStats("SN\t0\tnumber of records:\t5\n"
                                                                  "SN\t0\tnumber of records:\t7");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->recordCount, 7);
}

TEST(VCFQualityCalculator, OnlyPlainDecimalIntegersWithin64BitsCount)
{
    struct Case {
        const char* field;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {" 4", std::nullopt},
        {"4\r", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VCFQualityCalculator::decimalInteger(c.field), c.expected) << c.field;
}

// Huge per-sample counts saturate rather than wrap into negative ratios.
TEST(VCFQualityCalculator, SampleSumsSaturate)
{
    const QByteArray report = "SN\t0\tnumber of records:\t1\n"
                              "PSC\t0\tA\t0\t9223372036854775807\t1\n"
                              "PSC\t0\tB\t0\t9223372036854775807\t1\n";
    const auto metrics = VCFQualityCalculator::parseBcftoolsStats(report);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->altHomCount, std::numeric_limits<qint64>::max());
}

TEST(VCFQualityMetrics, LabelsFollowTheirRanges)
{
    struct Case {
        qint64 ts, tv;
        const char* expected;
    };
    const Case tiTv[] = {{180, 100, "1.80 ✓ WGS"},
                         {220, 100, "2.20 ✓ WGS"},
                         {250, 100, "2.50 ✓ Exom"},
                         {350, 100, "3.50 ✓ Exom"},
                         {160, 100, "1.60 ?"},
                         {390, 100, "3.90 ?"},
                         {150, 100, "1.50 ⚠"},
                         {400, 100, "4.00 ⚠"},
                         {0, 100, ""},
                         {5, 0, ""}};
    for (const Case& c : tiTv) {
        VCFQualityMetrics m;
        m.transitionCount = c.ts;
        m.transversionCount = c.tv;
        EXPECT_EQ(m.tiTvLabel(), QString::fromUtf8(c.expected)) << c.ts << "/" << c.tv;
    }
    const Case hetHom[] = {{140, 100, "1.40 ✓"}, {220, 100, "2.20 ✓"}, {80, 100, "0.80 ?"}, {300, 100, "3.00 ?"},
                           {79, 100, "0.79 ⚠"},  {301, 100, "3.01 ⚠"}, {0, 100, ""},        {5, 0, ""}};
    for (const Case& c : hetHom) {
        VCFQualityMetrics m;
        m.hetCount = c.ts;
        m.altHomCount = c.tv;
        EXPECT_EQ(m.hetHomLabel(), QString::fromUtf8(c.expected)) << c.ts << "/" << c.tv;
    }
}

TEST(VCFQualityMetrics, SummaryShortensCountsAndShowsOnlyPresentParts)
{
    VCFQualityMetrics m;
    m.recordCount = 999;
    EXPECT_EQ(m.logSummary(), QStringLiteral("🧪 VCF-Qualität: 999 Varianten"));
    m.recordCount = 4'560'000;
    m.dbsnpCount = 4'000'000;
    EXPECT_EQ(m.logSummary(), QStringLiteral("🧪 VCF-Qualität: 4.6M Varianten · dbSNP 87.7%"));
    EXPECT_EQ(VCFQualityMetrics::shortCount(12'345), QStringLiteral("12k"));
}

} // namespace
} // namespace veltor
