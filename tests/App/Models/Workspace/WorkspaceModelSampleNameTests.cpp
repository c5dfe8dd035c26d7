#include "App/Models/Workspace/WorkspaceModel.h"

#include "Models/BAMFile.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(WorkspaceModelSampleName, OverrideThenAlignmentFileThenPlaceholder)
{
    test::TestRoot test;
    const std::unique_ptr<DefaultsStore> defaults =
        DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    WorkspaceModel workspace(*defaults);
    int notifications = 0;
    QObject::connect(&workspace, &WorkspaceModel::sampleNameOverrideChanged, [&] { ++notifications; });

    EXPECT_EQ(workspace.effectiveSampleName(), QStringLiteral("sample"));
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(QStringLiteral("/d/NA12878.sorted.markdup.bam")), false));
    EXPECT_EQ(workspace.effectiveSampleName(), QStringLiteral("NA12878"));

    workspace.setSampleNameOverride(QStringLiteral("  Müller Probe#1 "));
    workspace.setSampleNameOverride(QStringLiteral("  Müller Probe#1 "));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(workspace.effectiveSampleName(), QStringLiteral("Müller_Probe_1"));

    workspace.setSampleNameOverride(QStringLiteral(" \n "));
    EXPECT_EQ(workspace.effectiveSampleName(), QStringLiteral("NA12878"));
    workspace.setBamFile(std::nullopt);
    EXPECT_EQ(workspace.effectiveSampleName(), QStringLiteral("sample"));
    workspace.setSampleNameOverride(std::nullopt);
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(workspace.sampleNameOverride().has_value());
}

} // namespace
} // namespace veltor
