#include "AlignmentModelFixture.h"

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class AlignmentOwnership : public test::AlignmentModelFixture {};

TEST_F(AlignmentOwnership, StandaloneOperationHasEightWeightedFastqSteps)
{
    model.beginStandaloneAlignmentOperation();
    ASSERT_TRUE(operation.activeOperation());
    const ActiveOperation& active = *operation.activeOperation();
    EXPECT_EQ(active.section, AppSection::fastq);
    EXPECT_TRUE(active.tag.isEmpty());
    EXPECT_EQ(active.totalSteps, 8);
    EXPECT_EQ(active.stepWeights, (QList<double>{3, 8, 60, 5, 10, 5, 5, 4}));
    EXPECT_EQ(active.stepLabels.size(), 8);

    model.releaseStandaloneAlignmentOperation(Outcome_::failed);
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(AlignmentOwnership, TheUsersCancelWinsOverTheReportedOutcome)
{
    model.beginStandaloneAlignmentOperation();
    operation.cancelCurrentOperation();
    ASSERT_TRUE(operation.isCancelling());
    model.releaseStandaloneAlignmentOperation(Outcome_::failed);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(operation.isCancelling());

    model.beginStandaloneAlignmentOperation();
    model.releaseStandaloneAlignmentOperation(std::nullopt, /*taskCancelled=*/true);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
}

TEST_F(AlignmentOwnership, AnotherSectionsOperationIsLeftAlone)
{
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("mosdepth"), 1, QStringLiteral("mosdepth"));
    operation.setCurrentTask(QStringLiteral("läuft"));
    model.releaseStandaloneAlignmentOperation(Outcome_::success);
    ASSERT_TRUE(operation.activeOperation());
    EXPECT_EQ(operation.activeOperation()->section, AppSection::analyze);
    EXPECT_TRUE(operation.currentTask().isEmpty());

    // Without any operation the cancelling flag is still cleared.
    operation.finishOperation(QStringLiteral("mosdepth"));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(operation.isCancelling());
    model.releaseStandaloneAlignmentOperation(Outcome_::success);
    EXPECT_FALSE(operation.isCancelling());
}

} // namespace
} // namespace veltor
