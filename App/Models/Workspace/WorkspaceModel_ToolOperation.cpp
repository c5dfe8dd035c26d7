#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"

#include <QPromise>

namespace veltor {

ProcessRunner::Result WorkspaceModel::runWorkspaceToolCommand(const QStringList& command,
                                                              const CancellationToken& token,
                                                              const ProcessRunner::ProcessRef& processRef)
{
    ProcessRunner::Options options;
    options.processRef = processRef;
    options.acceptedExitCodes = {0};
    return ProcessRunner::run(command, token, options);
}

std::shared_ptr<WorkspaceOwnedToolRun> WorkspaceModel::beginWorkspaceToolRun(const ToolOperationRequest& request,
                                                                             std::function<bool()> inputIsCurrent)
{
    OperationModel* operation = m_operation.data();
    if (!operation)
        return nullptr;
    bool ownsOperation = false;
    if (operation->pipelineRunState() && operation->pipelineRunState()->isRunning) {
        // Part of a running workflow: join its operation, never end it.
        if (operation->isCancelling())
            return nullptr;
    } else {
        if (operation->isProcessing() || operation->activeOperation())
            return nullptr; // busy: a second start returns without a message
        operation->setActiveOperation(request.section, request.tag, request.totalSteps, request.firstStepLabel,
                                      request.stepWeights, request.stepLabels, request.operationTitle);
        ownsOperation = true;
    }
    const std::optional<OperationModel::ProgressOwner> owner = operation->currentProgressOwner();
    if (!owner)
        return nullptr;
    return std::make_shared<WorkspaceOwnedToolRun>(this, operation, *owner, ownsOperation, std::move(inputIsCurrent));
}

QFuture<void> WorkspaceModel::performWorkspaceToolRun(const std::shared_ptr<WorkspaceOwnedToolRun>& run,
                                                      ToolRunBody body, std::function<void()> completion)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    if (!run) {
        promise->finish();
        if (completion)
            completion();
        return finished;
    }
    if (run->ownsOperation()) {
        if (OperationModel* operation = run->operation())
            operation->registerCancellableOperationTask(run->token(), finished);
    }
    QMetaObject::invokeMethod(
        run.get(),
        [run, body = std::move(body), completion = std::move(completion), promise]() mutable {
            auto ended = std::make_shared<bool>(false);
            auto end = [run, completion, promise, ended] {
                if (*ended)
                    return;
                *ended = true;
                run->finish();
                promise->finish();
                if (completion)
                    completion();
            };
            if (body && run->isCurrent())
                body(end);
            else
                end();
        },
        Qt::QueuedConnection);
    return finished;
}

void WorkspaceModel::trackToolWork(const CancellationToken& token, const QFuture<void>& work)
{
    m_toolWork.removeIf([](const ToolWork& tracked) { return tracked.future.isFinished(); });
    m_toolWork.append(ToolWork{token, work});
}

} // namespace veltor
