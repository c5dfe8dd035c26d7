#include "App/Models/OperationModel.h"

#include "Models/CalibrationLog.h"
#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"

#include <QPointer>
#include <QTimer>

namespace veltor {

VELTOR_LOGGING_CATEGORY(lcOperationModel, "OperationModel")

OperationModel::OperationModel(QObject* parent)
    : QObject(parent)
    , m_recordEvent([](const QString& event, const std::optional<DiagnosticCorrelation>& context,
                       const QMap<QString, QString>& fields) { RuntimeDiagnostics::record(event, context, fields); })
    , m_recordCalibration([](const QString& category, const QString& type, double seconds, const QString& outcome) {
        CalibrationLog::record(category, type, seconds, {}, outcome);
    })
    , m_inhibitor(SleepInhibitor::system())
{}

OperationModel::~OperationModel()
{
    // Nobody may wait for an answer from a model that is gone.
    const auto asks = m_retryAsks;
    for (const auto& ask : asks)
        finishRetryAsk(ask, false);
    if (m_retryContinuation) {
        auto continuation = std::move(m_retryContinuation);
        m_retryContinuation = nullptr;
        continuation(false);
    }
    m_keepAwake.reset();
    m_sleepAssertion.reset();
}

OperationModel::OperationOutcome OperationModel::terminalOutcome(std::exception_ptr error)
{
    return isCancellation(error) ? OperationOutcome::cancelled : OperationOutcome::failed;
}

void OperationModel::setSleepInhibitor(std::shared_ptr<SleepInhibitor> inhibitor)
{
    m_inhibitor = std::move(inhibitor);
}

void OperationModel::record(const QString& event, const QMap<QString, QString>& fields) const
{
    if (m_recordEvent)
        m_recordEvent(event, m_diagnosticContext, fields);
}

void OperationModel::writeLog(const QString& text, LogLevel level) const
{
    if (m_log)
        m_log(text, level);
    else
        qCInfo(lcOperationModel).noquote() << text;
}

void OperationModel::recordCalibration(const ActiveOperation& operation, const QString& outcome) const
{
    if (!m_recordCalibration)
        return;
    const QString type = operation.tag.isEmpty() ? toRaw(operation.section) : operation.tag;
    m_recordCalibration(QStringLiteral("operation"), type, secondsSinceStart(), outcome);
}

// ---- Plain observed properties ------------------------------------------------

void OperationModel::setCurrentTask(const QString& text)
{
    if (m_currentTask == text)
        return;
    m_currentTask = text;
    emit currentTaskChanged();
}

void OperationModel::setBamTask(const QString& text)
{
    if (m_bamTask == text)
        return;
    m_bamTask = text;
    emit bamTaskChanged();
}

void OperationModel::setVcfProgress(double fraction)
{
    if (m_vcfProgress == fraction)
        return;
    m_vcfProgress = fraction;
    emit vcfProgressChanged();
}

void OperationModel::setPipelineRunState(const std::optional<PipelineRunState>& state)
{
    if (m_pipelineRunState == state)
        return;
    m_pipelineRunState = state;
    // A tracked run state that stops running while a workflow holds the slot
    // stops that workflow: its token is the one place a cancel is asked.
    if (state && !state->isRunning && m_workflowExecutionID && m_workflowCancellation)
        m_workflowCancellation->cancel();
    emit pipelineRunStateChanged();
}

void OperationModel::setProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    emit isProcessingChanged();
}

void OperationModel::setCancelling(bool value)
{
    if (m_isCancelling == value)
        return;
    m_isCancelling = value;
    emit isCancellingChanged();
}

void OperationModel::setOperationStartedAt(const std::optional<QDateTime>& value)
{
    if (m_operationStartedAt == value)
        return;
    m_operationStartedAt = value;
    emit operationStartedAtChanged();
}

void OperationModel::setDiagnosticContext(const std::optional<DiagnosticCorrelation>& value)
{
    if (m_diagnosticContext == value)
        return;
    m_diagnosticContext = value;
    emit diagnosticOperationContextChanged();
}

void OperationModel::setLastCompletion(const std::optional<OperationCompletion>& value)
{
    if (m_lastCompletion == value)
        return;
    m_lastCompletion = value;
    emit lastCompletionChanged();
}

void OperationModel::setActiveOperationValue(const std::optional<ActiveOperation>& operation)
{
    if (m_activeOperation != operation) {
        m_activeOperation = operation;
        emit activeOperationChanged();
    }
    // Between a workflow's steps the bar keeps showing the last one.
    if (m_workflowProgressPlan && operation)
        setWorkflowLastOperation(operation);
}

void OperationModel::setWorkflowProgressPlan(const std::optional<WorkflowProgressPlan>& plan)
{
    m_workflowProgressPlan = plan;
    emit workflowProgressPlanChanged();
}

void OperationModel::setWorkflowLastOperation(const std::optional<ActiveOperation>& operation)
{
    if (m_workflowLastOperation == operation)
        return;
    m_workflowLastOperation = operation;
    emit workflowLastOperationChanged();
}

// ---- Open-folder offers ---------------------------------------------------------

void OperationModel::enqueueOpenFolderOffer(const QUrl& folder)
{
    if (!m_pendingOpenFolderURL) {
        m_pendingOpenFolderURL = folder;
        emit openFolderOfferChanged();
        return;
    }
    if (*m_pendingOpenFolderURL == folder || m_pendingOpenFolderQueue.contains(folder))
        return;
    m_pendingOpenFolderQueue.append(folder);
    emit openFolderOfferChanged();
}

void OperationModel::dismissCurrentOpenFolderOffer()
{
    m_pendingOpenFolderURL.reset();
    emit openFolderOfferChanged();
    if (m_pendingOpenFolderQueue.isEmpty())
        return;
    const QUrl next = m_pendingOpenFolderQueue.takeFirst();
    // The next alert appears one turn of the event loop after this one closed.
    QTimer::singleShot(0, this, [this, next] {
        m_pendingOpenFolderURL = next;
        emit openFolderOfferChanged();
    });
}

void OperationModel::clearOpenFolderOffers()
{
    if (!m_pendingOpenFolderURL && m_pendingOpenFolderQueue.isEmpty())
        return;
    m_pendingOpenFolderURL.reset();
    m_pendingOpenFolderQueue.clear();
    emit openFolderOfferChanged();
}

// ---- Report-operation ownership ---------------------------------------------------

namespace {
const QString reportGenerationTag = QStringLiteral("report_generation");
}

bool OperationModel::ownsReportOperation(const std::optional<QString>& attemptID) const
{
    return attemptID && m_activeOperation && m_activeOperation->tag == reportGenerationTag && m_diagnosticContext
        && m_diagnosticContext->attemptID && *m_diagnosticContext->attemptID == *attemptID && !m_isCancelling;
}

void OperationModel::finishOwnedReportOperation(const std::optional<QString>& attemptID, OperationOutcome outcome)
{
    if (attemptID && m_activeOperation && m_activeOperation->tag == reportGenerationTag && m_diagnosticContext
        && m_diagnosticContext->attemptID && *m_diagnosticContext->attemptID == *attemptID)
        finishOperation(reportGenerationTag, outcome);
}

void OperationModel::adoptReservedReportOperation(const QString& attemptID, const CancellationToken& token) const
{
    token.throwIfCancelled();
    if (!ownsReportOperation(attemptID))
        throw CancellationError();
}

// ---- Cancel confirmation -------------------------------------------------------------

void OperationModel::requestCancelConfirmation(const QString& message, const std::optional<QString>& downloadLabel,
                                               std::function<void()> handler)
{
    m_pendingCancelMessage = message;
    m_pendingCancelDownloadLabel = downloadLabel;
    m_pendingCancelHandler = std::move(handler);
    m_showCancelConfirmation = true;
    emit cancelConfirmationChanged();
}

} // namespace veltor

#include "moc_OperationModel.cpp"
