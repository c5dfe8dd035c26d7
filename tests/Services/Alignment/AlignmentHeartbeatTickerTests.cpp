#include "Services/Alignment/AlignmentHeartbeatTicker.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Phase = AlignmentHeartbeatTicker::Phase;

TEST(AlignmentHeartbeatTicker, IntervalsSpinnerAndElapsedAdvanceTogether)
{
    AlignmentHeartbeatTicker ticker(1000);
    const double expected[] = {10, 20, 30, 60, 60};
    const QChar spinner[] = {u'⠋', u'⠙', u'⠹', u'⠸', u'⠼'};
    double now = 1000;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ticker.nextIntervalSeconds(), expected[i]);
        now += ticker.nextIntervalSeconds();
        const AlignmentHeartbeatTicker::Tick tick = ticker.tick(now, 0, 0);
        EXPECT_EQ(tick.spinner, spinner[i]);
        ticker.commit(tick);
    }
    // 10 + 20 + 30 + 60 + 60 seconds.
    EXPECT_EQ(ticker.tick(now + 5, 0, 0).elapsedText, QStringLiteral("3:05"));
}

TEST(AlignmentHeartbeatTicker, FinalPhaseStartsAboveFiveMillionBytes)
{
    AlignmentHeartbeatTicker ticker(0);
    EXPECT_EQ(ticker.tick(10, 5'000'000, 7).phase, Phase::sorting);
    EXPECT_EQ(ticker.tick(11, 5'000'001, 7).phase, Phase::markdupWriting);
    EXPECT_EQ(ticker.tick(12, 5'000'001, 7).bytes, 5'000'001);
    EXPECT_TRUE(AlignmentHeartbeatTicker::needsFolderMeasurement(5'000'000));
    EXPECT_FALSE(AlignmentHeartbeatTicker::needsFolderMeasurement(5'000'001));
}

TEST(AlignmentHeartbeatTicker, RateIsSmoothedFromTheSecondTick)
{
    AlignmentHeartbeatTicker ticker(0);
    AlignmentHeartbeatTicker::Tick t = ticker.tick(10, 0, 0); // nothing yet
    EXPECT_EQ(t.phase, Phase::sortMerging);
    EXPECT_EQ(t.bytes, 0);
    EXPECT_EQ(t.rateBytesPerSecond, 0);
    ticker.commit(t);
    t = ticker.tick(30, 0, 100'000'000);
    ticker.commit(t);
    // The first measured growth becomes the rate itself: 100 MB over 20 s.
    EXPECT_DOUBLE_EQ(ticker.smoothedRate(), 5'000'000);
    t = ticker.tick(50, 0, 400'000'000);
    ticker.commit(t);
    EXPECT_DOUBLE_EQ(ticker.smoothedRate(), 0.7 * 5'000'000 + 0.3 * 15'000'000);
    const double before = ticker.smoothedRate();
    t = ticker.tick(80, 0, 400'000'000); // no growth: unchanged
    ticker.commit(t);
    EXPECT_DOUBLE_EQ(ticker.smoothedRate(), before);
    // The chunks vanish while merging: the last bytes are shown again.
    t = ticker.tick(140, 0, 0);
    EXPECT_EQ(t.phase, Phase::sortMerging);
    EXPECT_EQ(t.bytes, 400'000'000);
    EXPECT_DOUBLE_EQ(ticker.smoothedRate(), before);
}

TEST(AlignmentHeartbeatTicker, LogLineForm)
{
    AlignmentHeartbeatTicker ticker(0);
    const AlignmentHeartbeatTicker::Tick t = ticker.tick(75, 0, 3);
    EXPECT_EQ(AlignmentHeartbeatTicker::logLine(t, QStringLiteral("bwa mem + sort"), QStringLiteral("S")),
              QStringLiteral("  ⠋ bwa mem + sort (1:15) | S"));
}

} // namespace
} // namespace veltor
