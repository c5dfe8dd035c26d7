#pragma once

#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

// One user-started tool action of the workspace (a liftover, a conversion),
// bound to the state that held when it started: the operation it belongs to
// (its owner token), the operation model's process cancellation epoch, the
// project revision and the caller's input test. isCurrent() says at any later
// moment whether its result may still be published; a stale run publishes
// nothing, reports nothing and ends its own operation as cancelled.
//
// GUI thread only; held by shared_ptr (WorkspaceModel::beginWorkspaceToolRun
// creates it). Writes no log line and shows no message: its callers do.
class WorkspaceOwnedToolRun : public QObject, public std::enable_shared_from_this<WorkspaceOwnedToolRun> {
public:
    using OperationOutcome = OperationModel::OperationOutcome;
    using ProgressOwner = OperationModel::ProgressOwner;
    using ExecuteDone = std::function<void(Outcome<ProcessRunner::Result>)>;

    // Captures the epoch and the project revision now; the outcome starts as failed.
    WorkspaceOwnedToolRun(WorkspaceModel* workspace, OperationModel* operation, ProgressOwner owner, bool ownsOperation,
                          std::function<bool()> inputIsCurrent);
    ~WorkspaceOwnedToolRun() override;

    // Whether the run still owns what it started with. Cheap; ask after every
    // awaited step and before publishing.
    bool isCurrent() const;
    // Ends the run's own operation with its outcome (cancelled when stale);
    // nothing for a run that joined a workflow's operation, or when the
    // operation was already ended or taken over.
    void finish();
    // Runs one tool command under the run's ownership on a worker thread and
    // hands the runner's result (or failure) to `done` on this thread. A stale
    // run fails at once with CancellationError and starts nothing; a process
    // that reports in after the run went stale is stopped with its group.
    void execute(const QStringList& command, const WorkspaceModel::ToolCommandRunner& runner, ExecuteDone done);

    // Stops the run: its token is cancelled, which stops its tools.
    void cancel() { m_token.cancel(); }
    const CancellationToken& token() const { return m_token; }

    OperationOutcome outcome() const { return m_outcome; }
    // The body sets success once its result is published.
    void setOutcome(OperationOutcome outcome) { m_outcome = outcome; }

    // Moves its own operation to `step` (`label`); nothing for a run that
    // joined a workflow's operation, whose steps are the workflow's.
    void advanceStep(int step, const QString& label);

    bool ownsOperation() const { return m_ownsOperation; }
    const ProgressOwner& owner() const { return m_owner; }
    quint64 epoch() const { return m_epoch; }
    const std::optional<QUuid>& projectRevision() const { return m_projectRevision; }
    OperationModel* operation() const { return m_operation.data(); }

private:
    struct ProcessState;

    QPointer<WorkspaceModel> m_workspace;
    QPointer<OperationModel> m_operation;
    ProgressOwner m_owner;
    bool m_ownsOperation;
    quint64 m_epoch;
    std::optional<QUuid> m_projectRevision;
    std::function<bool()> m_inputIsCurrent;
    OperationOutcome m_outcome = OperationOutcome::failed;
    CancellationToken m_token; // the run's own task: cancelled by the user's cancel
};

} // namespace veltor
