#include "Services/Workflow/WorkflowDedicatedTabSteps.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "Services/Workflow/WorkflowTexts.h"

namespace veltor {
namespace {

WorkflowStepRegistry::StepFunction failingWith(const QString& message)
{
    return [message](const WorkflowStepContext&, const CancellationToken&, PipelineStepCompletion done) {
        done(std::make_exception_ptr(PipelineError(PipelineError::StepFailed{message})));
    };
}

} // namespace

void registerDedicatedTabWorkflowSteps(WorkflowStepRegistry& registry)
{
    registry.add(PipelineStepType::polygenicScores, failingWith(WorkflowTexts::polygenicScoresNeedTheirTab()));
    for (PipelineStepType type : {PipelineStepType::diseaseAssociationReport, PipelineStepType::polygenicScoresReport,
                                  PipelineStepType::technicalAuditReport})
        registry.add(type, failingWith(WorkflowTexts::reportStepNeedsItsTab()));
}

} // namespace veltor
