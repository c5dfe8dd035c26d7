#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Workflow/PipelineRunState.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

class WorkflowHost;
class WorkflowStepRegistry;
class WorkflowTaskGroup;

// Runs one step: checks cancellation and the storage reserve, calls the
// operation registered for its type and turns a message it left as the last
// error into a step failure; and keeps the step list of the running workflow.
// Lives on the engine's thread; host, registry and tasks outlive it.
class WorkflowStepDispatcher {
public:
    WorkflowStepDispatcher(WorkflowHost& host, const WorkflowStepRegistry& registry, WorkflowTaskGroup& tasks);

    // `done` gets null on success, else what the step threw (CancellationError
    // for a requested cancellation); it may be called before this returns,
    // and never once the task group is gone.
    void dispatch(PipelineStepType type, const PipelineRunIdentity& identity, const CancellationToken& token,
                  PipelineStepCompletion done) const;
    // Calls the registered operation alone: no checks before or after (the
    // standalone actions of the analysis screens).
    void runOperation(PipelineStepType type, const PipelineRunIdentity& identity, const CancellationToken& token,
                      PipelineStepCompletion done) const;

    // The run's token is the one source of truth: every cancel during a run
    // (the user's, or the run state stopped by the operation model) cancels it.
    static bool cancellationRequested(const CancellationToken& token) { return token.isCancelled(); }
    // Throws CancellationError when a cancellation is requested.
    static void checkCancellation(const CancellationToken& token);
    // Throws PipelineError stepFailed when an output volume is below the reserve.
    void validateStorageReserve() const;
    // A requested cancellation, else a message left as the last error (which
    // is cleared), as the step's error; null when the step succeeded.
    std::exception_ptr postStepCheck(const CancellationToken& token) const;

    // Sets one step's status in the run state; absent values keep the stored ones.
    void updateStep(const QUuid& id, PipelineStepStatus status,
                    const std::optional<QDateTime>& startedAt = std::nullopt,
                    const std::optional<QDateTime>& completedAt = std::nullopt,
                    const std::optional<QString>& errorMessage = std::nullopt) const;
    // Gives every waiting or running step `status`.
    void markRemainingSteps(PipelineStepStatus status) const;
    // {"inputBytes": size of the step's input} when that is at least one byte.
    QMap<QString, QString> calibrationMetrics(PipelineStepType type) const;

private:
    WorkflowHost& m_host;                   // not owned
    const WorkflowStepRegistry& m_registry; // not owned
    WorkflowTaskGroup& m_tasks;             // not owned
};

} // namespace veltor
