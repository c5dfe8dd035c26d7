#include "Services/Process/ProgressEventThrottler.h"
#include "Services/Process/ProgressParser.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

TEST(ProgressParser, PercentagesAndInstallerPhases)
{
    struct Case {
        QString line;
        std::optional<double> fraction;
    };
    const Case cases[] = {
        {QStringLiteral("12 %"), 0.12},
        {QStringLiteral("[####    ] 45.5% done"), 0.455},
        {QStringLiteral("150%"), 1.0},
        {QStringLiteral("first 10% then 90%"), 0.10},
        {QStringLiteral("==> Downloading https://x"), 0.05},
        {QStringLiteral("==> Fetching dependencies"), 0.1},
        {QStringLiteral("==> Installing dependencies for bwa: zlib"), 0.3},
        {QStringLiteral("==> Installing bwa"), 0.55},
        {QStringLiteral("==> Pouring bwa.bottle"), 0.75},
        {QStringLiteral("==> Summary"), 0.9},
        {QStringLiteral("Warning: bwa 0.7.17 is already installed"), 1.0},
        {QStringLiteral("==> installing bwa"), std::nullopt},
        {QStringLiteral("percent sign alone %"), std::nullopt},
        {QStringLiteral("no progress here"), std::nullopt},
        // Digits of another script match the pattern but are no number to read.
        {QStringLiteral("\u0663\u0664 %"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto fraction = ProgressParser::parse(c.line);
        ASSERT_EQ(fraction.has_value(), c.fraction.has_value());
        if (fraction) {
            EXPECT_DOUBLE_EQ(*fraction, *c.fraction);
        }
    }
}

TEST(ProgressEventThrottler, MergesSmallStepsButNotLargeOnesOrCompletion)
{
    ProgressEventThrottler throttler;
    EXPECT_EQ(throttler.admit(0.12, 10.0), 0.12);
    EXPECT_EQ(throttler.admit(0.125, 10.01), std::nullopt);
    EXPECT_EQ(throttler.admit(0.14, 10.02), 0.14);
    EXPECT_EQ(throttler.admit(0.141, 10.03), std::nullopt);
    EXPECT_EQ(throttler.admit(0.142, 10.25), 0.142); // 0.2 s after the last one that passed
    EXPECT_EQ(throttler.admit(1.0, 10.251), 1.0);
    EXPECT_EQ(throttler.admit(1.0, 10.252), 1.0);
    EXPECT_EQ(throttler.admit(-0.5, 10.253), 0.0); // limited to 0...1; a step of one
    LockedProgressEventThrottler locked;
    EXPECT_EQ(locked.admit(0.5), 0.5);
    EXPECT_EQ(locked.admit(0.501), std::nullopt);
}

} // namespace
} // namespace veltor::test
