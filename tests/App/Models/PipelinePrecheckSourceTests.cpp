// The readiness snapshot read from the live models.

#include "App/Models/PipelinePrecheckSource.h"

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Liftover/LiftoverChainFiles.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace veltor {
namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class PipelinePrecheckSourceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        library = test.file(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(library));
        workspace.setAppModel(&app);
        workspace.setOperationModel(&operation);
        workspace.setReferenceLibraryPath(library);
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    ToolsModel tools{*defaults};
    QString library;
};

TEST_F(PipelinePrecheckSourceTest, LiftoverDirectionPicksItsChainAndTarget)
{
    ToolPaths paths;
    paths.bcftools = QStringLiteral("/usr/bin/bcftools");
    paths.tabix = QStringLiteral("/usr/bin/tabix");
    tools.setTools(paths);
    // Only the hg19-to-hg38 chain and the hg38 target are installed.
    touch(QDir(library).filePath(LiftoverChainFiles::info(LiftoverDirection::hg19ToHg38).fileName));
    touch(QDir(library).filePath(LiftoverChainFiles::hg38ReferenceCandidates().first()));

    WorkflowPresetFields fields;
    fields.id = QUuid::createUuid();
    fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), PipelineStepType::vcfLiftover, true};
    const WorkflowPreset preset(fields);

    using Issue = PipelinePreflightIssue;
    using Kind = PipelinePreflightRequirementKind;
    workspace.setLiftoverDirection(LiftoverDirection::hg19ToHg38);
    PipelineResourceState state = pipelineResourceState(&workspace, &tools, nullptr);
    EXPECT_EQ(state.referenceLibraryPath, library);
    EXPECT_EQ(PipelinePrecheck::decision(state, preset, false, false).issues,
              QList<Issue>{Issue::missingRequired(Kind::input, QStringLiteral("liftoverVCF"))});

    workspace.setLiftoverDirection(LiftoverDirection::hg38ToHg19);
    state = pipelineResourceState(&workspace, &tools, nullptr);
    EXPECT_EQ(PipelinePrecheck::decision(state, preset, false, false).issues,
              (QList<Issue>{Issue::missingRequired(Kind::input, QStringLiteral("liftoverVCF")),
                            Issue::missingRequired(Kind::reference, QStringLiteral("liftover-chain-hg38-hg19")),
                            Issue::missingRequired(Kind::reference, QStringLiteral("liftover-target-hg19"))}));
}

TEST_F(PipelinePrecheckSourceTest, NoModelsMeansNothingThere)
{
    const PipelineResourceState state = pipelineResourceState(nullptr, nullptr, nullptr);
    EXPECT_FALSE(state.referenceLibraryPath.has_value());
    EXPECT_FALSE(state.alignment.has_value());
    EXPECT_FALSE(state.hasFASTQ);
    EXPECT_TRUE(state.assemblies.isEmpty());
}

} // namespace
} // namespace veltor
