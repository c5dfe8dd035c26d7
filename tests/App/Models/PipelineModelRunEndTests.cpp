#include "WorkflowRunFixture.h"

#include "App/Models/AppSection.h"
#include "App/Models/PipelineModel.h"

#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include <QPromise>

namespace veltor {
namespace {

using namespace test;

// One way a run can end, and how to undo what made it end so.
struct RunEnding {
    const char* name;
    QString outcome;
    std::function<void(WorkflowRunFixture&)> arrange;
    std::function<void(WorkflowRunFixture&)> whileRunning;
    std::function<void(WorkflowRunFixture&)> restore;
};

void PrintTo(const RunEnding& ending, std::ostream* os)
{
    *os << ending.name;
}

void noAction(WorkflowRunFixture&)
{}

class RunEnd : public WorkflowRunFixture, public ::testing::WithParamInterface<RunEnding> {
public:
    QString manifestPath() const { return QDir(out).filePath(PipelineRunManifest::fileName(QStringLiteral("out"))); }

    // Whatever way the run ended, nothing of it may hold the interface.
    void expectIdle(const char* when)
    {
        EXPECT_FALSE(operation.isProcessing()) << when;
        EXPECT_FALSE(operation.activeOperation().has_value())
            << when << ": " << (operation.activeOperation() ? operation.activeOperation()->tag.toStdString() : "");
        ASSERT_TRUE(operation.pipelineRunState().has_value()) << when;
        EXPECT_FALSE(operation.pipelineRunState()->isRunning) << when;
        EXPECT_FALSE(operation.workflowExecutionID().has_value()) << when;
    }
};

TEST_P(RunEnd, TheRunsOperationEndsAndTheNextStartRuns)
{
    const RunEnding& ending = GetParam();
    int calls = 0;
    const Override faidx = toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta,
                                     QStringLiteral("-o"), out + QStringLiteral("/ref.fa.fai")},
                                    &calls);
    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover, faidx);
    const WorkflowPreset workflow = preset({PipelineStepType::vcfLiftover});

    ending.arrange(*this);
    EXPECT_EQ(runToEnd(workflow, [&] { ending.whileRunning(*this); }), ending.outcome);
    expectIdle("after the first run");
    ending.restore(*this);

    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover, faidx);
    const int before = calls;
    std::optional<QString> second;
    pipeline.runPipeline(workflow, [&second](const QString& text) { second = text; });
    // An ignored start neither answers nor reserves the workflow slot.
    ASSERT_TRUE(second || operation.workflowExecutionID()) << "the second start was ignored";
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return second.has_value();
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(*second, QStringLiteral("success"));
    EXPECT_EQ(calls, before + 1) << "the second start did not run its step";
    expectIdle("after the second run");
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnding, RunEnd,
    ::testing::Values(
        RunEnding{"ManifestPathIsAFolder", QStringLiteral("failed"),
                  [](WorkflowRunFixture& f) { ASSERT_TRUE(QDir().mkpath(static_cast<RunEnd&>(f).manifestPath())); },
                  noAction,
                  [](WorkflowRunFixture& f) {
                      ASSERT_TRUE(f.app.pendingErrorAlert().has_value());
                      EXPECT_TRUE(f.app.pendingErrorAlert()->startsWith(
                          QStringLiteral("Pipeline-Manifest konnte nicht geschrieben werden: ")));
                      // The journal was started before the manifest failed: it is closed, not left running.
                      EXPECT_EQ(f.journalOf(QStringLiteral("out")).termination, WorkflowTerminationReason::failed);
                      ASSERT_TRUE(QDir(static_cast<RunEnd&>(f).manifestPath()).removeRecursively());
                  }},
        // Refused at once, on the interface thread.
        RunEnding{"NoOutputFolder", QStringLiteral("failed"),
                  [](WorkflowRunFixture& f) { f.workspace.setOutputDirectory(std::nullopt); }, noAction,
                  [](WorkflowRunFixture& f) { f.workspace.setOutputDirectory(f.out); }},
        // Fails on the worker that prepares the run's journal.
        RunEnding{"StateFolderBlocked", QStringLiteral("failed"),
                  [](WorkflowRunFixture& f) {
                      f.workspace.setTempDirectory(f.test.writeFile(QStringLiteral("not-a-folder"), "x"));
                  },
                  noAction, [](WorkflowRunFixture& f) { f.workspace.setTempDirectory(f.test.tempDir()); }},
        RunEnding{"CancelDuringInputHashing", QStringLiteral("cancelled"), noAction,
                  [](WorkflowRunFixture& f) { f.operation.cancelCurrentOperation(); }, noAction},
        RunEnding{"NormalEnd", QStringLiteral("success"), noAction, noAction, noAction},
        RunEnding{"FailingStep", QStringLiteral("failed"),
                  [](WorkflowRunFixture& f) {
                      f.pipeline.workflowSteps().add(
                          PipelineStepType::vcfLiftover,
                          f.toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"),
                                      f.test.file(QStringLiteral("missing.fa"))}));
                  },
                  noAction, noAction}),
    [](const ::testing::TestParamInfo<RunEnding>& info) { return std::string(info.param.name); });

class StepCancel : public WorkflowRunFixture {};

// A step that runs its own operations, as whole analyses do: it registers its
// own cancellable task around a tool and afterwards opens a second operation.
// It reports only its second part, so a stopped tool alone does not fail it.
TEST_F(StepCancel, ACancelInsideAStepThatOwnsItsOperationsEndsTheRun)
{
    const QString pidFile = test.file(QStringLiteral("sleep.pid"));
    pipeline.workflowSteps().add(
        PipelineStepType::qcCheck,
        [this, pidFile](const WorkflowStepContext&, const CancellationToken&, PipelineStepCompletion done) {
            operation.startOperation(AppSection::analyze, QStringLiteral("step_tool"), 1, QStringLiteral("Werkzeug"));
            CancellationToken own;
            auto finished = std::make_shared<QPromise<void>>();
            finished->start();
            operation.registerCancellableOperationTask(own, finished->future());
            runInBackground(
                &pipeline, own,
                [pidFile](const CancellationToken& token) {
                    return ProcessRunner::run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                               QStringLiteral("echo $$ > \"$1\"; exec sleep 300"), QStringLiteral("sh"),
                                               pidFile},
                                              token);
                },
                [this, finished, done](Outcome<ProcessRunner::Result>) {
                    finished->finish();
                    operation.startOperation(AppSection::analyze, QStringLiteral("step_publish"), 1,
                                             QStringLiteral("Abschluss"));
                    operation.finishOperation(QStringLiteral("step_publish"));
                    done(nullptr);
                });
        });
    int laterCalls = 0;
    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover, toolStep({QStringLiteral("/bin/true")}, &laterCalls));

    std::vector<pid_t> sleeper;
    const QString outcome = runToEnd(preset({PipelineStepType::qcCheck, PipelineStepType::vcfLiftover}), [&] {
        ASSERT_TRUE(waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                sleeper = readPids(pidFile);
                return !sleeper.empty();
            },
            std::chrono::seconds(60)));
        operation.cancelCurrentOperation();
    });
    EXPECT_EQ(outcome, QStringLiteral("cancelled"));
    EXPECT_EQ(laterCalls, 0);
    ASSERT_EQ(sleeper.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !isAlive(sleeper.front()); })) << "sleep survived the cancel";

    EXPECT_FALSE(operation.isProcessing());
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(operation.workflowExecutionID().has_value());
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Abgebrochen"));
    EXPECT_EQ(statuses(journalOf(QStringLiteral("out"))).value(QStringLiteral("vcfLiftover")),
              PipelineRunJournalStepStatus::cancelled);
}

} // namespace
} // namespace veltor
