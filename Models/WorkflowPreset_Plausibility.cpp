// Whether a preset's enabled steps find their inputs.
#include "Models/WorkflowPreset.h"

namespace veltor {

QList<PipelinePlausibilityIssue> WorkflowPreset::pipelinePlausibilityIssues() const
{
    QList<PipelinePlausibilityIssue> issues;
    WorkflowStepDataKindSet available = PipelinePlausibility::availableKinds({});
    qsizetype index = 0;
    for (const WorkflowPipelineStepDefinition& step : pipelineSteps) {
        if (!step.isEnabled)
            continue;
        if (!PipelinePlausibility::isSatisfied(step.type, available)) {
            // Never empty: an unsatisfied step needs something the user cannot supply.
            issues.append({index, step.type, PipelinePlausibility::requirementHint(step.type).value_or(QString())});
        }
        // Counted whether or not the step was satisfied.
        for (WorkflowStepDataKind kind : producedDataKinds(step.type))
            available.insert(kind);
        ++index;
    }
    return issues;
}

bool WorkflowPreset::isPipelinePlausible() const
{
    return pipelinePlausibilityIssues().isEmpty();
}

} // namespace veltor
