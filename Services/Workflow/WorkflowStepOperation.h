#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Workflow/PipelineStepOperation.h"

namespace veltor {

class WorkflowStepContext;

// One step type's operation, registered by its subsystem (see
// WorkflowStepRegistry). run() is called on the engine's thread and must
// return soon: blocking work goes to context.runInBackground(). `done` is
// called exactly once on the engine's thread, with null on success or what
// the step threw; a step that ends because `token` was cancelled throws
// CancellationError. `done` may be called before run() returns.
class WorkflowStepOperation {
public:
    virtual ~WorkflowStepOperation() = default;
    virtual void run(const WorkflowStepContext& context, const CancellationToken& token,
                     PipelineStepCompletion done) const = 0;
};

} // namespace veltor
