#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/RunHistoryStore.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veltor {
namespace {

using namespace std::chrono_literals;

PipelineCommandPerformanceEvent event(const QString& name, double seconds, int startOffset = 0)
{
    const auto start = std::chrono::system_clock::time_point{} + std::chrono::seconds(startOffset);
    const auto finish =
        start + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
    return {name, {name}, 0, {start, finish}};
}

QStringList samples(const QList<RunRecord>& records)
{
    QStringList names;
    for (const RunRecord& record : records)
        names << record.sampleName();
    return names;
}

RunRecord record(const QString& sample)
{
    return RunRecord(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), sample, 1, 0, false,
                     QStringLiteral("success"), RunType::other, {}, {}, std::nullopt);
}

// The run history lives in the test process's application-support folder:
// every test starts and ends without it.
class PipelineModelState : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    void clean()
    {
        QDir folder(QFileInfo(historyPath).absolutePath());
        for (const QString& name : folder.entryList({"run_history*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QFileInfo(folder.filePath(name)).isDir() ? QDir(folder.filePath(name)).removeRecursively()
                                                     : folder.remove(name);
    }
    // A folder where the history file belongs: every write of it fails.
    void blockHistoryFile() { ASSERT_TRUE(QDir().mkpath(historyPath)); }
    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.message();
        return lines;
    }
    void save(const QString& sample, bool suppressPDF = true)
    {
        pipeline.saveRunRecord(QUuid::createUuid(), RunType::clinicalPipeline, sample, QStringLiteral("success"), 12.5,
                               0, true, QStringLiteral("RUN"), suppressPDF);
    }

    test::TestRoot test;
    const QString historyPath = RunHistoryStore::filePath();
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    LogModel log{test.path() + QStringLiteral("/session.log")};
    OperationModel operation;
    AppModel app{*defaults};
    WorkspaceModel workspace{*defaults};
    PipelineModel pipeline{*defaults};
};

TEST_F(PipelineModelState, DefaultsAndSettersNotifyOnlyOnChange)
{
    EXPECT_TRUE(pipeline.hlaReportShowClinical());
    EXPECT_FALSE(pipeline.hlaReportMissing());
    EXPECT_EQ(pipeline.microarrayFormats(), QSet<QString>{QStringLiteral("CombinedKit")});
    EXPECT_TRUE(pipeline.microarrayHTMLOverviewEnabled());
    EXPECT_EQ(pipeline.kildaLatestNextflowPhase(), QStringLiteral("KILDA Nextflow startet"));
    EXPECT_EQ(pipeline.pipelinePerformanceRecorder().limit(), 200);
    EXPECT_TRUE(pipeline.runHistory().isEmpty());

    QSignalSpy clinical(&pipeline, &PipelineModel::hlaReportShowClinicalChanged);
    pipeline.setHlaReportShowClinical(true);
    EXPECT_EQ(clinical.count(), 0);
    pipeline.setHlaReportShowClinical(false);
    EXPECT_EQ(clinical.count(), 1);

    QSignalSpy history(&pipeline, &PipelineModel::runHistoryChanged);
    pipeline.setRunHistory({});
    pipeline.setRunHistory({});
    EXPECT_EQ(history.count(), 2); // the history notifies on every assignment
}

TEST_F(PipelineModelState, PanelChoiceIsWrittenOnEveryAssignmentAndRestored)
{
    const QString key = QStringLiteral("selectedMicroarrayPanelFilename");
    QSignalSpy changed(&pipeline, &PipelineModel::selectedMicroarrayPanelFilenameChanged);
    pipeline.setSelectedMicroarrayPanelFilename(QStringLiteral("gsa.json"));
    defaults->remove(key); // changed behind the model's back
    pipeline.setSelectedMicroarrayPanelFilename(QStringLiteral("gsa.json"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults->value(key).toString(), QStringLiteral("gsa.json"));

    PipelineModel restored{*defaults};
    EXPECT_EQ(restored.selectedMicroarrayPanelFilename(), QStringLiteral("gsa.json"));

    pipeline.setSelectedMicroarrayPanelFilename(std::nullopt);
    EXPECT_FALSE(defaults->contains(key));
}

TEST_F(PipelineModelState, SingleScoreFileIsTheWholeList)
{
    pipeline.setSelectedPRSScoreFiles({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")});
    pipeline.setSelectedPRSScoreFile(QStringLiteral("/c.txt"));
    EXPECT_EQ(pipeline.selectedPRSScoreFiles(), QStringList{QStringLiteral("/c.txt")});
    pipeline.setSelectedPRSScoreFile(std::nullopt);
    EXPECT_TRUE(pipeline.selectedPRSScoreFiles().isEmpty());
    EXPECT_EQ(pipeline.selectedPRSScoreFile(), std::nullopt);
}

TEST_F(PipelineModelState, SavedRecordReachesTheHistoryFileWithRunLogAndSummary)
{
    pipeline.setLogModel(&log);
    pipeline.setAppModel(&app);
    log.startRunCapture();
    log.log(QStringLiteral("Schritt in ") + VeltorRuntime::homeDirectory() + QStringLiteral("/daten"));
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("bwa mem"), 3));
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("samtools sort"), 1));
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("bwa mem"), 2));

    pipeline.saveRunRecord(QUuid::createUuid(), RunType::clinicalPipeline, QStringLiteral("NA12878"),
                           QStringLiteral("success"), 90, 1.5, true, QStringLiteral("RUN-1"), true);

    ASSERT_EQ(pipeline.runHistory().size(), 1);
    const RunRecord& saved = pipeline.runHistory().first();
    EXPECT_EQ(saved.sampleName(), QStringLiteral("NA12878"));
    EXPECT_EQ(saved.runType(), RunType::clinicalPipeline);
    EXPECT_EQ(saved.runId(), QStringLiteral("RUN-1"));
    EXPECT_TRUE(saved.runLog().contains(QStringLiteral("~/daten")));
    EXPECT_FALSE(saved.runLog().contains(VeltorRuntime::homeDirectory() + QStringLiteral("/daten")));
    ASSERT_EQ(saved.performanceSummary().size(), 2);
    EXPECT_EQ(saved.performanceSummary()[0].displayName, QStringLiteral("bwa mem"));
    EXPECT_EQ(saved.performanceSummary()[0].count, 2);
    EXPECT_DOUBLE_EQ(saved.performanceSummary()[0].totalElapsedSeconds, 5);
    EXPECT_EQ(RunHistoryStore::load(100), pipeline.runHistory());

    // The next record summarises only later commands.
    EXPECT_EQ(pipeline.pipelinePerformanceRunStartIndex(), 3);
    EXPECT_TRUE(pipeline.currentPipelinePerformanceEvents().isEmpty());
}

TEST_F(PipelineModelState, SavingKeepsRecordsOfAHistoryTheModelHasNotLoaded)
{
    RunHistoryStore::persist({record(QStringLiteral("older"))}, 100);
    save(QStringLiteral("newer"));
    EXPECT_EQ(samples(pipeline.runHistory()), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    EXPECT_EQ(samples(RunHistoryStore::load(100)), samples(pipeline.runHistory()));
}

TEST_F(PipelineModelState, StepInsideARunningWorkflowRecordsNothing)
{
    pipeline.setLogModel(&log);
    pipeline.setOperationModel(&operation);
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("aldy"), 4));
    ASSERT_TRUE(pipeline.isWorkflowRunActive());

    save(QStringLiteral("step"));
    EXPECT_TRUE(pipeline.runHistory().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(historyPath));
    EXPECT_EQ(pipeline.pipelinePerformanceRunStartIndex(), 0);
    EXPECT_TRUE(logLines().contains(QStringLiteral(
        "ℹ️ Run-History: Einzelschritt wird im Hauptworkflow zusammengefasst (kein separater Eintrag).")));

    // The workflow ends its run state, then saves its own record with the step's commands.
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, false});
    save(QStringLiteral("workflow"));
    ASSERT_EQ(pipeline.runHistory().size(), 1);
    ASSERT_EQ(pipeline.runHistory().first().performanceSummary().size(), 1);
    EXPECT_EQ(pipeline.runHistory().first().performanceSummary().first().displayName, QStringLiteral("aldy"));
}

TEST_F(PipelineModelState, HistoryLimitFollowsThePreferencesOr100WithoutAppModel)
{
    QList<RunRecord> many;
    for (int i = 0; i < 120; ++i)
        many << record(QString::number(i));
    RunHistoryStore::persist(many, 250);

    save(QStringLiteral("without app"));
    EXPECT_EQ(pipeline.runHistory().size(), 100);

    pipeline.setAppModel(&app);
    app.prefs().setRunHistoryRetention(RunHistoryRetention::twentyFive);
    save(QStringLiteral("with app"));
    EXPECT_EQ(pipeline.runHistory().size(), 25);
    EXPECT_EQ(pipeline.runHistory().first().sampleName(), QStringLiteral("with app"));
}

TEST_F(PipelineModelState, FailedSaveKeepsTheRecordInMemoryAndWarns)
{
    pipeline.setLogModel(&log);
    blockHistoryFile();
    save(QStringLiteral("unsaved"));
    EXPECT_EQ(samples(pipeline.runHistory()), QStringList{QStringLiteral("unsaved")});
    const QStringList lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("[Warnung] Run-History konnte nicht gespeichert werden: "))
            && line.size() > 56;
    })) << lines.join(u'\n').toStdString();
}

TEST_F(PipelineModelState, RecordKeptInMemoryIsStoredWithTheNextSave)
{
    blockHistoryFile();
    save(QStringLiteral("first"));
    clean();
    save(QStringLiteral("second"));
    EXPECT_EQ(samples(RunHistoryStore::load(100)), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

TEST_F(PipelineModelState, AutomaticReportIsScheduledUnlessSuppressed)
{
    int scheduled = 0;
    pipeline.setAutomaticReportScheduler([&scheduled](const RunRecord&) { ++scheduled; });
    save(QStringLiteral("a"), false); // no workspace output folder yet
    EXPECT_EQ(scheduled, 0);
    pipeline.setWorkspaceModel(&workspace);
    workspace.setOutputDirectory(test.file(QStringLiteral("out")));
    save(QStringLiteral("b"), true);
    EXPECT_EQ(scheduled, 0);
    save(QStringLiteral("c"), false);
    EXPECT_EQ(scheduled, 1);
}

TEST_F(PipelineModelState, ClearAndRetention)
{
    QList<RunRecord> many;
    for (int i = 0; i < 120; ++i)
        many << record(QString::number(i));
    pipeline.setRunHistory(RunHistoryStore::persist(many, 250));

    pipeline.applyRunHistoryRetention(30); // not a choice: 100
    EXPECT_EQ(pipeline.runHistory().size(), 100);
    EXPECT_EQ(pipeline.runHistory().first().sampleName(), QStringLiteral("0"));
    EXPECT_EQ(RunHistoryStore::load(500).size(), 100);

    pipeline.applyRunHistoryRetention(25);
    EXPECT_EQ(RunHistoryStore::load(500).size(), 25);

    EXPECT_TRUE(pipeline.clearRunHistory());
    EXPECT_TRUE(pipeline.runHistory().isEmpty());
    EXPECT_TRUE(RunHistoryStore::load(500).isEmpty());
}

TEST_F(PipelineModelState, FailedClearAndTrimAlertAndKeepTheList)
{
    pipeline.setLogModel(&log);
    pipeline.setAppModel(&app);
    pipeline.setRunHistory({record(QStringLiteral("a")), record(QStringLiteral("b"))});
    blockHistoryFile();

    EXPECT_FALSE(pipeline.clearRunHistory());
    pipeline.applyRunHistoryRetention(25);
    EXPECT_EQ(samples(pipeline.runHistory()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(app.pendingErrorAlerts(),
              (QStringList{l10n("error.runHistory.clearFailed"), l10n("error.runHistory.retentionFailed")}));
    const QString lines = logLines().join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("[Warnung] Run-History konnte nicht gelöscht werden: ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Warnung] Run-History konnte nicht gekürzt werden: ")));

    // Without the neighbours nothing is raised and nothing fails.
    PipelineModel alone{*defaults};
    EXPECT_FALSE(alone.clearRunHistory());
}

TEST_F(PipelineModelState, PerformanceWindowNeverReachesBeforeTheRun)
{
    for (int i = 0; i < 150; ++i)
        pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("before"), 1, i));
    pipeline.beginPipelinePerformanceRun();
    EXPECT_EQ(pipeline.pipelinePerformanceRunStartIndex(), 150);
    for (int i = 0; i < 250; ++i)
        pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("run %1").arg(i), 1, 1000 + i));

    EXPECT_EQ(pipeline.pipelinePerformanceRecorder().events().size(), 200);
    const QList<PipelineCommandPerformanceEvent> window = pipeline.currentPipelinePerformanceEvents();
    ASSERT_EQ(window.size(), 50);
    EXPECT_EQ(window.first().displayName, QStringLiteral("run 200"));
    EXPECT_EQ(window.last().displayName, QStringLiteral("run 249"));

    PipelineModel fresh{*defaults};
    for (int i = 0; i < 250; ++i)
        fresh.recordPipelinePerformanceEvent(event(QStringLiteral("x"), 1, i));
    EXPECT_EQ(fresh.currentPipelinePerformanceEvents().size(), 200);
}

TEST_F(PipelineModelState, SummaryOrdersByTotalThenNameAndCountsBackwardsClockAsZero)
{
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("zeta"), 2));
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("alpha"), 2));
    pipeline.recordPipelinePerformanceEvent(event(QStringLiteral("late"), -5));
    const QList<PipelineCommandPerformanceSummary> summary = pipeline.currentPipelinePerformanceSummary();
    ASSERT_EQ(summary.size(), 3);
    EXPECT_EQ(summary[0].displayName, QStringLiteral("alpha"));
    EXPECT_EQ(summary[1].displayName, QStringLiteral("zeta"));
    EXPECT_EQ(summary[2].displayName, QStringLiteral("late"));
    EXPECT_DOUBLE_EQ(summary[2].totalElapsedSeconds, 0);
}

TEST_F(PipelineModelState, ExecutorTimingsFromAWorkerReachTheModelOnItsThread)
{
    int tick = 0;
    auto clock = [&tick] { return std::chrono::system_clock::time_point{} + std::chrono::seconds(10 * tick++); };
    auto runner = [](const QStringList&, const std::optional<QString>&, const ProcessRunner::ProcessRef&,
                     const ProcessRunner::LineHandler&, const CancellationToken&) {
        ProcessRunner::Result result;
        result.exitCode = 3;
        return result;
    };
    const PipelineCommandExecutor executor = pipeline.makePipelineCommandExecutor(runner, clock);
    const PipelineCommand command = {QStringLiteral("bcftools call"),
                                     {QStringLiteral("/usr/bin/bcftools"), QStringLiteral("call")}};
    std::thread worker([&] { executor.run(command, {}, CancellationToken()); });
    worker.join();
    EXPECT_TRUE(pipeline.pipelinePerformanceRecorder().events().isEmpty()); // queued, not yet delivered
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(pipeline.pipelinePerformanceRecorder().events().size(), 1);
    const PipelineCommandPerformanceEvent& recorded = pipeline.pipelinePerformanceRecorder().events().first();
    EXPECT_EQ(recorded.displayName, QStringLiteral("bcftools call"));
    EXPECT_EQ(recorded.exitCode, 3);
    EXPECT_DOUBLE_EQ(recorded.elapsedSeconds(), 10);
}

TEST_F(PipelineModelState, ExecutorOutlivingTheModelDropsItsTimings)
{
    auto runner = [](const QStringList&, const std::optional<QString>&, const ProcessRunner::ProcessRef&,
                     const ProcessRunner::LineHandler&, const CancellationToken&) { return ProcessRunner::Result{}; };
    auto model = std::make_unique<PipelineModel>(*defaults);
    const PipelineCommandExecutor executor = model->makePipelineCommandExecutor(runner);
    const PipelineCommand command = {QStringLiteral("x"), {QStringLiteral("/bin/true")}};
    std::thread worker([&] { executor.run(command, {}, CancellationToken()); });
    worker.join();
    model.reset();
    QCoreApplication::sendPostedEvents();
    executor.run(command, {}, CancellationToken()); // on the model's thread, model gone
    SUCCEED();
}

} // namespace
} // namespace veltor
