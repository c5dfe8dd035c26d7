#include "App/Models/OperationModel.h"

#include "Models/WorkflowPreset.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace veltor {

// ---- Workflow progress -------------------------------------------------------------------

void OperationModel::beginWorkflowProgress(const WorkflowPreset& preset, const QList<double>& weights)
{
    auto plan = WorkflowProgressPlan::make(preset, weights);
    if (!plan)
        return;
    setWorkflowProgressPlan(plan);
    beginWorkflowStage(0);
}

void OperationModel::beginWorkflowStage(int stage)
{
    if (!m_workflowProgressPlan || stage < 0 || stage >= m_workflowProgressPlan->types.size())
        return;
    auto plan = *m_workflowProgressPlan;
    plan.stage = stage;
    plan.group = 0;
    setWorkflowProgressPlan(plan);
    beginWorkflowProgressGroup(0);
}

void OperationModel::beginWorkflowProgressGroup(int group)
{
    if (!m_workflowProgressPlan)
        return;
    const PipelineStepType type = m_workflowProgressPlan->types.at(m_workflowProgressPlan->stage);
    const auto groups = progressGroups(type);
    if (group < 0 || group >= groups.size())
        return;
    auto plan = *m_workflowProgressPlan;
    plan.group = group;
    setWorkflowProgressPlan(plan);

    const QStringList labels = groups.at(group);
    QList<double> weights;
    if (const auto groupWeights = progressGroupWeights(type); groupWeights && group < groupWeights->size())
        weights = groupWeights->at(group);
    m_currentOperationOutcome = OperationOutcome::success;

    ActiveOperation placeholder;
    placeholder.section = AppSection::analyze;
    placeholder.tag = workflowOperationTag(plan.presetID);
    placeholder.operationTitle =
        ActiveOperation::resolvedOperationTitle(AppSection::analyze, placeholder.tag, labels.first(), plan.presetName);
    placeholder.step = 1;
    placeholder.totalSteps = int(labels.size());
    placeholder.stepLabel = labels.first();
    placeholder.startedAt = QDateTime::currentDateTime();
    if (weights.size() == labels.size() && std::all_of(weights.begin(), weights.end(), [](double w) { return w > 0; }))
        placeholder.stepWeights = weights;
    for (const auto& label : labels)
        placeholder.stepLabels.append(label.trimmed());
    setActiveOperationValue(placeholder);
    setProcessing(true);
}

std::optional<ActiveOperation> OperationModel::presentedOperation() const
{
    if (!m_workflowProgressPlan || !m_pipelineRunState || !m_pipelineRunState->isRunning)
        return m_activeOperation;
    const auto& operation = m_activeOperation ? m_activeOperation : m_workflowLastOperation;
    if (!operation)
        return std::nullopt;
    return m_workflowProgressPlan->presenting(*operation);
}

// ---- Reservation ------------------------------------------------------------------------------

std::optional<QUuid> OperationModel::reserveWorkflowExecution()
{
    if (m_workflowExecutionID || m_isProcessing || m_activeOperation
        || (m_pipelineRunState && m_pipelineRunState->isRunning))
        return std::nullopt;
    m_workflowExecutionID = QUuid::createUuid();
    return m_workflowExecutionID;
}

void OperationModel::bindWorkflowCancellation(const QUuid& reservation, CancellationToken token)
{
    if (m_workflowExecutionID && *m_workflowExecutionID == reservation)
        m_workflowCancellation = std::move(token);
}

void OperationModel::releaseWorkflowExecution(const QUuid& reservation)
{
    if (!m_workflowExecutionID || *m_workflowExecutionID != reservation)
        return;
    m_workflowExecutionID.reset();
    m_workflowCancellation.reset();
    if (m_workflowProgressPlan)
        setWorkflowProgressPlan(std::nullopt);
    setWorkflowLastOperation(std::nullopt);
    if (m_pipelineRunState && m_pipelineRunState->isRunning) {
        m_pipelineRunState->isRunning = false;
        emit pipelineRunStateChanged();
    }
    setProcessing(m_activeOperation.has_value());
    if (!m_isProcessing) {
        endSleepAssertion();
        endAutomaticTerminationProtection();
    }
}

// ---- Preflight ------------------------------------------------------------------------------------

namespace {
const QString preflightPrefix = QStringLiteral("workflow_preflight_");
}

struct OperationModel::Preflight {
    QString tag;
    CancellationToken token;
    CheckCallback check;
    RunCallback run;
    std::function<void()> completion;
    CancellationToken::Registration callerLink;
    CancellationToken::Registration cancelLink;
    QPromise<void> finished;
    bool runStarted = false;
    bool exited = false;
};

bool OperationModel::isWorkflowPreflightRunning(const QUuid& presetID) const
{
    return m_activeOperation
        && m_activeOperation->tag.startsWith(preflightPrefix + json::uuidText(presetID) + QLatin1Char('_'));
}

void OperationModel::runWorkflowWithPreflight(const QUuid& presetID, const std::optional<QString>& operationTitle,
                                              CheckCallback check, RunCallback run, const CancellationToken& token,
                                              std::function<void()> completion)
{
    auto finishNow = [&completion] {
        if (completion)
            completion();
    };
    if (token.isCancelled() || m_isProcessing || (m_pipelineRunState && m_pipelineRunState->isRunning))
        return finishNow();
    const QString tag =
        preflightPrefix + json::uuidText(presetID) + QLatin1Char('_') + json::uuidText(QUuid::createUuid());
    const QString label = l10n("workflow.guide.check");
    if (m_activeOperation || m_isProcessing)
        return finishNow();

    setActiveOperation(AppSection::start, tag, 1, label, {}, {}, operationTitle);

    auto work = std::make_shared<Preflight>();
    work->tag = tag;
    work->check = std::move(check);
    work->run = std::move(run);
    work->completion = std::move(completion);
    work->finished.start();
    registerCancellableOperationTask(work->token, work->finished.future());
    // The caller's cancel reaches the preflight work too.
    const CancellationToken preflightToken = work->token;
    work->callerLink = token.onCancel([preflightToken] { preflightToken.cancel(); });
    // A cancel while the check still works ends the preflight without waiting
    // for the check's answer, which is then ignored.
    QPointer<OperationModel> guard(this);
    std::weak_ptr<Preflight> weakWork = work;
    work->cancelLink = work->token.onCancel([guard, weakWork] {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, weakWork] {
                const auto work = weakWork.lock();
                if (guard && work && !work->runStarted)
                    guard->exitPreflight(work);
            },
            Qt::QueuedConnection);
    });
    runPreflightWork(work);
}

void OperationModel::runPreflightWork(const std::shared_ptr<Preflight>& work)
{
    if (work->token.isCancelled() || m_isCancelling)
        return exitPreflight(work);
    QPointer<OperationModel> guard(this);
    auto answered = std::make_shared<bool>(false);
    work->check([guard, work, answered](bool passed) {
        if (*answered)
            return;
        *answered = true;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, work, passed] {
                if (!guard)
                    return;
                OperationModel& model = *guard;
                if (work->exited)
                    return;
                if (work->token.isCancelled() || model.m_isCancelling || !model.m_activeOperation
                    || model.m_activeOperation->tag != work->tag)
                    return model.exitPreflight(work);
                model.finishOperation(work->tag, passed ? OperationOutcome::success : OperationOutcome::failed);
                // The preflight leaves no completion notice behind.
                model.setLastCompletion(std::nullopt);
                if (!passed || !work->run)
                    return model.exitPreflight(work);
                work->runStarted = true;
                auto ran = std::make_shared<bool>(false);
                work->run([guard, work, ran] {
                    if (*ran)
                        return;
                    *ran = true;
                    QMetaObject::invokeMethod(
                        guard.data(),
                        [guard, work] {
                            if (guard)
                                guard->exitPreflight(work);
                        },
                        Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    });
}

void OperationModel::exitPreflight(const std::shared_ptr<Preflight>& work)
{
    if (work->exited)
        return;
    work->exited = true;
    finishOperation(work->tag, OperationOutcome::cancelled);
    work->callerLink.reset();
    work->cancelLink.reset();
    work->finished.finish();
    if (work->completion)
        work->completion();
}

void OperationModel::runWorkflowAfterOverride(const QUuid& presetID, const QString& operationTitle, bool shouldRun,
                                              std::function<void()> apply, RunCallback run,
                                              const CancellationToken& token, std::function<void()> completion)
{
    if (token.isCancelled() || m_isProcessing || m_activeOperation
        || (m_pipelineRunState && m_pipelineRunState->isRunning)) {
        if (completion)
            completion();
        return;
    }
    if (!shouldRun) {
        if (apply)
            apply();
        if (completion)
            completion();
        return;
    }
    runWorkflowWithPreflight(
        presetID, operationTitle, [](std::function<void(bool)> answer) { answer(true); },
        [apply = std::move(apply), run = std::move(run)](std::function<void()> done) {
            if (apply)
                apply();
            if (run)
                run(std::move(done));
            else
                done();
        },
        token, std::move(completion));
}

} // namespace veltor
