#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"

#include "Platform/ChildProcess.h"
#include "Services/Core/Error.h"
#include "Services/Process/MainThreadProcessBinding.h"

namespace veltor {

// Shared between one execute() and its process callback; main thread only.
struct WorkspaceOwnedToolRun::ProcessState {
    std::shared_ptr<ChildProcess> process;
    bool finished = false;
};

WorkspaceOwnedToolRun::WorkspaceOwnedToolRun(WorkspaceModel* workspace, OperationModel* operation, ProgressOwner owner,
                                             bool ownsOperation, std::function<bool()> inputIsCurrent)
    : m_workspace(workspace)
    , m_operation(operation)
    , m_owner(std::move(owner))
    , m_ownsOperation(ownsOperation)
    , m_epoch(operation ? operation->processCancellationEpoch() : 0)
    , m_projectRevision(workspace ? workspace->currentProjectRevision() : std::nullopt)
    , m_inputIsCurrent(std::move(inputIsCurrent))
{}

WorkspaceOwnedToolRun::~WorkspaceOwnedToolRun() = default;

bool WorkspaceOwnedToolRun::isCurrent() const
{
    if (m_token.isCancelled())
        return false;
    const OperationModel* operation = m_operation.data();
    if (!operation || operation->isCancelling())
        return false;
    const WorkspaceModel* workspace = m_workspace.data();
    if (!workspace || workspace->operationModel() != operation)
        return false;
    if (operation->currentProgressOwner() != std::optional<ProgressOwner>(m_owner))
        return false;
    if (operation->processCancellationEpoch() != m_epoch)
        return false;
    if (workspace->currentProjectRevision() != m_projectRevision)
        return false;
    return m_inputIsCurrent ? m_inputIsCurrent() : true;
}

void WorkspaceOwnedToolRun::finish()
{
    if (!m_ownsOperation)
        return; // a workflow's operation is the workflow's to end
    OperationModel* operation = m_operation.data();
    const WorkspaceModel* workspace = m_workspace.data();
    if (!operation || !workspace || workspace->operationModel() != operation
        || operation->currentProgressOwner() != std::optional<ProgressOwner>(m_owner))
        return; // already ended or taken over
    const OperationOutcome outcome = isCurrent() ? m_outcome : OperationOutcome::cancelled;
    operation->finishOperation(m_owner.tag, outcome);
}

void WorkspaceOwnedToolRun::advanceStep(int step, const QString& label)
{
    if (!m_ownsOperation)
        return;
    if (OperationModel* operation = m_operation.data())
        operation->advanceStep(step, label, m_owner);
}

void WorkspaceOwnedToolRun::execute(const QStringList& command, const WorkspaceModel::ToolCommandRunner& runner,
                                    ExecuteDone done)
{
    if (!isCurrent()) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(Outcome<ProcessRunner::Result>::failure(std::make_exception_ptr(CancellationError())));
            },
            Qt::QueuedConnection);
        return;
    }
    auto state = std::make_shared<ProcessState>();
    const std::weak_ptr<WorkspaceOwnedToolRun> weakRun = weak_from_this();
    // Called by the runner on its worker thread; only hops to the main thread.
    ProcessRunner::ProcessRef processRef =
        bindProcessOnMainThread([weakRun, state](const std::shared_ptr<ChildProcess>& process) {
            const std::shared_ptr<WorkspaceOwnedToolRun> run = weakRun.lock();
            if (!run || state->finished || !run->isCurrent())
                return false;
            state->process = process;
            if (OperationModel* operation = run->m_operation.data())
                operation->setActiveProcess(process);
            return true;
        });

    const std::shared_ptr<WorkspaceOwnedToolRun> self = shared_from_this();
    QFuture<void> work = runInBackground(
        this, m_token,
        [command, runner, processRef](const CancellationToken& token) { return runner(command, token, processRef); },
        [self, state, done = std::move(done)](Outcome<ProcessRunner::Result> outcome) mutable {
            state->finished = true;
            if (state->process) {
                if (OperationModel* operation = self->m_operation.data()) {
                    operation->removeActiveProcess(state->process);
                    if (operation->activeProcess() == state->process)
                        operation->setActiveProcess(nullptr);
                }
            }
            done(std::move(outcome));
        });
    if (WorkspaceModel* workspace = m_workspace.data())
        workspace->trackToolWork(m_token, work);
}

} // namespace veltor
