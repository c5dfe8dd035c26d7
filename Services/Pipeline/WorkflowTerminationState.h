#pragma once

#include "Services/Pipeline/WorkflowTerminationReason.h"

namespace veltor {

// How the current run will end. The first terminal reason wins: once the
// reason has left `running`, nothing changes it. One value per run, owned by
// the engine's run and not shared between threads.
class WorkflowTerminationState {
public:
    WorkflowTerminationReason reason() const { return m_reason; }

    void cancel() { transition(WorkflowTerminationReason::cancelled); }
    void fail() { transition(WorkflowTerminationReason::failed); }
    // Takes the completion publication's result unless the loop already set a reason.
    void finalize(WorkflowTerminationReason reason)
    {
        if (reason != WorkflowTerminationReason::running)
            transition(reason);
    }

    bool operator==(const WorkflowTerminationState&) const = default;

private:
    void transition(WorkflowTerminationReason reason)
    {
        if (m_reason == WorkflowTerminationReason::running)
            m_reason = reason;
    }

    WorkflowTerminationReason m_reason = WorkflowTerminationReason::running;
};

} // namespace veltor
