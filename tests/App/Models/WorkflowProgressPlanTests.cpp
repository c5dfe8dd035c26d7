#include "App/Models/WorkflowProgressPlan.h"

#include "App/Models/OperationModel.h"
#include "Models/WorkflowPreset.h"
#include "OperationModelHarness.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltor {
namespace {

using T = PipelineStepType;

WorkflowPreset presetOf(const QList<std::pair<T, bool>>& steps, const QString& name = QStringLiteral("Mein Lauf"))
{
    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    for (const auto& [type, enabled] : steps) {
        WorkflowPipelineStepDefinition step;
        step.id = QUuid::createUuid();
        step.type = type;
        step.isEnabled = enabled;
        preset.pipelineSteps.append(step);
    }
    return preset;
}

TEST(WorkflowProgressPlan, StepCountsAndRangesFollowEnabledSteps)
{
    EXPECT_EQ(progressStepCount(T::mtHaplogroup), 8);
    EXPECT_EQ(progressStepCount(T::kirT1KAnalysis), 6);
    EXPECT_EQ(progressStepCount(T::medicalReport), 1);
    EXPECT_EQ(progressGroups(T::qcCheck), QList<QStringList>{QStringList{displayNameDE(T::qcCheck)}});

    const auto preset = presetOf({{T::alignFASTQ, true}, {T::qcCheck, false}, {T::vcfAnnotate, true}});
    EXPECT_EQ(progressStepCount(preset), 11);
    EXPECT_EQ(progressStepRange(preset, preset.pipelineSteps[0].id), std::pair(1, 8));
    EXPECT_EQ(progressStepRange(preset, preset.pipelineSteps[2].id), std::pair(9, 11));
    EXPECT_FALSE(progressStepRange(preset, preset.pipelineSteps[1].id));
    EXPECT_FALSE(progressStepRange(preset, QUuid::createUuid()));

    const auto none = presetOf({{T::alignFASTQ, false}});
    EXPECT_EQ(progressStepCount(none), 0);
    EXPECT_FALSE(WorkflowProgressPlan::make(none, {1}));
}

TEST(WorkflowProgressPlan, PresentingSpreadsEachStepsWeightOverItsLabels)
{
    auto plan = *WorkflowProgressPlan::make(presetOf({{T::alignFASTQ, true}, {T::callVariants, true}}), {6, 2});
    plan.stage = 1;
    ActiveOperation op;
    op.step = 1;
    op.totalSteps = 2;
    op.realProgress = 0.5;
    op.stepLabel = QStringLiteral("Varianten");
    op.stepProgress = 0.3;
    const auto shown = plan.presenting(op);
    EXPECT_EQ(shown.step, 9);
    EXPECT_EQ(shown.totalSteps, 10);
    EXPECT_DOUBLE_EQ(shown.progress, 0.875);
    EXPECT_DOUBLE_EQ(shown.realProgress, 0.875);
    EXPECT_DOUBLE_EQ(shown.stepProgress, 0.3);
    EXPECT_EQ(shown.stepLabel, QStringLiteral("Varianten"));
    EXPECT_EQ(shown.tag, QStringLiteral("workflow_") + json::uuidText(plan.presetID));
    EXPECT_EQ(shown.section, AppSection::analyze);
    EXPECT_EQ(shown.operationTitle, QStringLiteral("Mein Lauf"));
    EXPECT_EQ(shown.startedAt, plan.startedAt);
    EXPECT_EQ(shown.stepWeights.size(), 10);
    EXPECT_DOUBLE_EQ(shown.stepWeights.first(), 0.75);
    EXPECT_DOUBLE_EQ(shown.stepWeights.last(), 1.0);
}

TEST(WorkflowProgressPlan, PresentingClampsStepAndProgress)
{
    const auto plan = *WorkflowProgressPlan::make(presetOf({{T::qcCheck, true}}, QStringLiteral("   ")), {1});
    struct Case {
        int step;
        double real;
        int shownStep;
        double fraction;
    };
    const Case cases[] = {
        {0, -0.2, 1, 0.0}, {7, 1.7, 1, 1.0}, {1, std::numeric_limits<double>::quiet_NaN(), 1, 0.0}, {1, 0.4, 1, 0.4}};
    for (const auto& c : cases) {
        ActiveOperation op;
        op.step = c.step;
        op.realProgress = c.real;
        const auto shown = plan.presenting(op);
        EXPECT_EQ(shown.step, c.shownStep);
        EXPECT_EQ(shown.totalSteps, 1);
        EXPECT_DOUBLE_EQ(shown.progress, c.fraction);
        EXPECT_EQ(shown.operationTitle, l10n("operations.identity.workflow"));
    }
    const auto shortWeights = *WorkflowProgressPlan::make(presetOf({{T::qcCheck, true}, {T::vcfFilter, true}}), {1});
    EXPECT_TRUE(shortWeights.presenting(ActiveOperation{}).stepWeights.isEmpty());
    const auto zeroWeight = *WorkflowProgressPlan::make(presetOf({{T::qcCheck, true}, {T::vcfFilter, true}}), {1, 0});
    EXPECT_TRUE(zeroWeight.presenting(ActiveOperation{}).stepWeights.isEmpty());
}

TEST(WorkflowProgressPlan, ModelMovesThroughStagesAndGroups)
{
    test::OperationModelHarness h;
    auto& model = *h.model;
    const auto preset = presetOf({{T::alignFASTQ, true}, {T::qcCheck, false}, {T::extractY, true}});
    model.beginWorkflowProgress(preset, {6, 2});
    ASSERT_TRUE(model.workflowProgressPlan());
    EXPECT_EQ(model.workflowProgressPlan()->types, (QList<T>{T::alignFASTQ, T::extractY}));
    auto placeholder = *model.activeOperation();
    EXPECT_EQ(placeholder.totalSteps, 8);
    EXPECT_EQ(placeholder.step, 1);
    EXPECT_EQ(placeholder.operationTitle, QStringLiteral("Mein Lauf"));
    EXPECT_EQ(placeholder.stepWeights, (QList<double>{3, 8, 60, 5, 10, 5, 5, 4}));
    EXPECT_TRUE(model.isProcessing());

    model.beginWorkflowStage(2);
    EXPECT_EQ(model.workflowProgressPlan()->stage, 0);
    model.beginWorkflowStage(1);
    EXPECT_EQ(model.activeOperation()->stepLabels,
              QStringList({l10n("operations.step.y.extract"), l10n("operations.step.y.indexBAM")}));
    EXPECT_TRUE(model.activeOperation()->stepWeights.isEmpty());
    model.beginWorkflowProgressGroup(1);
    EXPECT_EQ(model.activeOperation()->stepLabels.first(), l10n("operations.step.y.callVariants"));
    model.beginWorkflowProgressGroup(2);
    model.beginWorkflowProgressGroup(-1);
    EXPECT_EQ(model.workflowProgressPlan()->group, 1);

    // Without a running run state the bar shows the active operation itself.
    EXPECT_EQ(model.presentedOperation(), model.activeOperation());
    model.setPipelineRunState(PipelineRunState{preset.id, {}, true});
    model.setActiveOperation(AppSection::analyze, QStringLiteral("y_vcf"), 2, QStringLiteral("call"));
    model.updateStepProgress(1.0);
    model.finishOperation();
    EXPECT_FALSE(model.activeOperation());
    const auto shown = model.presentedOperation();
    ASSERT_TRUE(shown) << "between steps the last operation stays on the bar";
    EXPECT_EQ(shown->totalSteps, 12);
    EXPECT_EQ(shown->step, 11);
    EXPECT_DOUBLE_EQ(shown->progress, (6 + (0.5 * 2 + 2) * 2.0 / 4) / 8);
}

TEST(WorkflowProgressPlan, WithoutAPlanTheLastOperationIsNotTracked)
{
    test::OperationModelHarness h;
    h.model->setActiveOperation(AppSection::analyze, QStringLiteral("x"), 1, QStringLiteral("a"));
    EXPECT_FALSE(h.model->workflowLastOperation());
    h.model->beginWorkflowProgress(presetOf({{T::qcCheck, false}}), {});
    EXPECT_FALSE(h.model->workflowProgressPlan());
}

} // namespace
} // namespace veltor
