#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Platform/PosixError.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestPaths.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltor {
namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(WorkflowInputsInside, KeepsOnlyInputsLyingDirectlyInTheOutputFolder)
{
    test::TestRoot test;
    const QString out = test.file(QStringLiteral("out"));
    for (const char* name : {"S.markdup.bam", "S.markdup.bam.bai", "S.markdup.bai", "R1.fastq.gz"})
        touch(out + QLatin1Char('/') + QString::fromLatin1(name));
    touch(out + QStringLiteral("/raw/R2.fastq.gz"));
    touch(test.file(QStringLiteral("elsewhere/R3.fastq.gz")));

    const QStringList kept = PipelineModel::workflowInputsInside(
        out + QStringLiteral("/"), out + QStringLiteral("/S.markdup.bam"),
        {out + QStringLiteral("/R1.fastq.gz"), out + QStringLiteral("/raw/R2.fastq.gz"),
         test.file(QStringLiteral("elsewhere/R3.fastq.gz"))});
    EXPECT_EQ(kept,
              (QStringList{out + QStringLiteral("/R1.fastq.gz"), out + QStringLiteral("/S.markdup.bam"),
                           out + QStringLiteral("/S.markdup.bam.bai"), out + QStringLiteral("/S.markdup.bai")}));
}

class WorkflowCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        workspace.setOutputDirectory(test.file(QStringLiteral("out")));
        workspace.setTempDirectory(test.tempDir());
    }
    // A journal whose file can be started but never finished.
    PipelineWorkflowReliabilityRuntime reliabilityWithUnwritableFinish()
    {
        PipelineWorkflowReliabilityRuntime runtime;
        runtime.runID = QUuid::createUuid();
        runtime.journal = std::make_shared<PipelineRunJournalStore>(
            test.file(QStringLiteral("journal.json")), runtime.runID, QUuid::createUuid(), QStringLiteral("S"),
            QDateTime::currentDateTimeUtc(), QList<PipelineFileFingerprint>{}, QMap<QString, QString>{},
            QMap<QString, QString>{}, QMap<QString, QString>{}, QList<PipelineRunJournalStep>{},
            [](const PipelineRunJournal& journal, const QString&) {
                if (journal.termination != WorkflowTerminationReason::running)
                    throw std::runtime_error("disk full");
            });
        runtime.journal->start();
        return runtime;
    }

    static WorkflowPreset alignAndCall()
    {
        WorkflowPreset preset;
        preset.id = QUuid::createUuid();
        preset.pipelineSteps = {{QUuid::createUuid(), PipelineStepType::alignFASTQ, true},
                                {QUuid::createUuid(), PipelineStepType::qcCheck, false},
                                {QUuid::createUuid(), PipelineStepType::callVariants, true}};
        return preset;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    ToolsModel tools{*defaults};
    PipelineModel pipeline{*defaults};
};

TEST_F(WorkflowCompletion, AJournalThatCannotBeFinishedTurnsTheRunFailedUnlessCancelled)
{
    struct Case {
        WorkflowTerminationReason current;
        bool allFinished;
        WorkflowTerminationReason expected;
    };
    for (const Case& c : {Case{WorkflowTerminationReason::running, true, WorkflowTerminationReason::failed},
                          Case{WorkflowTerminationReason::completed, true, WorkflowTerminationReason::failed},
                          Case{WorkflowTerminationReason::cancelled, false, WorkflowTerminationReason::cancelled}}) {
        app.setPendingErrorAlert(std::nullopt);
        EXPECT_EQ(pipeline.finalizeWorkflowJournal(reliabilityWithUnwritableFinish(), c.current, c.allFinished, {},
                                                   QDateTime::currentDateTimeUtc(), {}),
                  c.expected);
        EXPECT_TRUE(app.pendingErrorAlert().has_value());
    }
}

TEST_F(WorkflowCompletion, ManifestKeepsTheResumeOutputFolderAndStatesTheCurrentSteps)
{
    const WorkflowPreset preset = alignAndCall();
    PipelineWorkflowReliabilityRuntime runtime;
    runtime.runID = QUuid::createUuid();
    runtime.resumeContext.parameters = {{QStringLiteral("outputDirectory"), QStringLiteral("/earlier")},
                                        {QStringLiteral("presetId"), QStringLiteral("stale")}};
    pipeline.writePipelineRunManifest(preset, QDateTime::currentDateTimeUtc(), std::nullopt,
                                      PipelineRunIdentity{QStringLiteral("S")}, runtime,
                                      WorkflowTerminationReason::completed, {}, std::nullopt);
    QFile file(test.file(QStringLiteral("out/S_pipeline-run-manifest.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PipelineRunManifest manifest = PipelineRunManifest::decode(file.readAll());
    EXPECT_EQ(manifest.status, PipelineRunStatus::succeeded);
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("outputDirectory")), QStringLiteral("/earlier"));
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("presetId")),
              preset.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("enabledSteps")), QStringLiteral("alignFASTQ,callVariants"));
    EXPECT_FALSE(manifest.parameters.contains(QStringLiteral("condaEnvSnapshot")));
    const QString runBound =
        PipelineModel::runBoundManifestURL(test.file(QStringLiteral("out")), QStringLiteral("S"), manifest.runId);
    EXPECT_TRUE(QFileInfo::exists(runBound));

    workspace.setOutputDirectory(std::nullopt); // nowhere to write: nothing written, no failure
    EXPECT_NO_THROW(pipeline.writePipelineRunManifest(preset, QDateTime::currentDateTimeUtc(), std::nullopt,
                                                      PipelineRunIdentity{QStringLiteral("S")}, runtime,
                                                      WorkflowTerminationReason::failed, {}, std::nullopt));
}

TEST_F(WorkflowCompletion, ManifestOfARunningRunNamesItsInputsToolsAndSnapshot)
{
    const QString out = test.file(QStringLiteral("out"));
    const QString bam = test.file(QStringLiteral("data/S.bam"));
    PipelineWorkflowReliabilityRuntime runtime;
    runtime.runID = QUuid::createUuid();
    runtime.initialBAMURL = bam;
    PipelineFileFingerprint fingerprint;
    fingerprint.path = test.file(QStringLiteral("data/./S.bam"));
    fingerprint.size = 77;
    fingerprint.sha256 = QString(64, u'd');
    runtime.resumeContext.inputFingerprints = {fingerprint};
    runtime.manifestTools = {{QStringLiteral("bwa"), QStringLiteral("bwa"), QStringLiteral("0.7.17")},
                             {QStringLiteral("bwa"), QStringLiteral("bwa"), QStringLiteral("0.7.18")}};
    const QDateTime started = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);

    pipeline.writePipelineRunManifest(alignAndCall(), started, std::nullopt, PipelineRunIdentity{QStringLiteral("S")},
                                      runtime, WorkflowTerminationReason::running, {},
                                      QStringLiteral("S_conda-env.txt"));

    const QString runBound = PipelineRunManifestFactory::runBoundManifestURL(
        out, QStringLiteral("S"), runtime.runID.toString(QUuid::WithoutBraces).toUpper());
    QFile runBoundFile(runBound);
    QFile aliasFile(out + QStringLiteral("/S_pipeline-run-manifest.json"));
    ASSERT_TRUE(runBoundFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(aliasFile.open(QIODevice::ReadOnly));
    const QByteArray content = runBoundFile.readAll();
    EXPECT_EQ(aliasFile.readAll(), content);

    const PipelineRunManifest manifest = PipelineRunManifest::decode(content);
    EXPECT_EQ(manifest.status, PipelineRunStatus::running);
    EXPECT_FALSE(manifest.finishedAt.has_value());
    EXPECT_EQ(manifest.startedAt, started);
    EXPECT_EQ(manifest.pipelineId, QStringLiteral("fastq-to-bam+vcf-calling"));
    EXPECT_EQ(manifest.schemaVersion, QStringLiteral("2.0"));
    EXPECT_EQ(manifest.inputs,
              (QList<ManifestArtifact>{
                  {QStringLiteral("bam"), QStringLiteral("bam"), bam, QString(64, u'd'), std::nullopt, quint64(77)}}));
    ASSERT_EQ(manifest.tools.size(), 1);
    EXPECT_EQ(manifest.tools.first().version, QStringLiteral("0.7.17"));
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("condaEnvSnapshot")), QStringLiteral("S_conda-env.txt"));
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("tempDirectory")), test.tempDir());
    EXPECT_EQ(manifest.parameters.value(QStringLiteral("outputDirectory")), out);
}

TEST_F(WorkflowCompletion, AFailedRunBoundWriteFailsTheCallAndLeavesTheAliasUnwritten)
{
    PipelineWorkflowReliabilityRuntime runtime;
    runtime.runID = QUuid::createUuid();
    const QString out = test.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(PipelineRunManifestFactory::runBoundManifestURL(
        out, QStringLiteral("S"), runtime.runID.toString(QUuid::WithoutBraces).toUpper())));
    EXPECT_THROW(pipeline.writePipelineRunManifest(alignAndCall(), QDateTime::currentDateTimeUtc(), std::nullopt,
                                                   PipelineRunIdentity{QStringLiteral("S")}, runtime,
                                                   WorkflowTerminationReason::completed, {}, std::nullopt),
                 PosixError);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/S_pipeline-run-manifest.json")));
}

// The managed conda is the stand-in script inside the custom tools folder.
class WorkflowCondaSnapshot : public WorkflowCompletion {
protected:
    void SetUp() override
    {
        WorkflowCompletion::SetUp();
        toolsFolder = test.file(QStringLiteral("tools"));
        ASSERT_TRUE(QDir().mkpath(toolsFolder));
        tools.setCustomBioToolsDirectory(toolsFolder);
        pipeline.setToolsModel(&tools);
        ASSERT_TRUE(QDir().mkpath(out));
    }
    void TearDown() override { ProcessEnvironment::setCustomBioToolsPath(std::nullopt); }

    void installConda(const QByteArray& mode)
    {
        const QString bin = toolsFolder + QStringLiteral("/conda/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        const QString conda = bin + QStringLiteral("/conda");
        QFile::remove(conda);
        ASSERT_TRUE(QFile::copy(test::standInsDir() + QStringLiteral("/conda/bin/conda"), conda));
        ASSERT_TRUE(QFile::setPermissions(conda, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile modeFile(bin + QStringLiteral("/stand-in-mode"));
        ASSERT_TRUE(modeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        modeFile.write(mode);
    }

    std::optional<QString> snapshot(const QString& sample)
    {
        std::optional<std::optional<QString>> result;
        pipeline.writeWorkflowCondaSnapshot(sample, [&result](std::optional<QString> name) { result = name; });
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return result.has_value();
        }));
        return result.value_or(std::nullopt);
    }

    QString toolsFolder;
    QString out = test.file(QStringLiteral("out"));
};

TEST_F(WorkflowCondaSnapshot, RecordedOnlyForACleanRunWithOutput)
{
    const QString file = out + QStringLiteral("/S_conda-env.txt");
    EXPECT_FALSE(tools.condaPath().has_value());
    EXPECT_EQ(snapshot(QStringLiteral("S")), std::nullopt); // no conda installed
    EXPECT_FALSE(QFileInfo::exists(file));

    struct Case {
        QByteArray mode;
        bool recorded;
    };
    for (const Case& c : {Case{"empty", false}, Case{"fail", false}, Case{"list", true}}) {
        installConda(c.mode);
        ASSERT_TRUE(tools.condaPath().has_value());
        EXPECT_EQ(snapshot(QStringLiteral("S")),
                  c.recorded ? std::optional<QString>(QStringLiteral("S_conda-env.txt")) : std::nullopt)
            << c.mode.constData();
        EXPECT_EQ(QFileInfo::exists(file), c.recorded) << c.mode.constData();
    }
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray list = written.readAll();
    EXPECT_TRUE(list.startsWith("# This file may be used to create an environment using:\n"));
    EXPECT_TRUE(list.contains("\n@EXPLICIT\n"));
    EXPECT_TRUE(list.endsWith("\nhttps://conda.anaconda.org/bioconda/linux-64/samtools-1.19.2-h50ea8bc_1.tar.bz2\n"));

    // Without an output folder nothing is recorded, conda or not.
    workspace.setOutputDirectory(std::nullopt);
    EXPECT_EQ(snapshot(QStringLiteral("T")), std::nullopt);
}

TEST_F(WorkflowCondaSnapshot, ACancelledRunRecordsNothing)
{
    installConda("list");
    std::optional<std::optional<QString>> result;
    CancellationToken token;
    token.cancel();
    pipeline.writeWorkflowCondaSnapshot(
        QStringLiteral("S"), [&result](std::optional<QString> name) { result = name; }, token);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result.has_value();
    }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/S_conda-env.txt")));
}

} // namespace
} // namespace veltor
