#pragma once

#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowTaskGroup.h"

#include <exception>
#include <functional>

namespace veltor {

// What a step operation gets from the engine: the run's identity, the host for
// inputs, log and progress, and a place to run its blocking work so that it
// stops and is waited for when the engine goes. Valid only during the call of
// the operation's run(); copy what a later callback needs.
class WorkflowStepContext {
public:
    WorkflowStepContext(PipelineRunIdentity identity, WorkflowHost& host, WorkflowTaskGroup& tasks,
                        std::function<std::exception_ptr(const CancellationToken&)> postStepCheck)
        : m_identity(std::move(identity)), m_host(&host), m_tasks(&tasks), m_postStepCheck(std::move(postStepCheck))
    {}

    const PipelineRunIdentity& identity() const { return m_identity; }
    WorkflowHost& host() const { return *m_host; }
    WorkflowTaskGroup& tasks() const { return *m_tasks; }

    // Runs `work(token)` off the engine's thread and `done(Outcome)` on it;
    // the work is cancelled and waited for when the engine is destroyed, and
    // `done` is then never called.
    template <class Work, class Done> void runInBackground(const CancellationToken& token, Work work, Done done) const
    {
        m_tasks->start(token, std::move(work), std::move(done));
    }

    // The check the dispatcher makes after a step, for steps made of two
    // operations that check between them: a requested cancellation, else a
    // message left as the last error (then cleared), as a step failure.
    std::exception_ptr postStepCheck(const CancellationToken& token) const
    {
        return m_postStepCheck ? m_postStepCheck(token) : nullptr;
    }

private:
    PipelineRunIdentity m_identity;
    WorkflowHost* m_host;       // not owned
    WorkflowTaskGroup* m_tasks; // not owned
    std::function<std::exception_ptr(const CancellationToken&)> m_postStepCheck;
};

} // namespace veltor
