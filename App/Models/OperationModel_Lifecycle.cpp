#include "App/Models/OperationModel.h"

#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace veltor {

VELTOR_LOGGING_CATEGORY(lcOperationLifecycle, "OperationModel")

namespace {

QString newUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isUsableWeights(const QList<double>& weights, int count)
{
    return weights.size() == count && std::all_of(weights.begin(), weights.end(), [](double w) { return w > 0; });
}

// Shortest decimal text that reads back exactly, always with a fraction part.
QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QLatin1String(".0");
    return text;
}

} // namespace

void OperationModel::setActiveOperation(AppSection section, const QString& tag, int totalSteps,
                                        const QString& firstStepLabel, const QList<double>& stepWeights,
                                        const QStringList& stepLabels, const std::optional<QString>& operationTitle)
{
    if (m_diagnosticContext)
        record(QStringLiteral("operation.finished"), {{QStringLiteral("outcome"), QStringLiteral("superseded")}});

    // A workflow run's operations share its run identifier.
    const auto taskCorrelation = DiagnosticCorrelation::current();
    setDiagnosticContext(
        DiagnosticCorrelation{taskCorrelation ? taskCorrelation->runID : newUUIDText(), std::nullopt, newUUIDText()});

    const int count = std::max(totalSteps, 1);
    record(QStringLiteral("operation.started"),
           {{QStringLiteral("section"), toRaw(section)}, {QStringLiteral("totalSteps"), QString::number(count)}});
    setLastCompletion(std::nullopt);

    const QStringList labels = normalizedStepLabels(section, tag, count, firstStepLabel, stepLabels);
    const QDateTime now = QDateTime::currentDateTime();
    ActiveOperation operation;
    operation.section = section;
    operation.tag = tag;
    operation.operationTitle = ActiveOperation::resolvedOperationTitle(
        section, tag, labels.isEmpty() ? firstStepLabel : labels.first(), operationTitle);
    operation.step = 1;
    operation.totalSteps = count;
    operation.stepLabel = firstStepLabel;
    operation.startedAt = now;
    if (isUsableWeights(stepWeights, count))
        operation.stepWeights = stepWeights;
    for (const auto& label : labels)
        operation.stepLabels.append(label.trimmed());

    setActiveOperationValue(operation);
    setProcessing(true);
    setCancelling(false);
    m_currentOperationOutcome = OperationOutcome::success;
    setOperationStartedAt(now);

    m_lastOperationSummary = label(section) + QStringLiteral(" · ") + firstStepLabel;
    emit lastOperationChanged();

    beginSleepAssertion(firstStepLabel.isEmpty() ? QStringLiteral("Veltor operation") : firstStepLabel);
    beginAutomaticTerminationProtection();
}

void OperationModel::startOperation(AppSection section, const QString& tag, int totalSteps,
                                    const QString& firstStepLabel, const QList<double>& stepWeights,
                                    const QStringList& stepLabels, const std::optional<QString>& operationTitle)
{
    setActiveOperation(section, tag, totalSteps, firstStepLabel, stepWeights, stepLabels, operationTitle);
}

bool OperationModel::startOperationIfIdle(AppSection section, const QString& tag, int totalSteps,
                                          const QString& firstStepLabel, const QList<double>& stepWeights,
                                          const QStringList& stepLabels, const std::optional<QString>& operationTitle)
{
    if (m_activeOperation || m_isProcessing)
        return false;
    setActiveOperation(section, tag, totalSteps, firstStepLabel, stepWeights, stepLabels, operationTitle);
    return true;
}

// ---- Steps and progress -------------------------------------------------------------

void OperationModel::advanceStep(int step, const QString& stepLabel)
{
    if (!m_activeOperation)
        return;
    ActiveOperation operation = *m_activeOperation;
    int target = std::clamp(step, 1, operation.totalSteps);
    // A workflow's bar never runs backwards across its steps' operations.
    if (m_workflowProgressPlan || operation.tag.startsWith(QLatin1String("workflow_")))
        target = std::max(target, operation.step);
    if (target != operation.step || stepLabel != operation.stepLabel) {
        record(QStringLiteral("operation.phase"),
               {{QStringLiteral("step"), QString::number(target)},
                {QStringLiteral("totalSteps"), QString::number(operation.totalSteps)}});
        if (target != operation.step)
            operation.stepProgress = 0;
    }
    operation.step = target;
    operation.stepLabel = stepLabel;
    const QString trimmed = stepLabel.trimmed();
    if (!trimmed.isEmpty()) {
        while (operation.stepLabels.size() < operation.step)
            operation.stepLabels.append(QString());
        operation.stepLabels[operation.step - 1] = trimmed;
    }
    const double base = operation.weightedBase(operation.step);
    operation.realProgress = std::max(operation.realProgress, base);
    operation.softProgress = std::max(operation.softProgress, operation.realProgress);
    operation.progress = std::max({operation.progress, operation.realProgress, operation.softProgress});
    setActiveOperationValue(operation);
}

bool OperationModel::ownsProgress(const std::optional<ProgressOwner>& owner) const
{
    return owner && !m_isCancelling && currentProgressOwner() == owner;
}

void OperationModel::advanceStep(int step, const QString& stepLabel, const std::optional<ProgressOwner>& owner)
{
    if (ownsProgress(owner))
        advanceStep(step, stepLabel);
}

void OperationModel::applyProgressCandidate(ActiveOperation& operation, double candidate)
{
    operation.realProgress = std::max(operation.realProgress, candidate);
    operation.progress = std::max(operation.realProgress, operation.softProgress);
    setActiveOperationValue(operation);
}

void OperationModel::updateStepProgress(double fraction)
{
    if (!std::isfinite(fraction) || !m_activeOperation)
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    ActiveOperation operation = *m_activeOperation;
    operation.stepProgress = clamped;
    const double candidate =
        std::min(1.0, operation.weightedBase(operation.step) + clamped * operation.weightedWidth(operation.step));
    applyProgressCandidate(operation, candidate);
}

void OperationModel::updateStepProgress(double fraction, const std::optional<ProgressOwner>& owner)
{
    if (ownsProgress(owner))
        updateStepProgress(fraction);
}

void OperationModel::updateOverallProgress(double fraction)
{
    if (!std::isfinite(fraction) || !m_activeOperation)
        return;
    ActiveOperation operation = *m_activeOperation;
    applyProgressCandidate(operation, std::clamp(fraction, 0.0, 1.0));
}

void OperationModel::updateOverallProgress(double fraction, const std::optional<ProgressOwner>& owner)
{
    if (ownsProgress(owner))
        updateOverallProgress(fraction);
}

void OperationModel::updateStepRangeProgress(int fromStep, int throughStep, double subProgress)
{
    if (!std::isfinite(subProgress) || !m_activeOperation)
        return;
    const double clamped = std::clamp(subProgress, 0.0, 1.0);
    ActiveOperation operation = *m_activeOperation;
    const int first = std::clamp(fromStep, 1, operation.totalSteps);
    const int last = std::clamp(throughStep, first, operation.totalSteps);
    operation.stepProgress = clamped;
    const double low = operation.weightedBase(first);
    const double high = operation.weightedBase(last + 1);
    applyProgressCandidate(operation, std::min(1.0, low + clamped * (high - low)));
}

void OperationModel::updateETAText(const std::optional<QString>& text)
{
    if (!m_activeOperation)
        return;
    std::optional<QString> value;
    if (text && !text->trimmed().isEmpty())
        value = text->trimmed();
    if (m_activeOperation->etaText == value)
        return;
    ActiveOperation operation = *m_activeOperation;
    operation.etaText = value;
    setActiveOperationValue(operation);
}

std::optional<OperationModel::ProgressOwner> OperationModel::currentProgressOwner() const
{
    if (!m_activeOperation)
        return std::nullopt;
    return ProgressOwner{m_activeOperation->tag, m_activeOperation->startedAt};
}

// ---- Marks and finishing ----------------------------------------------------------------

void OperationModel::markOperationCancelled()
{
    if (!m_activeOperation)
        return;
    record(QStringLiteral("operation.cancelRequested"));
    m_currentOperationOutcome = OperationOutcome::cancelled;
    setCancelling(true);
}

void OperationModel::markOperationFailed()
{
    if (m_activeOperation)
        m_currentOperationOutcome = OperationOutcome::failed;
}

OperationModel::OperationOutcome OperationModel::resolvedOperationOutcome() const
{
    if (m_currentOperationOutcome != OperationOutcome::success)
        return m_currentOperationOutcome;
    if (m_lastError && m_lastError())
        return OperationOutcome::failed;
    return OperationOutcome::success;
}

double OperationModel::secondsSinceStart() const
{
    if (!m_operationStartedAt)
        return 0;
    return double(m_operationStartedAt->msecsTo(QDateTime::currentDateTime())) / 1000.0;
}

int OperationModel::operationElapsedSeconds() const
{
    // A clock that moved backwards gives 0, never a negative duration.
    return std::max(0, int(std::trunc(secondsSinceStart())));
}

std::optional<AppSection> OperationModel::processingSection() const
{
    if (!m_activeOperation)
        return std::nullopt;
    return m_activeOperation->section;
}

void OperationModel::finishCurrentOperation(OperationOutcome outcome)
{
    if (m_activeOperation) {
        const ActiveOperation operation = *m_activeOperation;
        const double seconds = secondsSinceStart();
        record(
            QStringLiteral("operation.finished"),
            {{QStringLiteral("outcome"), toRaw(outcome)}, {QStringLiteral("durationSeconds"), secondsText(seconds)}});
        setDiagnosticContext(std::nullopt);
        m_lastOperationSummary = label(operation.section) + QStringLiteral(" · ") + operation.stepLabel;
        m_lastOperationOutcome = outcome;
        if (outcome == OperationOutcome::success)
            setLastCompletion(
                OperationCompletion{QDateTime::currentDateTime(), m_lastOperationSummary, operationElapsedSeconds()});
        recordCalibration(operation, toRaw(outcome));
    }
    m_lastOperationFinishedAt = QDateTime::currentDateTime();
    emit lastOperationChanged();
    setActiveOperationValue(std::nullopt);
    // A reserved workflow keeps the model busy between its steps.
    setProcessing(m_workflowExecutionID.has_value());
    setOperationStartedAt(std::nullopt);
    if (!m_workflowExecutionID) {
        endSleepAssertion();
        endAutomaticTerminationProtection();
    }
}

void OperationModel::finishOperation()
{
    finishCurrentOperation(resolvedOperationOutcome());
}

void OperationModel::finishOperation(const QString& ifTagMatches)
{
    if (m_activeOperation && m_activeOperation->tag == ifTagMatches)
        finishCurrentOperation(resolvedOperationOutcome());
}

void OperationModel::finishOperation(const QString& ifTagMatches, OperationOutcome outcome)
{
    if (m_activeOperation && m_activeOperation->tag == ifTagMatches)
        finishCurrentOperation(outcome);
}

void OperationModel::dismissCompletion()
{
    setLastCompletion(std::nullopt);
}

// ---- Process activity -------------------------------------------------------------------

void OperationModel::beginSleepAssertion(const QString& reason)
{
    if (m_sleepAssertion || m_sleepAssertionFailed || !m_inhibitor)
        return;
    try {
        m_sleepAssertion = m_inhibitor->acquire(QStringLiteral("Veltor: ") + reason);
    } catch (...) {
        // The work goes on without keeping the computer awake; the inhibitor
        // logs why once.
        m_sleepAssertionFailed = true;
        qCDebug(lcOperationLifecycle).noquote() << "no process activity:" << describeError(std::current_exception());
    }
}

void OperationModel::endSleepAssertion()
{
    m_sleepAssertion.reset();
    m_sleepAssertionFailed = false;
}

void OperationModel::beginAutomaticTerminationProtection()
{
    if (!m_automaticTerminationDisabled)
        m_automaticTerminationDisabled = true;
}

void OperationModel::endAutomaticTerminationProtection()
{
    if (m_automaticTerminationDisabled)
        m_automaticTerminationDisabled = false;
}

} // namespace veltor
