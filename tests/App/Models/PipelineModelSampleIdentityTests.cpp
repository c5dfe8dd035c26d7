#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Models/WorkflowPreset.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class SampleIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setAlignmentModel(&alignment);
        workspace.setOperationModel(&operation);
        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        workspace.setOutputDirectory(out);
        workspace.setTempDirectory(test.tempDir());
        pipeline.setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });
        fastq = test.writeFile(QStringLiteral("reads/S9_L001_R1_001.fastq.gz"), "@r\nACGT\n+\nIIII\n");
        bam = test.writeFile(QStringLiteral("data/P1.sorted.bam"), "BAM\1");
    }

    // Every step of these types records the identity it is handed and succeeds.
    void recordSteps(const QList<PipelineStepType>& types)
    {
        for (PipelineStepType type : types)
            pipeline.workflowSteps().add(
                type,
                [this](const WorkflowStepContext& context, const CancellationToken&, PipelineStepCompletion done) {
                    seen << context.identity().sampleID;
                    QMetaObject::invokeMethod(
                        &pipeline, [done] { done(nullptr); }, Qt::QueuedConnection);
                });
    }

    static WorkflowPreset preset(const QList<PipelineStepType>& types, const QString& name = QStringLiteral("Lauf"))
    {
        WorkflowPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = name;
        for (PipelineStepType type : types)
            preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
        return preset;
    }

    // The sample identifier the run's first step was handed.
    QString firstStepSample(const WorkflowPreset& workflow)
    {
        recordSteps([&] {
            QList<PipelineStepType> types;
            for (const WorkflowPipelineStepDefinition& step : workflow.pipelineSteps)
                types << step.type;
            return types;
        }());
        std::optional<QString> outcome;
        pipeline.runPipeline(workflow, [&outcome](const QString& text) { outcome = text; });
        const bool ended = test::waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return outcome.has_value();
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(ended) << "the workflow did not end";
        EXPECT_FALSE(seen.isEmpty()) << "no step ran; outcome " << outcome.value_or(QString()).toStdString();
        return seen.value(0);
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    QString out;
    QString fastq;
    QString bam;
    QStringList seen;
};

TEST_F(SampleIdentity, AligningWorkflowClearsTheAlignmentAndTakesTheFASTQName)
{
    alignment.setFastqR1(fastq);
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
    EXPECT_EQ(firstStepSample(preset({PipelineStepType::alignFASTQ})), QStringLiteral("S9"));
    EXPECT_FALSE(workspace.bamFile().has_value());
}

TEST_F(SampleIdentity, TypedNameWinsOverTheFASTQName)
{
    alignment.setFastqR1(fastq);
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
    workspace.setSampleNameOverride(QStringLiteral(" Probe 7/a "));
    EXPECT_EQ(firstStepSample(preset({PipelineStepType::alignFASTQ})), QStringLiteral("Probe_7_a"));
}

TEST_F(SampleIdentity, LoadedAlignmentWinsWhenTheWorkflowDoesNotAlign)
{
    alignment.setFastqR1(fastq);
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
    EXPECT_EQ(firstStepSample(preset({PipelineStepType::qcCheck})), QStringLiteral("P1"));
    EXPECT_TRUE(workspace.bamFile().has_value());
}

TEST_F(SampleIdentity, WithoutInputsTheOutputFolderNamesTheRun)
{
    workspace.setSampleNameOverride(QStringLiteral("   "));
    EXPECT_EQ(firstStepSample(preset({PipelineStepType::qcCheck})), QStringLiteral("out"));
}

TEST_F(SampleIdentity, ResolutionOrderAndFallbacks)
{
    AppState appState;
    pipeline.setAppState(&appState);
    const WorkflowPreset workflow = preset({PipelineStepType::qcCheck}, QStringLiteral("Mein Lauf"));

    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("out"));
    appState.setSnpSearchFile(QStringLiteral("/d/kit raw.txt"));
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("kit_raw"));
    alignment.setFastqR1(fastq);
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("S9"));
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("P1"));
    workspace.setSampleNameOverride(QStringLiteral("#"));
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("_"));

    // No inputs and no output folder: the preset's name.
    workspace.setSampleNameOverride(std::nullopt);
    workspace.setBamFile(std::nullopt);
    alignment.setFastqR1(std::nullopt);
    appState.setSnpSearchFile(std::nullopt);
    workspace.setOutputDirectory(std::nullopt);
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("Mein_Lauf"));
    EXPECT_EQ(pipeline.workflowRunIdentity(preset({}, QStringLiteral("***"))).sampleID, QStringLiteral("_"));
    EXPECT_EQ(pipeline.workflowRunIdentity(preset({}, QString())).sampleID, QString());

    // The output folder's name is cleaned; a trailing slash does not hide it.
    workspace.setOutputDirectory(test.file(QStringLiteral("###")));
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("_"));
    workspace.setOutputDirectory(test.file(QStringLiteral("Lauf 2/")));
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("Lauf_2"));

    // Without a workspace the preset's name is the fallback.
    pipeline.setWorkspaceModel(nullptr);
    EXPECT_EQ(pipeline.workflowRunIdentity(workflow).sampleID, QStringLiteral("Mein_Lauf"));
}

} // namespace
} // namespace veltor
