#include "App/Models/AlignmentModel.h"
#include "App/Models/AppState.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace veltor {
namespace {

TEST(AppStateFASTQ, DroppedFileShowsTheFASTQScreenOnlyWhenTaken)
{
    test::TestRoot test;
    AppState state;
    std::vector<AppSection> shown;
    state.setSectionSwitch([&](AppSection section) { shown.push_back(section); });
    const QString r1 = test.writeFile(QStringLiteral("d_R1.fq"), "@r\nA\n+\nI\n");
    const QString r2 = test.writeFile(QStringLiteral("d_R2.fq"), "@r\nA\n+\nI\n");

    EXPECT_FALSE(state.openFastqFile(r2)); // no alignment model
    auto alignment = std::make_unique<AlignmentModel>();
    state.setAlignmentModel(alignment.get());
    EXPECT_FALSE(state.openFastqFile(test.writeFile(QStringLiteral("d.bam"), "x")));
    EXPECT_TRUE(shown.empty());

    // The read comes from the name.
    EXPECT_TRUE(state.openFastqFile(r2));
    EXPECT_EQ(alignment->fastqR2(), r2);
    EXPECT_EQ(alignment->fastqR1(), r1);
    EXPECT_EQ(shown, std::vector<AppSection>{AppSection::fastq});

    alignment.reset();
    EXPECT_EQ(state.alignmentModel(), nullptr);
    EXPECT_FALSE(state.openFastqFile(r1));
}

TEST(AppStateFASTQ, ThreadAdjustmentsReachTheAlignmentModel)
{
    AppState state;
    AlignmentModel alignment;
    alignment.setHardwareDetection([](const QString&) {
        HardwareInfo hw;
        hw.pCores = 6;
        hw.availableRAMBytes = 32ULL << 30;
        return hw;
    });
    alignment.setBudgetCapture([] {
        return ExecutionResourceBudget(ResourceProfile::maximum, 6, 6, false, 32ULL << 30,
                                       ExecutionResourceBudget::MemoryPressure::normal, ThermalState::nominal);
    });
    state.setAlignmentModel(&alignment);
    state.reduceAlignThreads();
    EXPECT_EQ(alignment.alignThreadOverride(), 5);
    state.increaseAlignThreads();
    EXPECT_EQ(alignment.alignThreadOverride(), 6);
    state.resetAlignThreads();
    EXPECT_EQ(alignment.alignThreadOverride(), 0);
}

} // namespace
} // namespace veltor
