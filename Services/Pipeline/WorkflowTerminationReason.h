#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/PipelineRunManifest.h"

namespace veltor {

// How a workflow run ended; stored as its raw text in the run journal.
enum class WorkflowTerminationReason { running, completed, cancelled, failed };

template <> struct EnumCases<WorkflowTerminationReason> {
    static constexpr std::array values{
        std::pair{WorkflowTerminationReason::running, std::string_view("running")},
        std::pair{WorkflowTerminationReason::completed, std::string_view("completed")},
        std::pair{WorkflowTerminationReason::cancelled, std::string_view("cancelled")},
        std::pair{WorkflowTerminationReason::failed, std::string_view("failed")},
    };
};

// Only a completed run has its completion effects (post-run hooks, cleanup).
constexpr bool permitsCompletionEffects(WorkflowTerminationReason reason)
{
    return reason == WorkflowTerminationReason::completed;
}

// The run manifest's status for a reason; never "planned".
constexpr PipelineRunStatus manifestStatus(WorkflowTerminationReason reason)
{
    switch (reason) {
    case WorkflowTerminationReason::running: return PipelineRunStatus::running;
    case WorkflowTerminationReason::completed: return PipelineRunStatus::succeeded;
    case WorkflowTerminationReason::cancelled: return PipelineRunStatus::cancelled;
    case WorkflowTerminationReason::failed: return PipelineRunStatus::failed;
    }
    return PipelineRunStatus::failed;
}

} // namespace veltor
