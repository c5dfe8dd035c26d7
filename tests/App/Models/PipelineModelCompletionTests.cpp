#include "App/Models/PipelineModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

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
    EXPECT_EQ(kept, (QStringList{out + QStringLiteral("/R1.fastq.gz"), out + QStringLiteral("/S.markdup.bam"),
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

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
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
    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.pipelineSteps = {{QUuid::createUuid(), PipelineStepType::alignFASTQ, true},
                            {QUuid::createUuid(), PipelineStepType::qcCheck, false},
                            {QUuid::createUuid(), PipelineStepType::callVariants, true}};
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
    const QString runBound = PipelineModel::runBoundManifestURL(test.file(QStringLiteral("out")), QStringLiteral("S"),
                                                                manifest.runId);
    EXPECT_TRUE(QFileInfo::exists(runBound));

    workspace.setOutputDirectory(std::nullopt); // nowhere to write: nothing written, no failure
    EXPECT_NO_THROW(pipeline.writePipelineRunManifest(preset, QDateTime::currentDateTimeUtc(), std::nullopt,
                                                      PipelineRunIdentity{QStringLiteral("S")}, runtime,
                                                      WorkflowTerminationReason::failed, {}, std::nullopt));
}

} // namespace
} // namespace veltor
