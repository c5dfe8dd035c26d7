#include "Services/Alignment/AlignmentThroughput.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace AlignmentThroughput;

TEST(AlignmentThroughput, MedianOfBatchReads)
{
    const struct {
        QList<qint64> reads;
        qint64 expected;
    } cases[] = {
        {{}, 524288},                // the fallback
        {{100, 300, 200}, 200},      // odd: the middle after sorting
        {{100, 200, 300, 401}, 250}, // even: the mean rounded down
        {{7}, 7},
        {{5, 6}, 5},
        {{qint64(1) << 62, (qint64(1) << 62) + 2}, (qint64(1) << 62) + 1}, // no overflow on the sum
    };
    for (const auto& c : cases)
        EXPECT_EQ(medianReads(c.reads, 524288), c.expected) << c.reads.size();
}

TEST(AlignmentThroughput, Minimap2BatchLines)
{
    EXPECT_EQ(minimap2MappedBatch(QStringLiteral("[M::worker_pipeline::123.456*3.21] mapped 500000 sequences")),
              (Minimap2Batch{123.456, 3.21, 500000}));
    const QString rejected[] = {
        QStringLiteral("[M::worker_pipeline::5.0*1.00] mapped 0 sequences"),   // fewer than one read
        QStringLiteral("[M::mm_idx_gen::0.1*1.00] mapped 5 sequences"),        // no worker_pipeline
        QStringLiteral("[M::worker_pipeline::1.2.3*1.00] mapped 5 sequences"), // not a number
        QStringLiteral("[M::worker_pipeline::5.0*1.00] mapped 99999999999999999999999 sequences"),
        QStringLiteral("worker_pipeline mapped"),
        QString(),
    };
    for (const QString& line : rejected)
        EXPECT_FALSE(minimap2MappedBatch(line)) << qPrintable(line);
}

TEST(AlignmentThroughput, SpeedLevelsAndBaselineFloor)
{
    EXPECT_EQ(speedLevel(10, 10), 0);
    EXPECT_EQ(speedLevel(12.9, 10), 0);
    EXPECT_EQ(speedLevel(13, 10), 1);
    EXPECT_EQ(speedLevel(15.9, 10), 1);
    EXPECT_EQ(speedLevel(16, 10), 2);
    // A baseline of 0.05 s counts as 0.1 s: 0.14 s is a factor of 1.4, not 2.8.
    EXPECT_EQ(speedLevel(0.14, 0.05), 1);
    EXPECT_EQ(speedLevel(0.12, 0.0), 0);
}

TEST(AlignmentThroughput, StretchProgressAndDurations)
{
    EXPECT_DOUBLE_EQ(stretchProgress(0), 0.1);
    EXPECT_NEAR(stretchProgress(1), 0.7864, 1e-12);
    EXPECT_NEAR(stretchProgress(524288.0 / 10'000'000.0), 0.14089, 1e-4);
    EXPECT_EQ(durationText(2700), QStringLiteral("~45m"));
    EXPECT_EQ(durationText(3660), QStringLiteral("~1h 1m"));
    EXPECT_EQ(durationText(59), QStringLiteral("~0m"));
    EXPECT_EQ(durationText(-5), QStringLiteral("~0m"));
    EXPECT_EQ(clockText(QDateTime(QDate(2026, 12, 18), QTime(14, 5)), QLocale(QLocale::German)),
              QStringLiteral("Freitag 18.12. 14:05 Uhr"));
}

} // namespace
} // namespace veltor
