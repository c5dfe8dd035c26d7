#include "WorkflowRunFixture.h"

#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace veltor {
namespace {

using namespace test;

class WorkflowRun : public WorkflowRunFixture {};

TEST_F(WorkflowRun, RealStepsCompleteAndLeaveJournalManifestAndHistory)
{
    pipeline.workflowSteps().add(PipelineStepType::qcCheck,
                                 toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta,
                                           QStringLiteral("-o"), out + QStringLiteral("/ref.fa.fai")}));
    const QString gz = out + QStringLiteral("/calls.vcf.gz");
    pipeline.workflowSteps().add(
        PipelineStepType::vcfLiftover,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("\"$1\" -c \"$2\" > \"$3\" && \"$4\" -p vcf \"$3\""), QStringLiteral("sh"),
                  *tool(QStringLiteral("bgzip")), vcf, gz, *tool(QStringLiteral("tabix"))}));

    const WorkflowPreset workflow = preset({PipelineStepType::qcCheck, PipelineStepType::vcfLiftover});
    EXPECT_EQ(runToEnd(workflow), QStringLiteral("success"));

    EXPECT_TRUE(readAll(out + QStringLiteral("/ref.fa.fai")).startsWith("chr1\t30\t"));
    EXPECT_TRUE(QFileInfo::exists(gz + QStringLiteral(".tbi")));

    const QString sample = QStringLiteral("out"); // named after the output folder without other inputs
    const PipelineRunJournal journal = journalOf(sample);
    EXPECT_EQ(journal.termination, WorkflowTerminationReason::completed);
    for (const PipelineRunJournalStep& step : journal.steps)
        EXPECT_EQ(step.status, PipelineRunJournalStepStatus::completed) << step.type.toStdString();

    const PipelineRunManifest manifest = manifestOf(sample);
    EXPECT_EQ(manifest.status, PipelineRunStatus::succeeded);
    EXPECT_EQ(manifest.runId, journal.runID.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("enabledSteps")), QStringLiteral("qcCheck,vcfLiftover"));
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("presetId")),
              workflow.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QFileInfo::exists(PipelineModel::runBoundManifestURL(out, sample, manifest.runId)));

    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("success"));
    EXPECT_FALSE(operation.pipelineRunState()->isRunning);
    EXPECT_FALSE(operation.workflowExecutionID().has_value()); // the slot is free for the next run
}

TEST_F(WorkflowRun, AFailedStepSkipsExactlyItsDependantsAndIndependentStepsStillRun)
{
    // alignFASTQ fails (its input does not exist); callVariants and vcfAnnotate
    // need its alignment, vcfLiftover needs nothing.
    int liftoverCalls = 0;
    pipeline.workflowSteps().add(PipelineStepType::alignFASTQ,
                                 toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"),
                                           test.file(QStringLiteral("missing.fa"))}));
    int dependantCalls = 0;
    pipeline.workflowSteps().add(PipelineStepType::callVariants,
                                 toolStep({QStringLiteral("/bin/true")}, &dependantCalls));
    pipeline.workflowSteps().add(PipelineStepType::vcfAnnotate,
                                 toolStep({QStringLiteral("/bin/true")}, &dependantCalls));
    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover,
                                 toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta,
                                           QStringLiteral("-o"), out + QStringLiteral("/ref.fa.fai")},
                                          &liftoverCalls));

    const WorkflowPreset workflow = preset({PipelineStepType::alignFASTQ, PipelineStepType::callVariants,
                                            PipelineStepType::vcfAnnotate, PipelineStepType::vcfLiftover});
    EXPECT_EQ(runToEnd(workflow), QStringLiteral("failed"));
    EXPECT_EQ(dependantCalls, 0);
    EXPECT_EQ(liftoverCalls, 1);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/ref.fa.fai")));

    const PipelineRunJournal journal = journalOf(QStringLiteral("out"));
    EXPECT_EQ(journal.termination, WorkflowTerminationReason::failed);
    const auto byType = statuses(journal);
    EXPECT_EQ(byType.value(QStringLiteral("alignFASTQ")), PipelineRunJournalStepStatus::failed);
    EXPECT_EQ(byType.value(QStringLiteral("callVariants")), PipelineRunJournalStepStatus::skipped);
    EXPECT_EQ(byType.value(QStringLiteral("vcfAnnotate")), PipelineRunJournalStepStatus::skipped);
    EXPECT_EQ(byType.value(QStringLiteral("vcfLiftover")), PipelineRunJournalStepStatus::completed);
    for (const PipelineRunJournalStep& step : journal.steps) {
        if (step.type == QStringLiteral("callVariants")) {
            EXPECT_EQ(step.error,
                      QStringLiteral("Voraussetzung aus einem fehlgeschlagenen Workflow-Abschnitt fehlt. "
                                     "Abschnitt ausgelassen."));
        }
    }

    const QList<PipelineStepRunStatus> shown = operation.pipelineRunState()->steps;
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].status, PipelineStepStatus::failed);
    EXPECT_TRUE(shown[0].errorMessage && shown[0].errorMessage->contains(QStringLiteral("missing.fa")));
    EXPECT_EQ(shown[1].status, PipelineStepStatus::skipped);
    EXPECT_EQ(shown[3].status, PipelineStepStatus::completed);

    EXPECT_EQ(manifestOf(QStringLiteral("out")).status, PipelineRunStatus::failed);
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Fehlgeschlagen"));
    EXPECT_EQ(operation.lastOperationOutcome(), OperationModel::OperationOutcome::failed);
}

TEST_F(WorkflowRun, CancelStopsTheRunningToolsWholeProcessGroup)
{
    const QString pids = test.file(QStringLiteral("pids.txt"));
    const QString started = test.file(QStringLiteral("started"));
    // The shell and a sleeping grandchild both record their pids.
    pipeline.workflowSteps().add(
        PipelineStepType::qcCheck,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("sleep 300 & echo $$ > \"$1\"; echo $! >> \"$1\"; touch \"$2\"; wait"),
                  QStringLiteral("sh"), pids, started}));
    int laterCalls = 0;
    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover, toolStep({QStringLiteral("/bin/true")}, &laterCalls));

    const WorkflowPreset workflow = preset({PipelineStepType::qcCheck, PipelineStepType::vcfLiftover});
    std::vector<pid_t> recorded;
    const QString outcome = runToEnd(workflow, [&] {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return QFileInfo::exists(started);
            },
            std::chrono::seconds(60)));
        recorded = test::readPids(pids);
        ASSERT_EQ(recorded.size(), 2u);
        operation.cancelCurrentOperation();
    });
    EXPECT_EQ(outcome, QStringLiteral("cancelled"));
    EXPECT_EQ(laterCalls, 0);
    for (pid_t pid : recorded)
        EXPECT_TRUE(test::waitUntil([pid] { return !isAlive(pid); })) << "process " << pid << " survived the cancel";

    const PipelineRunJournal journal = journalOf(QStringLiteral("out"));
    EXPECT_EQ(journal.termination, WorkflowTerminationReason::cancelled);
    const auto byType = statuses(journal);
    EXPECT_EQ(byType.value(QStringLiteral("qcCheck")), PipelineRunJournalStepStatus::cancelled);
    EXPECT_EQ(byType.value(QStringLiteral("vcfLiftover")), PipelineRunJournalStepStatus::cancelled);
    EXPECT_EQ(manifestOf(QStringLiteral("out")).status, PipelineRunStatus::cancelled);
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Abgebrochen"));
}

// How the loaded BAM is reached: the file itself, or a symbolic link to it
// (absolute or relative target). Every form resumes alike.
enum class BAMReach { plainFile, absoluteLink, relativeLink };

class WorkflowResume : public WorkflowRun, public ::testing::WithParamInterface<BAMReach> {};

TEST_P(WorkflowResume, ASecondRunTakesACompletedStepFromTheCheckpoint)
{
    const bool throughLink = GetParam() != BAMReach::plainFile;
    // aldyPGx is resumable: it is keyed by the loaded BAM's digest and the aldy tool.
    const QString sam = test.file(QStringLiteral("data/S1.sam"));
    writeText(sam,
              "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:30\n"
              "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n");
    const QString stored = test.file(throughLink ? QStringLiteral("store/S1-real.bam") : QStringLiteral("data/S1.bam"));
    QDir().mkpath(QFileInfo(stored).path());
    const ProcessRunner::Result converted =
        ProcessRunner::run({*tool(QStringLiteral("samtools")), QStringLiteral("view"), QStringLiteral("-b"),
                            QStringLiteral("-o"), stored, sam},
                           CancellationToken());
    ASSERT_TRUE(converted.isSuccess()) << converted.combined().toStdString();
    const QString bam = test.file(QStringLiteral("data/S1.bam"));
    if (GetParam() == BAMReach::absoluteLink) {
        ASSERT_TRUE(QFile::link(stored, bam));
    } else if (GetParam() == BAMReach::relativeLink) {
        ASSERT_EQ(::symlink("../store/S1-real.bam", QFile::encodeName(bam).constData()), 0);
    }
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));

    const QString aldy = test.file(QStringLiteral("bin/aldy"));
    writeText(aldy, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(aldy, QFile::permissions(aldy) | QFileDevice::ExeOwner);
    ToolsModel toolsModel{*defaults};
    ToolPaths paths;
    paths.aldy = aldy;
    toolsModel.setTools(paths);
    ToolVersionInfo aldyVersion;
    aldyVersion.installed = QStringLiteral("4.6");
    toolsModel.setToolVersions({{QStringLiteral("aldy"), aldyVersion}});
    pipeline.setToolsModel(&toolsModel);

    const QString result = PipelineArtifactRegistry::aldyArtifacts(out, QStringLiteral("S1")).resultFile;
    int aldyCalls = 0;
    pipeline.workflowSteps().add(
        PipelineStepType::aldyPGx,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("\"$1\" view -H \"$2\" > \"$3\""),
                  QStringLiteral("sh"), *tool(QStringLiteral("samtools")), bam, result},
                 &aldyCalls));
    // The independent second step fails the first time, so the run stays resumable.
    const QString marker = test.file(QStringLiteral("second-time"));
    pipeline.workflowSteps().add(
        PipelineStepType::vcfLiftover,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("test -e \"$1\" || { touch \"$1\"; exit 3; }"), QStringLiteral("sh"), marker}));

    const WorkflowPreset workflow = preset({PipelineStepType::aldyPGx, PipelineStepType::vcfLiftover});
    EXPECT_EQ(runToEnd(workflow), QStringLiteral("failed"));
    EXPECT_EQ(aldyCalls, 1);
    const QString checkpoint = PipelineRunManifestFactory::checkpointURL(stateFolder(), QStringLiteral("S1"));
    ASSERT_TRUE(QFileInfo::exists(checkpoint));
    EXPECT_TRUE(QJsonDocument::fromJson(readAll(checkpoint)).object().contains(QStringLiteral("aldyPGx")));
    const QString firstRunID = manifestOf(QStringLiteral("S1")).runId;

    EXPECT_EQ(runToEnd(workflow), QStringLiteral("success"));
    EXPECT_EQ(aldyCalls, 1); // taken from the checkpoint, not run again
    const PipelineRunManifest second = manifestOf(QStringLiteral("S1"));
    EXPECT_EQ(second.runId, firstRunID); // the unfinished run is continued under its identity
    EXPECT_EQ(second.status, PipelineRunStatus::succeeded);
    const auto byType = statuses(journalOf(QStringLiteral("S1")));
    EXPECT_EQ(byType.value(QStringLiteral("aldyPGx")), PipelineRunJournalStepStatus::cached);
    EXPECT_EQ(byType.value(QStringLiteral("vcfLiftover")), PipelineRunJournalStepStatus::completed);
    EXPECT_FALSE(QFileInfo::exists(checkpoint)); // a completed run leaves nothing to resume
}

INSTANTIATE_TEST_SUITE_P(PlainOrLinked, WorkflowResume,
                         ::testing::Values(BAMReach::plainFile, BAMReach::absoluteLink, BAMReach::relativeLink),
                         [](const ::testing::TestParamInfo<BAMReach>& info) {
                             switch (info.param) {
                             case BAMReach::plainFile: return std::string("PlainFile");
                             case BAMReach::absoluteLink: return std::string("AbsoluteLink");
                             case BAMReach::relativeLink: return std::string("RelativeLink");
                             }
                             return std::string();
                         });

TEST_F(WorkflowRun, RefusedPresetsReserveNothing)
{
    WorkflowPreset disabled = preset({PipelineStepType::qcCheck});
    disabled.pipelineSteps[0].isEnabled = false;
    EXPECT_EQ(runToEnd(disabled), QStringLiteral("rejected"));
    EXPECT_FALSE(app.pendingErrorAlert().has_value());

    // The dedicated-tab step is named even though an earlier step is implausible too.
    EXPECT_EQ(runToEnd(preset({PipelineStepType::hlaReport, PipelineStepType::polygenicScores})),
              QStringLiteral("rejected"));
    ASSERT_TRUE(app.pendingErrorAlert().has_value());
    EXPECT_TRUE(app.pendingErrorAlert()->contains(displayNameDE(PipelineStepType::polygenicScores)));
    EXPECT_FALSE(operation.workflowExecutionID().has_value());
    EXPECT_FALSE(operation.pipelineRunState().has_value());
    EXPECT_TRUE(pipeline.runHistory().isEmpty());
}

TEST_F(WorkflowRun, WithoutAnOutputFolderTheRunFailsBeforeItsFirstStep)
{
    workspace.setOutputDirectory(std::nullopt);
    int calls = 0;
    pipeline.workflowSteps().add(PipelineStepType::vcfLiftover, toolStep({QStringLiteral("/bin/true")}, &calls));
    EXPECT_EQ(runToEnd(preset({PipelineStepType::vcfLiftover})), QStringLiteral("failed"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(operation.pipelineRunState()->steps.first().status, PipelineStepStatus::failed);
    EXPECT_FALSE(operation.pipelineRunState()->isRunning);
    EXPECT_FALSE(operation.workflowExecutionID().has_value());
    EXPECT_TRUE(app.pendingErrorAlert().has_value());
}

TEST_F(WorkflowRun, ACompletedRunWithCleanupAllowedKeepsItsOutputsAndOffersTheFolder)
{
    app.prefs().setAutoDeleteIntermediates(true);
    const QString fai = out + QStringLiteral("/ref.fa.fai");
    pipeline.workflowSteps().add(
        PipelineStepType::vcfLiftover,
        toolStep({*tool(QStringLiteral("samtools")), QStringLiteral("faidx"), fasta, QStringLiteral("-o"), fai}));
    EXPECT_EQ(runToEnd(preset({PipelineStepType::vcfLiftover})), QStringLiteral("success"));
    EXPECT_TRUE(QFileInfo::exists(fai)); // not listed as this run's intermediate: never removed
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(PipelineRunManifest::fileName(QStringLiteral("out")))));
    EXPECT_EQ(operation.pendingOpenFolderURL(), QUrl::fromLocalFile(out));
}

TEST_F(WorkflowRun, TheCondaEnvironmentIsRecordedAndNamedInTheManifest)
{
    // The managed conda is the stand-in inside a custom tools folder.
    const QString toolsFolder = test.file(QStringLiteral("tools"));
    const QString bin = toolsFolder + QStringLiteral("/conda/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(test::standInsDir() + QStringLiteral("/conda/bin/conda"), bin + QStringLiteral("/conda")));
    ASSERT_TRUE(
        QFile::setPermissions(bin + QStringLiteral("/conda"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ToolsModel tools(*defaults);
    tools.setCustomBioToolsDirectory(toolsFolder);
    pipeline.setToolsModel(&tools);

    pipeline.workflowSteps().add(
        PipelineStepType::vcfLiftover,
        [](const WorkflowStepContext&, const CancellationToken&, PipelineStepCompletion done) { done(nullptr); });
    const QString outcome = runToEnd(preset({PipelineStepType::vcfLiftover}));
    ProcessEnvironment::setCustomBioToolsPath(std::nullopt);
    EXPECT_EQ(outcome, QStringLiteral("success"));

    const PipelineRunManifest manifest = manifestOf(QStringLiteral("out"));
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("condaEnvSnapshot")), QStringLiteral("out_conda-env.txt"));
    EXPECT_TRUE(readAll(out + QStringLiteral("/out_conda-env.txt")).contains("@EXPLICIT"));
    // Both copies hold the final state.
    EXPECT_EQ(readAll(PipelineModel::runBoundManifestURL(out, QStringLiteral("out"), manifest.runId)),
              readAll(QDir(out).filePath(PipelineRunManifest::fileName(QStringLiteral("out")))));
}

} // namespace
} // namespace veltor
