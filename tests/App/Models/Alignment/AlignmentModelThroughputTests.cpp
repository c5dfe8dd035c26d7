#include "AlignmentModelFixture.h"

#include "Services/Core/Localization.h"

#include <QSignalSpy>

namespace veltor {
namespace {

class AlignmentThroughputMonitor : public test::AlignmentModelFixture {};

TEST_F(AlignmentThroughputMonitor, BatchStatisticsRatiosAndZeroReadBatches)
{
    model.processBatchTime(10, 0, 100, false);
    EXPECT_EQ(model.alignCpuRealRatio(), 0); // no CPU time: no ratio
    model.processBatchTime(0, 2, 300, false);
    EXPECT_DOUBLE_EQ(model.alignCpuRealRatio(), 2000); // 0 s counts as 0.001 s
    model.processBatchTime(4, 8, 0, false);            // no reads: counted and timed, but no read count
    EXPECT_EQ(model.alignAllBatchReads(), (QList<qint64>{100, 300}));
    EXPECT_EQ(model.alignReadsPerBatch(), 200);
    EXPECT_EQ(model.alignDoneBatches(), 3);
    EXPECT_EQ(model.alignBatchTimes(), (QList<double>{10, 0, 4}));
    EXPECT_DOUBLE_EQ(model.alignAvgBatchSec(), 14.0 / 3);

    for (int i = 0; i < 9; ++i)
        model.processBatchTime(1, 1, 401, false);
    EXPECT_EQ(model.alignBatchTimes().size(), 10); // the window keeps the latest ten
    EXPECT_EQ(model.alignBatchTimes().first(), 4);
    EXPECT_DOUBLE_EQ(model.alignAvgBatchSec(), 1.3);
    EXPECT_EQ(model.alignBaselineTimes(), (QList<double>{10, 0, 4, 1, 1})); // fixed after five
    EXPECT_EQ(model.medianReadsPerBatch(), 401);
}

TEST_F(AlignmentThroughputMonitor, SlowdownLevelsAndAlertSound)
{
    int beeps = 0;
    model.setAlertSound([&beeps] { ++beeps; });
    QList<int> levels;
    const auto batch = [&](double seconds) {
        model.processBatchTime(seconds, seconds, 1000, true);
        levels.append(model.alignSpeedLevel());
    };
    for (int i = 0; i < 5; ++i)
        batch(10);
    for (int i = 0; i < 10; ++i)
        batch(16); // the window mean reaches 13 at the tenth batch and 16 at the fifteenth
    batch(16);     // still strongly slowed: no second sound
    batch(10);     // mean 15.4: slowed
    batch(22);     // mean 16 again: strongly slowed, a new sound
    EXPECT_EQ(levels, (QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 1, 2}));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(model.alignSpeedWarning(),
              QStringLiteral("🔴 Prozess verlangsamt (16s/Batch, normal: 10s). Temp-Verzeichnis auf interne SSD "
                             "empfohlen."));

    // Without the alert switch the level still rises, silently.
    AlignmentModel quiet;
    quiet.setAlertSound([&beeps] { ++beeps; });
    for (double seconds : {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2})
        quiet.processBatchTime(seconds, 0, 10, false);
    EXPECT_EQ(quiet.alignSpeedLevel(), 2);
    EXPECT_EQ(beeps, 2);
}

TEST_F(AlignmentThroughputMonitor, ProgressFromTheReadTotal)
{
    operation.setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("Referenz indexieren"),
                                 {3, 8, 60, 5, 10, 5, 5, 4});
    model.setAlignTotalReads(10'000'000);
    model.setAlignPipelineStartTime(QDateTime::currentDateTime());
    model.processBatchTime(20, 100, 524288, false);
    EXPECT_NEAR(model.alignEstimatedBatches(), 19.07, 0.01);
    EXPECT_NEAR(model.alignProgress(), 0.1409, 1e-4);
    EXPECT_EQ(model.alignPhaseLabel(), l10n(QStringLiteral("pipeline.align.step3WithPct"), 5));
    EXPECT_EQ(operation.currentTask(), model.alignPhaseLabel());
    EXPECT_EQ(operation.activeOperation()->step, 3);
    EXPECT_EQ(operation.activeOperation()->stepLabel, QStringLiteral("Alignment · 524 Tsd Reads verarbeitet"));
    // 18.07 batches of 20 s remain: about six minutes.
    EXPECT_TRUE(model.alignETA().contains(QStringLiteral("~6m"))) << qPrintable(model.alignETA());
    EXPECT_EQ(operation.activeOperation()->etaText,
              std::optional<QString>(l10n(QStringLiteral("pipeline.align.etaRemaining"), QStringLiteral("~6m"))));

    // More batches than estimated: the estimate grows with them and the time
    // left is about one batch, never negative.
    for (int i = 0; i < 30; ++i)
        model.processBatchTime(20, 100, 524288, false);
    EXPECT_DOUBLE_EQ(model.alignEstimatedBatches(), 32);
    EXPECT_NEAR(model.alignProgress(), 0.7864, 1e-9);
    EXPECT_TRUE(model.alignETA().contains(QStringLiteral("~0m"))) << qPrintable(model.alignETA());
}

TEST_F(AlignmentThroughputMonitor, WithoutAnyEstimateOnlyStatisticsChange)
{
    model.setAlignProgress(0.05);
    model.setAlignPhaseLabel(QStringLiteral("vorher"));
    model.setAlignPipelineStartTime(QDateTime::currentDateTime());
    model.processBatchTime(10, 10, 1000, false);
    EXPECT_EQ(model.alignDoneBatches(), 1);
    EXPECT_EQ(model.alignProgress(), 0.05);
    EXPECT_EQ(model.alignPhaseLabel(), QStringLiteral("vorher"));
    EXPECT_TRUE(model.alignETA().isEmpty()); // no batch estimate: no time estimate
}

TEST_F(AlignmentThroughputMonitor, ResetClearsTheRunButKeepsInputsAndProgress)
{
    model.setAlignTotalReads(1000);
    model.setAlignPipelineStartTime(QDateTime::currentDateTime());
    model.setAlignInsertSizeBP(350);
    model.setAlignIOError(true);
    model.setFastpLastReportedReads(77);
    for (int i = 0; i < 6; ++i)
        model.processBatchTime(1, 1, 100, false);
    const double progress = model.alignProgress();
    ASSERT_GT(progress, 0);
    model.resetAlignMonitoring();
    EXPECT_TRUE(model.alignBatchTimes().isEmpty() && model.alignBaselineTimes().isEmpty()
                && model.alignAllBatchReads().isEmpty());
    EXPECT_EQ(model.alignDoneBatches(), 0);
    EXPECT_EQ(model.alignReadsPerBatch(), 524288);
    EXPECT_EQ(model.alignTotalReads(), 0);
    EXPECT_EQ(model.alignEstimatedBatches(), 0);
    EXPECT_EQ(model.alignInsertSizeBP(), 0);
    EXPECT_FALSE(model.alignIOError());
    EXPECT_FALSE(model.alignPipelineStartTime());
    EXPECT_TRUE(model.alignPhaseLabel().isEmpty() && model.alignETA().isEmpty());
    EXPECT_EQ(model.alignProgress(), progress);
    EXPECT_EQ(model.fastpLastReportedReads(), 77);
}

TEST_F(AlignmentThroughputMonitor, DeveloperBatchLineOnlyWithTheDeveloperMenu)
{
    model.processBatchTime(19.0, 143.2, 524288, false);
    EXPECT_FALSE(logLines().join('\n').contains(QStringLiteral("[BATCH")));
    tools.setShowDeveloperMenu(true);
    model.processBatchTime(19.0, 143.2, 524288, false);
    EXPECT_TRUE(logged(QStringLiteral("[BATCH 2] 524288 reads | CPU: 143s | Real: 19s | CPU/Real: 7.54x ⚠️")));
    model.processBatchTime(10.0, 10.0, 5, false);
    EXPECT_TRUE(logged(QStringLiteral("[BATCH 3] 5 reads | CPU: 10s | Real: 10s | CPU/Real: 1.00x ✓")));
}

TEST_F(AlignmentThroughputMonitor, ReadFileSettersNotifyOnlyOnChange)
{
    QSignalSpy spy(&model, &AlignmentModel::fastqFilesChanged);
    const QString r1 = test.writeFile(QStringLiteral("S_R1.fastq"), "@r\nA\n+\nI\n");
    model.setFastqR1(r1);
    model.setFastqR1(r1);
    model.setFastqR2(std::nullopt);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.fastqR1(), std::optional<QString>(r1));
}

} // namespace
} // namespace veltor
