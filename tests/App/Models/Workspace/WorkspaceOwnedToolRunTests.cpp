#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppSection.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/ChildProcess.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// Waits, delivering this thread's events, until `condition` holds.
bool pumpUntil(const std::function<bool()>& condition)
{
    return test::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

class OwnedToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tool(QStringLiteral("sleep")).isEmpty() || tool(QStringLiteral("samtools")).isEmpty())
            GTEST_SKIP() << "sleep or samtools missing";
        workspace->setOperationModel(&operation);
        workspace->setAppModel(&app);
    }

    // The input test of a run over the alignment file selected now.
    std::function<bool()> selectionTest()
    {
        QPointer<WorkspaceModel> model(workspace.get());
        const QUuid revision = workspace->bamSelectionRevision();
        return [model, revision] { return model && model->bamSelectionRevision() == revision; };
    }

    static WorkspaceModel::ToolOperationRequest request(const QString& tag)
    {
        WorkspaceModel::ToolOperationRequest request;
        request.tag = tag;
        request.firstStepLabel = QStringLiteral("Läuft");
        return request;
    }

    // A body that runs `command` and publishes `name` when the run is still its own.
    WorkspaceModel::ToolRunBody publishingBody(const std::shared_ptr<WorkspaceOwnedToolRun>& run, QStringList command,
                                               QString name)
    {
        std::weak_ptr<WorkspaceOwnedToolRun> weak = run;
        return [this, weak, command, name](std::function<void()> done) {
            auto run = weak.lock();
            run->execute(command, WorkspaceModel::runWorkspaceToolCommand,
                         [this, weak, name, done](Outcome<ProcessRunner::Result> outcome) {
                             auto run = weak.lock();
                             finished << name;
                             if (outcome.ok())
                                 exitCodes[name] = outcome.value().exitCode;
                             if (!run || !run->isCurrent() || !outcome.ok() || !outcome.value().isSuccess()) {
                                 done(); // stale or failed: publish nothing
                                 return;
                             }
                             published << name;
                             run->setOutcome(Outcome_::success);
                             done();
                         });
        };
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    std::unique_ptr<WorkspaceModel> workspace = std::make_unique<WorkspaceModel>(*defaults);
    QStringList published;
    QStringList finished;
    QMap<QString, int> exitCodes;
};

TEST_F(OwnedToolRun, AResultWhoseInputMovedOnIsDroppedWhileTheNewRunPublishes)
{
    // Both runs join a running workflow's operation, so they overlap.
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow"), 3, QStringLiteral("Schritt"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(test.file(QStringLiteral("A.bam"))), false));

    const auto first = workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->ownsOperation());
    QFuture<void> firstDone = workspace->performWorkspaceToolRun(
        first, publishingBody(first, {tool(QStringLiteral("sleep")), QStringLiteral("1")}, QStringLiteral("first")));
    ASSERT_TRUE(pumpUntil([&] { return operation.activeProcess() != nullptr; }));
    const std::shared_ptr<ChildProcess> firstProcess = operation.activeProcess();

    // The user selects another file while the first run's tool still runs.
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(test.file(QStringLiteral("B.bam"))), false));
    EXPECT_FALSE(first->isCurrent());
    const QString fasta = test.file(QStringLiteral("ref.fa"));
    {
        QFile file(fasta);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(">chrM\nACGTACGTAC\n");
    }
    const auto second = workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest());
    ASSERT_TRUE(second);
    QFuture<void> secondDone = workspace->performWorkspaceToolRun(
        second,
        publishingBody(second, {tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta},
                       QStringLiteral("second")));

    ASSERT_TRUE(pumpUntil([&] { return firstDone.isFinished() && secondDone.isFinished(); }));
    EXPECT_EQ(published, QStringList{QStringLiteral("second")});
    EXPECT_EQ(exitCodes.value(QStringLiteral("first"), -1), 0); // its tool succeeded; the result still went
    EXPECT_TRUE(QFile::exists(fasta + QStringLiteral(".fai")));
    EXPECT_EQ(first->outcome(), Outcome_::failed);
    // Neither run ends the workflow's operation, and a finished tool is no
    // longer the operation's process.
    ASSERT_TRUE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.currentProgressOwner()->tag, QStringLiteral("workflow"));
    EXPECT_NE(operation.activeProcess(), firstProcess);
    EXPECT_EQ(operation.activeProcess(), nullptr);
}

TEST_F(OwnedToolRun, ASecondStartWhileBusyReturnsWithoutAMessage)
{
    const auto first = workspace->beginWorkspaceToolRun(request(QStringLiteral("mosdepth")), selectionTest());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ownsOperation());
    EXPECT_EQ(operation.currentProgressOwner()->tag, QStringLiteral("mosdepth"));

    EXPECT_EQ(workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest()), nullptr);
    EXPECT_EQ(operation.currentProgressOwner()->tag, QStringLiteral("mosdepth"));
    EXPECT_TRUE(app.pendingErrorAlerts().isEmpty());
    EXPECT_FALSE(app.lastError().has_value());
    EXPECT_TRUE(first->isCurrent());

    // A cancelling workflow takes no joiners either.
    operation.finishOperation(QStringLiteral("mosdepth"));
    const std::optional<QUuid> reservation = operation.reserveWorkflowExecution();
    ASSERT_TRUE(reservation);
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow"), 2, QStringLiteral("Schritt"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    operation.cancelCurrentOperation();
    ASSERT_TRUE(operation.isCancelling());
    ASSERT_TRUE(operation.pipelineRunState()->isRunning);
    EXPECT_EQ(workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest()), nullptr);
    EXPECT_TRUE(app.pendingErrorAlerts().isEmpty());
    operation.releaseWorkflowExecution(*reservation);

    WorkspaceModel unlinked(*defaults);
    EXPECT_EQ(unlinked.beginWorkspaceToolRun(request(QStringLiteral("x")), [] { return true; }), nullptr);
}

TEST_F(OwnedToolRun, AnOwnedRunEndsItsOperationWithItsOutcome)
{
    const QString fasta = test.file(QStringLiteral("ref.fa"));
    {
        QFile file(fasta);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(">chrM\nACGT\n");
    }
    const auto run = workspace->beginWorkspaceToolRun(request(QStringLiteral("mt_fasta")), selectionTest());
    ASSERT_TRUE(run);
    EXPECT_TRUE(operation.hasCancellableOperationTask() == false);
    bool completed = false;
    QFuture<void> done = workspace->performWorkspaceToolRun(
        run,
        publishingBody(run, {tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta}, QStringLiteral("fai")),
        [&] { completed = true; });
    EXPECT_TRUE(operation.hasCancellableOperationTask()); // the user's cancel reaches it
    ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(completed);
    EXPECT_EQ(published, QStringList{QStringLiteral("fai")});
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome_::success);

    // A failing tool leaves the outcome failed.
    const auto failing = workspace->beginWorkspaceToolRun(request(QStringLiteral("mt_fasta")), selectionTest());
    ASSERT_TRUE(failing);
    done = workspace->performWorkspaceToolRun(failing,
                                              publishingBody(failing,
                                                             {tool(QStringLiteral("samtools")), QStringLiteral("faidx"),
                                                              test.file(QStringLiteral("missing.fa"))},
                                                             QStringLiteral("missing")));
    ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome_::failed);
    EXPECT_NE(exitCodes.value(QStringLiteral("missing"), 0), 0);
}

TEST_F(OwnedToolRun, TheUsersCancelStopsTheToolAndDropsTheResult)
{
    const auto run = workspace->beginWorkspaceToolRun(request(QStringLiteral("mosdepth")), selectionTest());
    ASSERT_TRUE(run);
    QFuture<void> done = workspace->performWorkspaceToolRun(
        run, publishingBody(run, {tool(QStringLiteral("sleep")), QStringLiteral("600")}, QStringLiteral("long")));
    ASSERT_TRUE(pumpUntil([&] { return operation.activeProcess() != nullptr; }));
    operation.cancelCurrentOperation();
    EXPECT_FALSE(run->isCurrent());
    ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); })); // far sooner than 600 s
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(finished, QStringList{QStringLiteral("long")});
    EXPECT_FALSE(exitCodes.contains(QStringLiteral("long"))); // the runner failed with the cancellation
    EXPECT_EQ(operation.activeProcess(), nullptr);

    // A stale run starts no further tool.
    bool started = false;
    run->execute(
        {tool(QStringLiteral("sleep")), QStringLiteral("600")},
        [&](const QStringList&, const CancellationToken&, const ProcessRunner::ProcessRef&) {
            started = true;
            return ProcessRunner::Result();
        },
        [&](Outcome<ProcessRunner::Result> outcome) { finished << (outcome.cancelled() ? "refused" : "ran"); });
    ASSERT_TRUE(pumpUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(started);
    EXPECT_EQ(finished.last(), QStringLiteral("refused"));
}

TEST_F(OwnedToolRun, AStaleRunNeverRunsItsBodyAndEndsAsCancelled)
{
    const auto run = workspace->beginWorkspaceToolRun(request(QStringLiteral("bam_index_x")), selectionTest());
    ASSERT_TRUE(run);
    run->cancel(); // the task was cancelled before it began
    bool bodyRan = false;
    QFuture<void> done = workspace->performWorkspaceToolRun(run, [&](std::function<void()> end) {
        bodyRan = true;
        end();
    });
    ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(bodyRan);
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome_::cancelled);
}

TEST_F(OwnedToolRun, CurrencyFollowsProjectRevisionAndOwner)
{
    // No application state at the start: current while the revision stays absent.
    std::optional<QUuid> revision;
    const auto run = workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest());
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->projectRevision().has_value());
    workspace->setProjectRevisionProvider([&] { return revision; });
    EXPECT_TRUE(run->isCurrent());
    revision = QUuid::createUuid(); // a project's state was applied
    EXPECT_FALSE(run->isCurrent());

    // A run that started under a revision goes stale when it changes.
    operation.finishOperation(QStringLiteral("vcf_liftover"));
    const auto second = workspace->beginWorkspaceToolRun(request(QStringLiteral("vcf_liftover")), selectionTest());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->projectRevision(), revision);
    EXPECT_TRUE(second->isCurrent());

    // Replaced by an operation of the same tag but a later start: finish() leaves it alone.
    const QDateTime firstStart = second->owner().startedAt;
    ASSERT_TRUE(pumpUntil([&] { return QDateTime::currentDateTime() > firstStart.addMSecs(5); }));
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("vcf_liftover"), 1, QStringLiteral("Neu"));
    EXPECT_FALSE(second->isCurrent());
    second->finish();
    ASSERT_TRUE(operation.activeOperation().has_value());
    EXPECT_NE(operation.currentProgressOwner()->startedAt, firstStart);

    // A run whose workspace is gone is stale without asking its input test.
    bool asked = false;
    operation.finishOperation(QStringLiteral("vcf_liftover"));
    const auto third = workspace->beginWorkspaceToolRun(request(QStringLiteral("t")), [&] {
        asked = true;
        return true;
    });
    ASSERT_TRUE(third);
    workspace.reset();
    EXPECT_FALSE(third->isCurrent());
    EXPECT_FALSE(asked);
}

TEST_F(OwnedToolRun, DestroyingTheWorkspaceStopsItsTools)
{
    const auto run = workspace->beginWorkspaceToolRun(request(QStringLiteral("mosdepth")), selectionTest());
    ASSERT_TRUE(run);
    QFuture<void> done = workspace->performWorkspaceToolRun(
        run, publishingBody(run, {tool(QStringLiteral("sleep")), QStringLiteral("600")}, QStringLiteral("long")));
    ASSERT_TRUE(pumpUntil([&] { return operation.activeProcess() != nullptr; }));
    const std::shared_ptr<ChildProcess> process = operation.activeProcess();
    workspace.reset(); // cancels the run's token and waits for the tool to end
    ASSERT_TRUE(pumpUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(published.isEmpty());
}

} // namespace
} // namespace veltor
