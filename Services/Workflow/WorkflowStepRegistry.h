#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Workflow/WorkflowStepOperation.h"

#include <functional>
#include <map>
#include <memory>

namespace veltor {

// Which operation runs each step type. Each subsystem registers its steps once,
// from its own folder, through a function the application's set-up calls
// (registerHLATypingWorkflowStep, ...); static initialisers are not used, since
// a static library drops them. A type without an operation fails with a clear
// "not available yet" error. Used on the engine's thread only.
class WorkflowStepRegistry {
public:
    using StepFunction =
        std::function<void(const WorkflowStepContext&, const CancellationToken&, PipelineStepCompletion)>;

    // Registers `operation` for `type`, replacing an earlier one.
    void add(PipelineStepType type, std::shared_ptr<const WorkflowStepOperation> operation);
    // The same for an operation written as a function.
    void add(PipelineStepType type, StepFunction operation);
    void remove(PipelineStepType type);

    // The operation of `type`; null when none is registered.
    std::shared_ptr<const WorkflowStepOperation> find(PipelineStepType type) const;
    bool contains(PipelineStepType type) const { return find(type) != nullptr; }

private:
    std::map<PipelineStepType, std::shared_ptr<const WorkflowStepOperation>> m_operations;
};

} // namespace veltor
