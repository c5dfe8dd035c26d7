#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/VeltorError.h"
#include "Models/WorkflowPreset.h"
#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "support/TestRoot.h"

#include <QDir>

#include <cerrno>

#include <gtest/gtest.h>

namespace veltor {
namespace {

ToolVersionInfo installed(const QString& version)
{
    ToolVersionInfo info;
    info.installed = version;
    return info;
}

class WorkflowReliabilityInputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setToolsModel(&tools);
        pipeline.setAlignmentModel(&alignment);
        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        workspace.setOutputDirectory(out);
        workspace.setTempDirectory(test.tempDir());
        library = test.file(QStringLiteral("library"));
        QDir().mkpath(library);
        workspace.setReferenceLibraryPath(library);
    }

    static WorkflowPreset preset(const QList<PipelineStepType>& types)
    {
        WorkflowPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Zuverlässigkeit");
        for (PipelineStepType type : types)
            preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
        return preset;
    }

    PipelineModel::WorkflowReliabilityInputs collect(const WorkflowPreset& workflow)
    {
        return pipeline.collectWorkflowReliabilityInputs(workflow, PipelineRunIdentity{QStringLiteral("S1")},
                                                         workflow.pipelineSteps, QDateTime::currentDateTimeUtc());
    }

    // An executable stand-in inside the test root.
    QString executable(const QString& name) const
    {
        return test.writeFile(QStringLiteral("bin/") + name, "#!/bin/sh\nexit 0\n", true);
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    WorkspaceModel workspace{*defaults};
    ToolsModel tools{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    QString out;
    QString library;
};

TEST(WorkflowToolVersions, PackageNamesAlsoStandForTheirExecutables)
{
    const auto info = [](const char* version) { return installed(QString::fromUtf8(version)); };
    const QHash<QString, QString> versions =
        PipelineModel::workflowToolVersions({{QStringLiteral("openjdk"), info("17.0.9")},
                                             {QStringLiteral("python"), info("3.11.4")},
                                             {QStringLiteral("python3"), info("3.9.0")},
                                             {QStringLiteral("samtools"), info("1.16")}});
    EXPECT_EQ(versions.value(QStringLiteral("java")), QStringLiteral("17.0.9"));
    EXPECT_EQ(versions.value(QStringLiteral("openjdk")), QStringLiteral("17.0.9"));
    EXPECT_EQ(versions.value(QStringLiteral("python3")), QStringLiteral("3.11.4")); // replaced
    EXPECT_EQ(versions.value(QStringLiteral("samtools")), QStringLiteral("1.16"));
    EXPECT_EQ(versions.size(), 5);

    const QHash<QString, QString> plain = PipelineModel::workflowToolVersions({{QStringLiteral("java"), info("21")}});
    EXPECT_EQ(plain, (QHash<QString, QString>{{QStringLiteral("java"), QStringLiteral("21")}}));
}

TEST(WorkflowPipelineIDs, TheRepeatExpansionAnalysisAlsoCountsUnderItsCatalogueID)
{
    QList<WorkflowPipelineStepDefinition> steps;
    for (PipelineStepType type : {PipelineStepType::expansionHunter, PipelineStepType::aldyPGx,
                                  PipelineStepType::pharmacogeneticsReport, PipelineStepType::callVariants})
        steps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    EXPECT_EQ(PipelineModel::workflowPipelineIDs(steps),
              (QStringList{QStringLiteral("repeat-expansionhunter"), QStringLiteral("repeat-expansion"),
                           QStringLiteral("pgx-report"), QStringLiteral("vcf-calling")}));
}

TEST_F(WorkflowReliabilityInputsTest, ToolsComeFromTheCatalogueTheInventoryAndTheDetectedPaths)
{
    ToolPaths paths;
    paths.java = executable(QStringLiteral("java"));
    paths.expansionHunter = executable(QStringLiteral("ExpansionHunter"));
    tools.setTools(paths);
    tools.setToolVersions({{QStringLiteral("openjdk"), installed(QStringLiteral("17.0.9"))},
                           {QStringLiteral("expansionhunter"), installed(QStringLiteral("5.0.0"))},
                           {QStringLiteral("bcftools"), installed(QString())}});

    const WorkflowPreset workflow =
        preset({PipelineStepType::callVariants, PipelineStepType::expansionHunter, PipelineStepType::aldyPGx});
    const PipelineModel::WorkflowReliabilityInputs inputs = collect(workflow);

    const auto entry = [](const char* id, const char* name, std::optional<QString> version,
                          std::optional<QString> path) {
        return ManifestToolVersion{QString::fromUtf8(id), QString::fromUtf8(name), version, path};
    };
    // Pipeline by pipeline, catalogue order within each; repetitions stay for the capture.
    const QList<ManifestToolVersion> expected{
        entry("bcftools", "bcftools", std::nullopt, std::nullopt), // an empty version counts as none
        entry("tabix", "tabix", std::nullopt, std::nullopt),
        entry("expansionhunter", "ExpansionHunter", QStringLiteral("5.0.0"), paths.expansionHunter),
        entry("bcftools", "bcftools", std::nullopt, std::nullopt),
        entry("java", "Java", QStringLiteral("17.0.9"), paths.java),
        entry("python3", "Python 3", std::nullopt, std::nullopt),
        entry("aldy", "Aldy", std::nullopt, std::nullopt),
    };
    EXPECT_EQ(inputs.tools, expected);

    // The run records each tool once, with its executable's digest.
    const PipelineWorkflowReliabilityRuntime runtime = PipelineModel::buildWorkflowReliability(inputs);
    QStringList recorded;
    for (const ManifestToolVersion& tool : runtime.manifestTools) {
        recorded << tool.id;
        EXPECT_TRUE(tool.sha256) << tool.id.toStdString();
    }
    EXPECT_EQ(recorded, (QStringList{QStringLiteral("expansionhunter"), QStringLiteral("java")}));
    EXPECT_TRUE(runtime.resumeContext.toolVersions.value(QStringLiteral("java")).startsWith(u"version:17.0.9|sha256:"));
}

TEST_F(WorkflowReliabilityInputsTest, RegisteredReferencesReachTheManifestAndTheResumeContext)
{
    const QByteArray fasta(">chr1\nACGTACGTAC\n");
    const QString fastaPath = library + QStringLiteral("/references/GRCh38.fa");
    test::writeBytes(fastaPath, fasta);
    test::writeChecksumSidecar(fastaPath, test::sha256Hex(fasta));

    const PipelineModel::WorkflowReliabilityInputs inputs = collect(preset({PipelineStepType::callVariants}));
    // Sorted by id; the step adds no files of its own without a reference.
    QStringList ids;
    for (const ManifestReferenceVersion& reference : inputs.references)
        ids << reference.id;
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("dbsnp"), QStringLiteral("grch38-fai"), QStringLiteral("grch38-fasta")}));
    EXPECT_EQ(inputs.references.last().path, fastaPath);
    EXPECT_EQ(inputs.references.last().sha256, test::sha256Hex(fasta));

    const PipelineWorkflowReliabilityRuntime runtime = PipelineModel::buildWorkflowReliability(inputs);
    // Only references whose files exist are recorded.
    ASSERT_EQ(runtime.manifestReferences.size(), 1);
    EXPECT_EQ(runtime.manifestReferences.first().id, QStringLiteral("grch38-fasta"));
    EXPECT_EQ(runtime.manifestReferences.first().path, fastaPath);
    EXPECT_EQ(runtime.resumeContext.referenceVersions.value(QStringLiteral("grch38-fasta")),
              QStringLiteral("version:GRCh38|sha256:") + test::sha256Hex(fasta));
}

TEST_F(WorkflowReliabilityInputsTest, RepeatExpansionReferencesComeFromTheLibrary)
{
    test::writeBytes(library + QStringLiteral("/hs38.fa"), ">chr1\nACGT\n");
    test::writeBytes(library + QStringLiteral("/ExpansionHunter/veltor-medical-repeat-catalog.hg38.json"), "[]");

    const PipelineModel::WorkflowReliabilityInputs inputs = collect(preset({PipelineStepType::expansionHunter}));
    QMap<QString, std::optional<QString>> pathByID;
    for (const ManifestReferenceVersion& reference : inputs.references)
        pathByID.insert(reference.id, reference.path);
    EXPECT_EQ(pathByID.value(QStringLiteral("expansionhunter-reference")), library + QStringLiteral("/hs38.fa"));
    EXPECT_EQ(pathByID.value(QStringLiteral("expansionhunter-catalog")),
              library + QStringLiteral("/ExpansionHunter/veltor-medical-repeat-catalog.hg38.json"));
}

TEST_F(WorkflowReliabilityInputsTest, ARunWithoutAnOutputFolderIsRefusedBeforeAnythingIsCreated)
{
    workspace.setOutputDirectory(std::nullopt);
    try {
        collect(preset({PipelineStepType::qcCheck}));
        FAIL() << "no error";
    } catch (const VeltorError& error) {
        EXPECT_EQ(error.value(),
                  VeltorError::Value(VeltorError::MissingInput{l10n("pipeline.workflowJournal.outputDirectory")}));
    }
    EXPECT_FALSE(QFileInfo::exists(test.tempDir() + QStringLiteral("/Veltor")));

    PipelineModel detached{*defaults};
    EXPECT_THROW(detached.collectWorkflowReliabilityInputs(preset({}), PipelineRunIdentity{QStringLiteral("S1")}, {},
                                                           QDateTime::currentDateTimeUtc()),
                 VeltorError);
}

TEST_F(WorkflowReliabilityInputsTest, AStateFolderThatCannotBeCreatedFailsWithTheFileSystemError)
{
    const QString blocked = test.writeFile(QStringLiteral("not-a-folder"), "x");
    workspace.setTempDirectory(blocked);
    const PipelineModel::WorkflowReliabilityInputs inputs = collect(preset({PipelineStepType::qcCheck}));
    try {
        PipelineModel::buildWorkflowReliability(inputs);
        FAIL() << "no error";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
}

} // namespace
} // namespace veltor
