// The free-memory watch of the alignment, in virtual time.

#include "App/Models/AlignmentModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/ManualHeartbeatScheduler.h"
#include "App/Models/OperationModel.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

constexpr quint64 GiB = 1ULL << 30;

class AlignmentRAMMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setLogModel(&log);
        model.setOperationModel(&operation);
        model.setAlignmentScheduler(scheduler);
        model.setAvailableMemoryProvider([this] { return freeBytes; });
        model.setDeveloperMenuProvider([this] { return developerMenu; });
        model.setETAUpdater([this] { ++etaUpdates; });
        operation.startOperation(AppSection::fastq, QStringLiteral("align"), 8, QStringLiteral("Alignment"));
    }
    void TearDown() override { model.stopRAMMonitor(); }

    QStringList monitorLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            if (entry.text.contains(QStringLiteral("RAM")))
                lines << entry.message();
        return lines;
    }

    std::shared_ptr<ManualHeartbeatScheduler> scheduler = std::make_shared<ManualHeartbeatScheduler>();
    LogModel log;
    OperationModel operation;
    AlignmentModel model;
    quint64 freeBytes = 6 * GiB;
    bool developerMenu = false;
    int etaUpdates = 0;
};

TEST_F(AlignmentRAMMonitorTest, SilentWithEnoughMemoryAndWarnsEveryCycleWhenLow)
{
    model.startRAMMonitor();
    scheduler->advance(300);
    EXPECT_TRUE(monitorLines().isEmpty());
    EXPECT_EQ(etaUpdates, 10);
    freeBytes = 3 * GiB / 2;
    scheduler->advance(29);
    EXPECT_TRUE(monitorLines().isEmpty()); // nothing before the next 30-second cycle
    scheduler->advance(31);
    EXPECT_EQ(monitorLines(),
              (QStringList{QStringLiteral("⚠️ Freier RAM niedrig: 1 GB, System swappt (Prozess läuft weiter)"),
                           QStringLiteral("⚠️ Freier RAM niedrig: 1 GB, System swappt (Prozess läuft weiter)")}));
}

TEST_F(AlignmentRAMMonitorTest, DeveloperStatusLineShowsElapsedTimeAndAMark)
{
    developerMenu = true;
    model.setAlignPipelineStartTime(QDateTime::currentDateTime().addSecs(-95));
    model.startRAMMonitor();
    scheduler->advance(1);
    EXPECT_TRUE(monitorLines().isEmpty()); // the first line comes after the first sleep
    freeBytes = 5 * GiB;
    scheduler->advance(29);
    ASSERT_EQ(monitorLines().size(), 1);
    // 95 s before the start plus up to a few real seconds of test time.
    EXPECT_TRUE(monitorLines()[0].startsWith(QStringLiteral("[01:3"))) << monitorLines()[0].toStdString();
    EXPECT_TRUE(monitorLines()[0].endsWith(QStringLiteral(" RAM frei: 5 GB ✓")));
    freeBytes = 5 * GiB - 1;
    scheduler->advance(30);
    ASSERT_EQ(monitorLines().size(), 2);
    EXPECT_TRUE(monitorLines()[1].endsWith(QStringLiteral(" RAM frei: 4 GB ⚠️")));
    model.setAlignPipelineStartTime(QDateTime::currentDateTime().addSecs(-6000));
    scheduler->advance(30);
    EXPECT_TRUE(monitorLines().value(2).startsWith(QStringLiteral("[100:0")));
}

TEST_F(AlignmentRAMMonitorTest, OneMonitorAtATimeAndNothingWhileNoOperationRuns)
{
    freeBytes = GiB;
    model.startRAMMonitor();
    model.startRAMMonitor();
    EXPECT_EQ(scheduler->pendingWakes(), 1);
    scheduler->advance(30);
    EXPECT_EQ(monitorLines().size(), 1);
    operation.finishCurrentOperation(OperationModel::OperationOutcome::success);
    ASSERT_FALSE(operation.isProcessing());
    scheduler->advance(120);
    EXPECT_EQ(monitorLines().size(), 1);
    EXPECT_TRUE(model.isRAMMonitorRunning()); // it keeps sleeping until stopped
    model.stopRAMMonitor();
    model.stopRAMMonitor(); // a second stop changes nothing
    EXPECT_FALSE(model.isRAMMonitorRunning());
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

TEST_F(AlignmentRAMMonitorTest, WithoutAnOperationModelNothingStarts)
{
    AlignmentModel lonely;
    lonely.setAlignmentScheduler(scheduler);
    lonely.startRAMMonitor();
    EXPECT_FALSE(lonely.isRAMMonitorRunning());
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

} // namespace
} // namespace veltor::test
