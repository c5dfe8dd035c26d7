#include "Services/Workflow/WorkflowFailureContinuation.h"

namespace veltor {

bool WorkflowFailureContinuation::mustSkip(PipelineStepType type) const
{
    bool anyFailed = false;
    for (WorkflowStepDataKind kind : requiredInputAnyOf(type)) {
        if (availableOutputs.contains(kind))
            return false;
        anyFailed = anyFailed || failedOutputs.contains(kind);
    }
    return anyFailed;
}

void WorkflowFailureContinuation::recordFailure(PipelineStepType type)
{
    for (WorkflowStepDataKind kind : producedDataKinds(type)) {
        failedOutputs.insert(kind);
        availableOutputs.remove(kind);
    }
    hadFailures = true;
}

void WorkflowFailureContinuation::recordSuccess(PipelineStepType type)
{
    for (WorkflowStepDataKind kind : producedDataKinds(type)) {
        availableOutputs.insert(kind);
        failedOutputs.remove(kind);
    }
}

} // namespace veltor
