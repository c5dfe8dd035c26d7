#include "App/Models/AlignmentModel.h"

#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

class AlignmentThreadSizing : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setHardwareDetection([this](const QString& tempPath) {
            detectedFor.append(tempPath);
            HardwareInfo hw;
            hw.pCores = processors;
            hw.availableRAMBytes = availableBytes;
            return hw;
        });
        model.setBudgetCapture([this] {
            return ExecutionResourceBudget(ResourceProfile::maximum, processors, processors, false, budgetBytes,
                                           ExecutionResourceBudget::MemoryPressure::normal, ThermalState::nominal);
        });
    }

    test::TestRoot test;
    int processors = 10;
    std::uint64_t availableBytes = 32 * GiB; // at hardware detection
    std::uint64_t budgetBytes = 32 * GiB;    // at every budget capture
    QStringList detectedFor;
    AlignmentModel model;
};

TEST_F(AlignmentThreadSizing, OverrideOnlyLowersTheAutomaticCount)
{
    EXPECT_EQ(model.autoAlignThreads(), 10);
    EXPECT_EQ(model.maxAlignThreads(), 10);
    EXPECT_EQ(model.safeAlignResources(), (AlignmentModel::AlignResources{10, 1024}));
    model.setAlignThreadOverride(3);
    EXPECT_EQ(model.safeAlignResources(), (AlignmentModel::AlignResources{3, 1024}));
    model.setAlignThreadOverride(20);
    EXPECT_EQ(model.safeAlignResources().threads, 10);
}

TEST_F(AlignmentThreadSizing, LowMemoryAtDetectionCapsEveryCount)
{
    availableBytes = 8 * GiB + GiB / 2;
    model.setAlignThreadOverride(6);
    EXPECT_EQ(model.autoAlignThreads(), 4);
    EXPECT_EQ(model.maxAlignThreads(), 4);
    EXPECT_EQ(model.safeAlignResources(), (AlignmentModel::AlignResources{4, 256}));
}

TEST_F(AlignmentThreadSizing, AdjustmentsStayWithinOneAndTheMaximum)
{
    QSignalSpy changed(&model, &AlignmentModel::alignThreadOverrideChanged);
    model.increaseAlignThreads(); // already at the maximum
    EXPECT_EQ(model.alignThreadOverride(), 10);
    model.increaseAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 10);
    EXPECT_EQ(changed.count(), 1); // only the real change notifies

    model.reduceAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 9);
    EXPECT_EQ(model.safeAlignResources().threads, 9);

    model.setAlignThreadOverride(1);
    model.reduceAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 1);
    model.increaseAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 2);

    model.resetAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 0);
    EXPECT_EQ(model.safeAlignResources().threads, model.autoAlignThreads());

    // An override above what the machine now allows is reduced from the allowed count.
    model.setAlignThreadOverride(50);
    model.reduceAlignThreads();
    EXPECT_EQ(model.alignThreadOverride(), 9);
}

TEST_F(AlignmentThreadSizing, HardwareIsDetectedOncePerTemporaryFolder)
{
    model.autoAlignThreads();
    model.safeAlignResources();
    EXPECT_EQ(detectedFor, QStringList{QStringLiteral("/tmp")});

    // The hardware memory stays as measured while the folder stays the same.
    availableBytes = 4 * GiB;
    EXPECT_EQ(model.autoAlignThreads(), 10);
    // The budget counts anew on every query: its memory limit applies at once.
    budgetBytes = 4 * GiB;
    EXPECT_EQ(model.autoAlignThreads(), 4);
    budgetBytes = 32 * GiB;

    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    WorkspaceModel workspace(*defaults);
    const QString scratch = test.file(QStringLiteral("scratch/"));
    workspace.setTempDirectory(scratch);
    model.setWorkspaceModel(&workspace);
    EXPECT_EQ(model.autoAlignThreads(), 4);
    model.autoAlignThreads();
    ASSERT_EQ(detectedFor.size(), 2);
    EXPECT_EQ(detectedFor.last(), workspace.tempDirectory());
}

} // namespace
} // namespace veltor
