#include "Services/Workflow/WorkflowEngine.h"

#include "Models/CalibrationLog.h"
#include "Models/WeightCalibrator.h"
#include "Models/WorkflowPreset.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Async.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Pipeline/PipelineWorkflowInputResolver.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowLogging.h"
#include "Services/Workflow/WorkflowReliability.h"
#include "Services/Workflow/WorkflowRun.h"
#include "Services/Workflow/WorkflowTexts.h"

#include <QMetaObject>

namespace veltor {
namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

WorkflowEngine::WorkflowEngine(WorkflowHost& host) : m_host(host), m_dispatcher(host, m_registry, m_tasks)
{}

WorkflowEngine::~WorkflowEngine()
{
    // Stop every run's tools and background work and wait for them; no
    // completion is delivered afterwards.
    for (const RunPtr& run : std::as_const(m_runs))
        run->token.cancel();
    m_tasks.cancelAndWait();
    // Give back what the runs hold, so the application is not left with a
    // reserved slot, an open operation or a journal that says "running".
    for (const RunPtr& run : std::as_const(m_runs)) {
        run->termination.cancel();
        m_dispatcher.markRemainingSteps(PipelineStepStatus::skipped);
        if (run->reliability.journal)
            finalizeJournal(run->reliability, WorkflowTerminationReason::cancelled, false, run->completedStepIDs,
                            QDateTime::currentDateTimeUtc(), {});
        if (std::optional<PipelineRunState> state = m_host.runState()) {
            state->isRunning = false;
            m_host.setRunState(state);
        }
        m_host.finishRunOperation(run->operationTag, run->preset.id);
        m_host.releaseExecution(run->executionID);
        if (run->ended)
            run->ended->finish();
    }
    m_runs.clear();
}

void WorkflowEngine::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(m_tasks.receiver(), std::move(call), Qt::QueuedConnection);
}

void WorkflowEngine::logLine(const QString& line)
{
    m_host.log(line);
}

void WorkflowEngine::reportError(const QString& message)
{
    m_host.reportError(message);
}

void WorkflowEngine::logSummary(const WorkflowPreset& preset, const QDateTime& startedAt)
{
    const std::optional<PipelineRunState> state = m_host.runState();
    const double duration = startedAt.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    for (const QString& line :
         WorkflowLogging::summaryLines(preset.name, duration, state ? state->steps : QList<PipelineStepRunStatus>{}))
        logLine(line);
}

PipelineRunIdentity WorkflowEngine::runIdentity(const WorkflowPreset& preset) const
{
    const WorkflowInputs inputs = m_host.inputs();
    std::optional<QString> bam;
    if (inputs.alignmentFile)
        bam = inputs.alignmentFile->url.isLocalFile() ? inputs.alignmentFile->url.toLocalFile()
                                                      : inputs.alignmentFile->url.path();
    std::optional<QString> outputFolderName;
    if (inputs.effectiveOutputDirectory)
        outputFolderName = FileQueries::lastComponent(*inputs.effectiveOutputDirectory);
    return PipelineRunIdentity::resolve(inputs.sampleNameOverride, bam, inputs.fastqR1, inputs.snpSearchFile,
                                        outputFolderName.value_or(preset.name));
}

void WorkflowEngine::prepareFASTQInputs(const WorkflowPreset& preset)
{
    const WorkflowInputs inputs = m_host.inputs();
    if (!inputs.hasWorkspace || !inputs.fastqR1)
        return;
    bool aligns = false;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        aligns = aligns || (step.isEnabled && step.type == PipelineStepType::alignFASTQ);
    // A workflow that aligns its own reads must not start from a file that
    // happened to be loaded, unless a step needs an existing alignment.
    if (aligns && !PipelineWorkflowInputResolver::requiredInputs(preset).contains(PipelineWorkflowInput::bam))
        m_host.clearAlignmentFile();
}

bool WorkflowEngine::definitionIsExecutable(const WorkflowPreset& preset)
{
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps) {
        if (step.isEnabled && requiresDedicatedTab(step.type)) {
            const QString message = WorkflowTexts::dedicatedTabStep(step.type);
            logLine(QStringLiteral("❌ ") + message);
            reportError(message);
            return false;
        }
    }
    const QList<PipelinePlausibilityIssue> issues = preset.pipelinePlausibilityIssues();
    if (issues.isEmpty())
        return true;
    const QString message = WorkflowTexts::implausibleWorkflow(issues.first().type, issues.first().hint);
    logLine(QStringLiteral("❌ ") + message);
    reportError(message);
    return false;
}

void WorkflowEngine::run(const WorkflowPreset& preset, std::function<void(WorkflowRunOutcome)> finished)
{
    if (m_host.isBusy())
        return; // another run or operation owns the interface: nothing to say

    auto run = std::make_shared<WorkflowRun>();
    run->preset = preset;
    run->correlation = DiagnosticCorrelation{QUuid::createUuid().toString(QUuid::WithoutBraces), {}, {}};
    run->finished = [correlation = run->correlation, finished](WorkflowRunOutcome outcome) {
        RuntimeDiagnostics::record(QStringLiteral("workflow.finished"), correlation,
                                   {{QStringLiteral("outcome"), toRaw(outcome)}});
        if (finished)
            finished(outcome);
    };
    RuntimeDiagnostics::record(QStringLiteral("workflow.started"), run->correlation,
                               {{QStringLiteral("presetID"), preset.id.toString(QUuid::WithoutBraces)}});
    const auto reject = [run] { run->finished(WorkflowRunOutcome::rejected); };

    if (m_host.isBusy())
        return reject();
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled)
            run->enabledSteps << step;
    if (run->enabledSteps.isEmpty())
        return reject();
    if (!definitionIsExecutable(preset))
        return reject();
    const std::optional<QUuid> execution = m_host.reserveExecution();
    if (!execution)
        return reject();
    run->executionID = *execution;
    m_runs << run;
    // A cancel reaches the run through its own token, whatever its steps
    // register with the operation slot.
    m_host.bindCancellation(run->executionID, run->token);

    prepareFASTQInputs(preset);
    run->identity = runIdentity(preset);

    PipelineRunState state{preset.id, {}, true};
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        state.steps << PipelineStepRunStatus{
            step.id, step.type, step.isEnabled ? PipelineStepStatus::waiting : PipelineStepStatus::skipped};
    m_host.setRunState(state);
    run->startedAt = QDateTime::currentDateTimeUtc();

    QStringList rawTypes;
    QStringList labels;
    for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps)) {
        rawTypes << toRaw(step.type);
        labels << displayNameDE(step.type);
    }
    QList<double> weights = WeightCalibrator::calibratedWeights(rawTypes, 3).value_or(QList<double>{});
    if (weights.isEmpty())
        for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps))
            weights << pipelineCostWeight(step.type);

    const WorkflowInputs inputs = m_host.inputs();
    for (const QString& line : WorkflowLogging::overviewLines(preset.name, inputs, run->enabledSteps))
        logLine(line);
    run->operationTag = QStringLiteral("workflow_") + uuidText(run->executionID);
    run->ended = std::make_shared<QPromise<void>>();
    run->ended->start();
    // A cancel of the operation reaches every step's tools through the run's token.
    m_host.startOperation(
        preset,
        {run->operationTag, preset.name, labels, weights, labels.isEmpty() ? l10n("misc.running") : labels.first()},
        run->token, run->ended->future());

    // Hashing the inputs may read a whole genome: it runs off the engine's thread.
    try {
        const WorkflowReliabilityInputs reliabilityInputs = WorkflowReliability::collect(
            preset, run->identity, run->enabledSteps, run->startedAt, inputs, m_host.threadLimit());
        m_tasks.start(
            run->token,
            [reliabilityInputs](const CancellationToken& token) {
                token.throwIfCancelled();
                return WorkflowReliability::build(reliabilityInputs);
            },
            [this, run](Outcome<PipelineWorkflowReliabilityRuntime> outcome) {
                if (outcome.ok())
                    run->reliability = outcome.value();
                continueWithReliability(run, outcome.error());
            });
    } catch (...) {
        continueWithReliability(run, std::current_exception());
    }
}

void WorkflowEngine::leaveRunEarly(const RunPtr& run, PipelineStepStatus remaining, WorkflowRunOutcome outcome)
{
    m_dispatcher.markRemainingSteps(remaining);
    // A journal already started must not be left saying the run is running.
    if (run->reliability.journal)
        finalizeJournal(run->reliability,
                        outcome == WorkflowRunOutcome::cancelled ? WorkflowTerminationReason::cancelled
                                                                 : WorkflowTerminationReason::failed,
                        false, run->completedStepIDs, QDateTime::currentDateTimeUtc(), {});
    if (std::optional<PipelineRunState> stopped = m_host.runState()) {
        stopped->isRunning = false;
        m_host.setRunState(stopped);
    }
    m_host.finishRunOperation(run->operationTag, run->preset.id);
    completeRun(run, outcome);
}

void WorkflowEngine::continueWithReliability(const RunPtr& run, std::exception_ptr error)
{
    if (error) {
        if (WorkflowStepDispatcher::cancellationRequested(run->token) || isCancellation(error)) {
            run->termination.cancel();
            return leaveRunEarly(run, PipelineStepStatus::skipped, WorkflowRunOutcome::cancelled);
        }
        run->termination.fail();
        const QString message = l10n("pipeline.workflowJournal.startFailed", describeError(error));
        logLine(QStringLiteral("❌ ") + message);
        reportError(message);
        return leaveRunEarly(run, PipelineStepStatus::failed, WorkflowRunOutcome::failed);
    }

    try {
        writeRunManifest(run->preset, run->startedAt, std::nullopt, run->identity, run->reliability,
                         WorkflowTerminationReason::running, {}, std::nullopt);
    } catch (...) {
        run->termination.fail();
        const QString message = WorkflowTexts::manifestNotWritten(describeError(std::current_exception()));
        logLine(QStringLiteral("❌ ") + message);
        reportError(message);
        return leaveRunEarly(run, PipelineStepStatus::failed, WorkflowRunOutcome::failed);
    }

    RuntimeDiagnostics::record(QStringLiteral("workflow.journalLinked"), run->correlation,
                               {{QStringLiteral("journalRunID"), uuidText(run->reliability.runID)}});
    run->resumeContext = run->reliability.resumeContext;
    const WorkflowInputs inputs = m_host.inputs();
    if (inputs.fastqR1)
        run->continuation.availableOutputs.insert(WorkflowStepDataKind::fastq);
    if (inputs.alignmentFile)
        run->continuation.availableOutputs.insert(WorkflowStepDataKind::alignedReads);
    runStep(run);
}

void WorkflowEngine::completeRun(const RunPtr& run, WorkflowRunOutcome outcome)
{
    m_host.releaseExecution(run->executionID);
    if (run->ended) {
        run->ended->finish();
        run->ended.reset();
    }
    m_runs.removeAll(run);
    run->finished(outcome);
}

} // namespace veltor
