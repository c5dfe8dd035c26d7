#include "Services/Workflow/WorkflowStepDispatcher.h"

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "Services/Workflow/WorkflowTaskGroup.h"
#include "Services/Workflow/WorkflowTexts.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace veltor {
namespace {

constexpr qint64 bytesPerGiB = 1'073'741'824;

qint64 fileSize(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return 0;
    const QFileInfo info(*path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

} // namespace

WorkflowStepDispatcher::WorkflowStepDispatcher(WorkflowHost& host, const WorkflowStepRegistry& registry,
                                               WorkflowTaskGroup& tasks)
    : m_host(host), m_registry(registry), m_tasks(tasks)
{}

void WorkflowStepDispatcher::checkCancellation(const CancellationToken& token)
{
    if (cancellationRequested(token))
        throw CancellationError();
}

void WorkflowStepDispatcher::validateStorageReserve() const
{
    const std::optional<StorageReservePreflightResult> result = m_host.storageReservePreflight();
    if (!result || result->status != StorageReservePreflightResult::Status::belowReserve)
        return;
    const qint64 lowestGiB = result->lowestAvailableBytes().value_or(0) / bytesPerGiB;
    const qint64 reserveGiB = result->minimumBytes / bytesPerGiB;
    throw PipelineError(PipelineError::StepFailed{
        l10n("storage.lowSpaceWarningFormat", QString::number(lowestGiB), QString::number(reserveGiB))});
}

std::exception_ptr WorkflowStepDispatcher::postStepCheck(const CancellationToken& token) const
{
    if (cancellationRequested(token))
        return std::make_exception_ptr(CancellationError());
    const std::optional<QString> message = m_host.lastError();
    if (!message)
        return nullptr;
    m_host.setLastError(std::nullopt);
    return std::make_exception_ptr(PipelineError(PipelineError::StepFailed{*message}));
}

void WorkflowStepDispatcher::runOperation(PipelineStepType type, const PipelineRunIdentity& identity,
                                          const CancellationToken& token, PipelineStepCompletion done) const
{
    if (rawView(type).empty()) // not a declared step type (a corrupted value): fail rather than pass
        return done(std::make_exception_ptr(PipelineError(PipelineError::StepFailed{WorkflowTexts::unknownStep()})));
    const std::shared_ptr<const WorkflowStepOperation> operation = m_registry.find(type);
    if (!operation)
        return done(pipelineStepNotAvailable(type));
    // A completion that arrives after the engine is gone reaches nobody.
    QPointer<QObject> alive(m_tasks.receiver());
    const WorkflowStepContext context(identity, m_host, m_tasks,
                                      [this](const CancellationToken& t) { return postStepCheck(t); });
    operation->run(context, token, [alive, done = std::move(done)](std::exception_ptr error) {
        if (alive)
            done(std::move(error));
    });
}

void WorkflowStepDispatcher::dispatch(PipelineStepType type, const PipelineRunIdentity& identity,
                                      const CancellationToken& token, PipelineStepCompletion done) const
{
    try {
        checkCancellation(token);
        validateStorageReserve();
    } catch (...) {
        return done(std::current_exception());
    }
    runOperation(type, identity, token, [this, token, done = std::move(done)](std::exception_ptr error) {
        // A thrown error reaches the step loop unchanged.
        done(error ? error : postStepCheck(token));
    });
}

void WorkflowStepDispatcher::updateStep(const QUuid& id, PipelineStepStatus status,
                                        const std::optional<QDateTime>& startedAt,
                                        const std::optional<QDateTime>& completedAt,
                                        const std::optional<QString>& errorMessage) const
{
    std::optional<PipelineRunState> state = m_host.runState();
    if (!state)
        return;
    const auto step = std::find_if(state->steps.begin(), state->steps.end(),
                                   [&id](const PipelineStepRunStatus& candidate) { return candidate.id == id; });
    if (step == state->steps.end())
        return;
    step->status = status;
    if (startedAt)
        step->startedAt = startedAt;
    if (completedAt)
        step->completedAt = completedAt;
    if (errorMessage)
        step->errorMessage = errorMessage;
    m_host.setRunState(state);
}

void WorkflowStepDispatcher::markRemainingSteps(PipelineStepStatus status) const
{
    std::optional<PipelineRunState> state = m_host.runState();
    if (!state)
        return;
    for (PipelineStepRunStatus& step : state->steps)
        if (step.status == PipelineStepStatus::waiting || step.status == PipelineStepStatus::running)
            step.status = status;
    m_host.setRunState(state);
}

QMap<QString, QString> WorkflowStepDispatcher::calibrationMetrics(PipelineStepType type) const
{
    const WorkflowInputs inputs = m_host.inputs();
    const qint64 total = type == PipelineStepType::alignFASTQ ? fileSize(inputs.fastqR1) + fileSize(inputs.fastqR2)
                                                              : fileSize(inputs.alignmentFilePath());
    if (total < 1)
        return {};
    return {{QStringLiteral("inputBytes"), QString::number(total)}};
}

} // namespace veltor
