#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppSection.h"
#include "App/Models/OperationModel.h"
#include "Models/BAMFile.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(WorkspaceModel, ClearingTheAlignmentFileWaitsForIdleWork)
{
    test::TestRoot test;
    const std::unique_ptr<DefaultsStore> defaults =
        DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    WorkspaceModel workspace(*defaults);
    const BAMFile bam(QUrl::fromLocalFile(QStringLiteral("/d/S1.bam")), false);
    workspace.setBamFile(bam);

    workspace.clearBAMFile(); // no operation model: nothing may be unloaded
    EXPECT_TRUE(workspace.bamFile().has_value());

    auto operation = std::make_unique<OperationModel>();
    workspace.setOperationModel(operation.get());
    operation->startOperation(AppSection::analyze, QStringLiteral("busy"), 1, QStringLiteral("Arbeit"));
    ASSERT_TRUE(operation->isProcessing());
    workspace.clearBAMFile();
    EXPECT_TRUE(workspace.bamFile().has_value());

    operation->finishOperation(QStringLiteral("busy"));
    ASSERT_FALSE(operation->isProcessing());
    workspace.clearBAMFile();
    EXPECT_FALSE(workspace.bamFile().has_value());

    workspace.setBamFile(bam);
    operation.reset();
    workspace.clearBAMFile();
    EXPECT_TRUE(workspace.bamFile().has_value());
}

} // namespace
} // namespace veltor
