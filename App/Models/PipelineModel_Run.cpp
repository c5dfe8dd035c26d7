#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/WorkflowFailureContinuation.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Models/CalibrationLog.h"
#include "Models/VeltorError.h"
#include "Models/WeightCalibrator.h"
#include "Models/WorkflowPreset.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Async.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Pipeline/PipelineRunArtifactCollector.h"
#include "Services/Pipeline/WorkflowCompletionPublication.h"
#include "Services/Pipeline/WorkflowOutputCleanupPolicy.h"
#include "Services/Pipeline/WorkflowTerminationState.h"
#include "Services/Pipeline/PipelineWorkflowInputResolver.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QPointer>

#include <typeinfo>

namespace veltor {
namespace {

const QString dependencySkipText = QStringLiteral(
    "Voraussetzung aus einem fehlgeschlagenen Workflow-Abschnitt fehlt. Abschnitt ausgelassen.");

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

double secondsSince(const QDateTime& start)
{
    return double(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

bool isReportStep(PipelineStepType type)
{
    switch (type) {
    case PipelineStepType::hlaReport:
    case PipelineStepType::medicalReport:
    case PipelineStepType::pharmacogeneticsReport:
    case PipelineStepType::diseaseAssociationReport:
    case PipelineStepType::polygenicScoresReport:
    case PipelineStepType::technicalAuditReport:
        return true;
    default:
        return false;
    }
}

// The dynamic type of what a step threw, for the "step.error" event.
QString thrownTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Ends the operation a run opened: under the run's own tag, or under the
// progress placeholder's tag once the workflow's progress plan has replaced it.
// An operation someone else opened meanwhile is left alone.
void finishRunOperation(OperationModel& operation, const QString& runTag, const QUuid& presetID)
{
    const std::optional<ActiveOperation>& active = operation.activeOperation();
    if (active && (active->tag == runTag || active->tag == workflowOperationTag(presetID)))
        operation.finishOperation(active->tag);
}

// "<caseName>(<description>)": the error value as the activity log shows it.
QString defaultErrorText(const PipelineError& error)
{
    return QString::fromLatin1(error.caseName()) + QLatin1Char('(') + error.errorDescription() + QLatin1Char(')');
}

} // namespace

// The working state of one run, shared by the asynchronous steps of its loop.
struct PipelineModel::WorkflowRun {
    WorkflowPreset preset;
    std::function<void(const QString&)> finished;
    QUuid executionID;
    PipelineRunIdentity identity;
    QDateTime startedAt;
    QList<WorkflowPipelineStepDefinition> enabledSteps;
    QString operationTag;
    WorkflowTerminationState termination;
    PipelineWorkflowReliabilityRuntime reliability;
    DiagnosticCorrelation correlation;
    PipelineResumeContext resumeContext;
    QSet<QUuid> completedStepIDs;
    WorkflowFailureContinuation continuation;
    bool replay = true;
    int index = 0;
    QDateTime stepStartedAt;
    DiagnosticCorrelation stepCorrelation;
    QString stepOutcome;
    CancellationToken token;
    std::shared_ptr<QPromise<void>> ended;

    int total() const { return int(enabledSteps.size()); }
    const WorkflowPipelineStepDefinition& step() const { return enabledSteps.at(index); }
    QString position() const { return QStringLiteral("%1/%2").arg(index + 1).arg(total()); }
};

void PipelineModel::setStepOperationOverrideForTesting(PipelineStepType type, StepOperationOverride operation)
{
    if (operation)
        m_stepOperationOverrides[type] = std::move(operation);
    else
        m_stepOperationOverrides.erase(type);
}

void PipelineModel::reportWorkflowError(const QString& message)
{
    if (m_operation)
        m_operation->markOperationFailed();
    if (AppModel* app = m_appModel.data()) {
        app->setLastError(message);
        app->setPendingErrorAlert(message);
    }
}

PipelineRunIdentity PipelineModel::workflowRunIdentity(const WorkflowPreset& preset) const
{
    const WorkspaceModel* workspace = m_workspace.data();
    std::optional<QString> override;
    std::optional<QString> bam;
    std::optional<QString> outputFolderName;
    if (workspace) {
        override = workspace->sampleNameOverride();
        if (const std::optional<BAMFile>& file = workspace->bamFile())
            bam = file->url.isLocalFile() ? file->url.toLocalFile() : file->url.path();
        if (const std::optional<QString> output = workspace->effectiveOutputDir())
            outputFolderName = FileQueries::lastComponent(*output);
    }
    const std::optional<QString> fastqR1 = m_alignment ? m_alignment->fastqR1() : std::nullopt;
    const std::optional<QString> snp = m_appState ? m_appState->snpSearchFile() : std::nullopt;
    return PipelineRunIdentity::resolve(override, bam, fastqR1, snp, outputFolderName.value_or(preset.name));
}

void PipelineModel::prepareFASTQWorkflowInputs(const WorkflowPreset& preset)
{
    WorkspaceModel* workspace = m_workspace.data();
    const AlignmentModel* alignment = m_alignment.data();
    if (!workspace || !alignment || !alignment->fastqR1())
        return;
    bool aligns = false;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        aligns = aligns || (step.isEnabled && step.type == PipelineStepType::alignFASTQ);
    // A workflow that aligns its own reads must not start from a file that
    // happened to be loaded, unless a step needs an existing alignment.
    if (aligns && !PipelineWorkflowInputResolver::requiredInputs(preset).contains(PipelineWorkflowInput::bam))
        workspace->clearBAMFile();
}

bool PipelineModel::workflowDefinitionIsExecutable(const WorkflowPreset& preset)
{
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps) {
        if (step.isEnabled && requiresDedicatedTab(step.type)) {
            const QString message = QStringLiteral("Schritt %1 benötigt einen eigenen Tab und ist im Workflow nicht "
                                                   "ausführbar.")
                                        .arg(displayNameDE(step.type));
            logInfo(QStringLiteral("❌ ") + message);
            reportWorkflowError(message);
            return false;
        }
    }
    const QList<PipelinePlausibilityIssue> issues = preset.pipelinePlausibilityIssues();
    if (issues.isEmpty())
        return true;
    const QString message = QStringLiteral("Workflow nicht plausibel. Schritt %1: %2. Bitte Schrittreihenfolge prüfen.")
                                .arg(displayNameDE(issues.first().type), issues.first().hint);
    logInfo(QStringLiteral("❌ ") + message);
    reportWorkflowError(message);
    return false;
}

void PipelineModel::runPipeline(const WorkflowPreset& preset, std::function<void(const QString&)> finished)
{
    OperationModel* operation = m_operation.data();
    const auto busy = [operation] {
        return operation
               && (operation->isProcessing()
                   || (operation->pipelineRunState() && operation->pipelineRunState()->isRunning));
    };
    if (busy())
        return; // another run or operation owns the interface: nothing to say

    auto run = std::make_shared<WorkflowRun>();
    run->preset = preset;
    run->correlation = DiagnosticCorrelation{QUuid::createUuid().toString(QUuid::WithoutBraces), {}, {}};
    run->finished = [correlation = run->correlation, finished](const QString& outcome) {
        RuntimeDiagnostics::record(QStringLiteral("workflow.finished"), correlation,
                                   {{QStringLiteral("outcome"), outcome}});
        if (finished)
            finished(outcome);
    };
    RuntimeDiagnostics::record(QStringLiteral("workflow.started"), run->correlation,
                               {{QStringLiteral("presetID"), preset.id.toString(QUuid::WithoutBraces)}});
    const auto reject = [run] { run->finished(QStringLiteral("rejected")); };

    if (busy())
        return reject();
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled)
            run->enabledSteps << step;
    if (run->enabledSteps.isEmpty())
        return reject();
    if (!workflowDefinitionIsExecutable(preset))
        return reject();
    if (!operation)
        return reject();
    const std::optional<QUuid> execution = operation->reserveWorkflowExecution();
    if (!execution)
        return reject();
    run->executionID = *execution;
    // A cancel reaches the run through its own token, whatever its steps
    // register with the operation model.
    operation->bindWorkflowCancellation(run->executionID, run->token);

    prepareFASTQWorkflowInputs(preset);

    run->identity = workflowRunIdentity(preset);

    PipelineRunState state{preset.id, {}, true};
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        state.steps << PipelineStepRunStatus{step.id, step.type,
                                             step.isEnabled ? PipelineStepStatus::waiting : PipelineStepStatus::skipped};
    operation->setPipelineRunState(state);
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

    logPipelineOverview(preset, run->enabledSteps);
    run->operationTag = QStringLiteral("workflow_") + uuidText(run->executionID);
    operation->startOperation(AppSection::analyze, run->operationTag, run->total(),
                              labels.isEmpty() ? l10n("misc.running") : labels.first(), weights, labels,
                              preset.name);
    operation->beginWorkflowProgress(preset, weights);

    // A cancel of the operation reaches every step's tools through this token.
    run->ended = std::make_shared<QPromise<void>>();
    run->ended->start();
    operation->registerCancellableOperationTask(run->token, run->ended->future());

    // Hashing the inputs may read a whole genome: it runs off the interface thread.
    try {
        const WorkflowReliabilityInputs inputs =
            collectWorkflowReliabilityInputs(preset, run->identity, run->enabledSteps, run->startedAt);
        QPointer<PipelineModel> self(this);
        runInBackground(
            this, run->token,
            [inputs](const CancellationToken& token) {
                token.throwIfCancelled();
                return buildWorkflowReliability(inputs);
            },
            [self, run](Outcome<PipelineWorkflowReliabilityRuntime> outcome) {
                if (!self)
                    return;
                if (outcome.ok())
                    run->reliability = outcome.value();
                self->continueWithReliability(run, outcome.error());
            });
    } catch (...) {
        continueWithReliability(run, std::current_exception());
    }
}

void PipelineModel::leavePipelineRunEarly(const std::shared_ptr<WorkflowRun>& run, PipelineStepStatus remaining,
                                          const QString& outcome)
{
    markRemainingPipelineSteps(remaining);
    // A journal already started must not be left saying the run is running.
    if (run->reliability.journal)
        finalizeWorkflowJournal(run->reliability,
                                outcome == u"cancelled" ? WorkflowTerminationReason::cancelled
                                                        : WorkflowTerminationReason::failed,
                                false, run->completedStepIDs, QDateTime::currentDateTimeUtc(), {});
    if (OperationModel* op = m_operation.data()) {
        if (op->pipelineRunState()) {
            PipelineRunState stopped = *op->pipelineRunState();
            stopped.isRunning = false;
            op->setPipelineRunState(stopped);
        }
        finishRunOperation(*op, run->operationTag, run->preset.id);
    }
    completePipelineRun(run, outcome);
}

void PipelineModel::continueWithReliability(const std::shared_ptr<WorkflowRun>& run, std::exception_ptr error)
{
    if (error) {
        if (workflowCancellationRequested(run->token) || PipelineError::from(error).caseName() == "cancelled") {
            run->termination.cancel();
            return leavePipelineRunEarly(run, PipelineStepStatus::skipped, QStringLiteral("cancelled"));
        }
        run->termination.fail();
        const QString message = l10n("pipeline.workflowJournal.startFailed", describeError(error));
        logInfo(QStringLiteral("❌ ") + message);
        reportWorkflowError(message);
        return leavePipelineRunEarly(run, PipelineStepStatus::failed, QStringLiteral("failed"));
    }

    try {
        writePipelineRunManifest(run->preset, run->startedAt, std::nullopt, run->identity, run->reliability,
                                 WorkflowTerminationReason::running, {}, std::nullopt);
    } catch (...) {
        run->termination.fail();
        const QString message =
            QStringLiteral("Pipeline-Manifest konnte nicht geschrieben werden: ") + describeError(std::current_exception());
        logInfo(QStringLiteral("❌ ") + message);
        reportWorkflowError(message);
        return leavePipelineRunEarly(run, PipelineStepStatus::failed, QStringLiteral("failed"));
    }

    RuntimeDiagnostics::record(QStringLiteral("workflow.journalLinked"), run->correlation,
                               {{QStringLiteral("journalRunID"), uuidText(run->reliability.runID)}});
    run->resumeContext = run->reliability.resumeContext;
    if (m_alignment && m_alignment->fastqR1())
        run->continuation.availableOutputs.insert(WorkflowStepDataKind::fastq);
    if (const WorkspaceModel* workspace = m_workspace.data(); workspace && workspace->bamFile())
        run->continuation.availableOutputs.insert(WorkflowStepDataKind::alignedReads);
    runPipelineStep(run);
}

void PipelineModel::runPipelineStep(const std::shared_ptr<WorkflowRun>& run)
{
    OperationModel* operation = m_operation.data();
    const auto journal = [run](PipelineRunJournalStepStatus status, const std::optional<QString>& error) {
        try {
            run->reliability.journal->transition(run->step().id, status, QDateTime::currentDateTimeUtc(), error);
        } catch (...) {
            // A journal that cannot be written never changes a step's outcome.
        }
    };

    for (; run->index < run->total(); ++run->index) {
        const WorkflowPipelineStepDefinition& step = run->step();
        const QString name = displayNameDE(step.type);

        if (workflowCancellationRequested(run->token)) {
            run->termination.cancel();
            logInfo(QStringLiteral("⏹ Workflow abgebrochen vor Schritt %1: %2").arg(run->position(), name));
            markRemainingPipelineSteps(PipelineStepStatus::skipped);
            return endPipelineRun(run);
        }
        if (operation)
            operation->beginWorkflowStage(run->index);

        const DiagnosticCorrelation stepContext{run->correlation.runID, step.id.toString(QUuid::WithoutBraces), {}};
        if (run->continuation.mustSkip(step.type)) {
            RuntimeDiagnostics::record(QStringLiteral("step.skipped"), stepContext,
                                       {{QStringLiteral("reason"), QStringLiteral("dependencyFailed")},
                                        {QStringLiteral("type"), toRaw(step.type)}});
            run->continuation.recordFailure(step.type);
            updatePipelineStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc(),
                               dependencySkipText);
            journal(PipelineRunJournalStepStatus::skipped, dependencySkipText);
            logInfo(QStringLiteral("⏭ ") + name + QStringLiteral(": ") + dependencySkipText);
            run->replay = false;
            continue;
        }

        if (run->replay) {
            const std::optional<PipelineCachedStep> cached =
                PipelineResumeDescriptors::cachedStep(step.type, run->resumeContext);
            if (cached) {
                // Validating the recorded outputs reads them whole: off the interface thread.
                QPointer<PipelineModel> self(this);
                runInBackground(
                    this, run->token,
                    [gate = run->reliability.resumeGate, cached](const CancellationToken& token) {
                        CachedStepCheck check{gate->decision(*cached, token), std::nullopt};
                        for (const PipelineArtifact& output : cached->outputs)
                            if (output.kind == PipelineArtifactKind::bam) {
                                check.bamFingerprint = PipelineFileFingerprint::capture(output.path, token);
                                break;
                            }
                        return check;
                    },
                    [self, run, cached](Outcome<CachedStepCheck> outcome) {
                        if (!self)
                            return;
                        self->applyCacheDecision(run, *cached, outcome.ok() ? std::optional(outcome.value())
                                                                            : std::nullopt);
                    });
                return;
            }
            run->replay = false;
        }
        return startPipelineStep(run);
    }
    endPipelineRun(run);
}

void PipelineModel::applyCacheDecision(const std::shared_ptr<WorkflowRun>& run, const PipelineCachedStep& cached,
                                       const std::optional<CachedStepCheck>& check)
{
    const WorkflowPipelineStepDefinition step = run->step();
    if (workflowCancellationRequested(run->token)) {
        run->termination.cancel();
        markRemainingPipelineSteps(PipelineStepStatus::skipped);
        return endPipelineRun(run);
    }
    if (!check || !std::holds_alternative<PipelineStepCacheDecisionCases::Hit>(check->decision)) {
        run->replay = false;
        return startPipelineStep(run);
    }
    const DiagnosticCorrelation stepContext{run->correlation.runID, step.id.toString(QUuid::WithoutBraces), {}};
    RuntimeDiagnostics::record(QStringLiteral("step.cached"), stepContext, {{QStringLiteral("type"), toRaw(step.type)}});
    const PipelineResumeSkipTransition transition =
        run->resumeContext.transitionAfterSkipping(step.type, cached, check->bamFingerprint);
    // The cached alignment becomes the loaded one, so later steps read it.
    if (WorkspaceModel* workspace = m_workspace.data(); workspace && transition.bamURLToAdopt)
        workspace->setBamFile(BAMFile(QUrl::fromLocalFile(*transition.bamURLToAdopt), false));
    run->resumeContext = transition.context;
    run->completedStepIDs.insert(step.id);
    run->continuation.recordSuccess(step.type);
    try {
        run->reliability.journal->transition(step.id, PipelineRunJournalStepStatus::cached,
                                             QDateTime::currentDateTimeUtc());
    } catch (...) {
        // A journal that cannot be written never changes a step's outcome.
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    updatePipelineStep(step.id, PipelineStepStatus::completed, now, now);
    if (OperationModel* operation = m_operation.data())
        operation->updateStepProgress(1.0);
    logInfo(QStringLiteral("⏭ Schritt uebersprungen (Resume) · ") + displayNameDE(step.type));
    ++run->index;
    runPipelineStep(run);
}

void PipelineModel::startPipelineStep(const std::shared_ptr<WorkflowRun>& run)
{
    OperationModel* operation = m_operation.data();
    const WorkflowPipelineStepDefinition step = run->step();
    const QString name = displayNameDE(step.type);
    const auto journal = [run, &step](PipelineRunJournalStepStatus status, const std::optional<QString>& error) {
        try {
            run->reliability.journal->transition(step.id, status, QDateTime::currentDateTimeUtc(), error);
        } catch (...) {
            // A journal that cannot be written never changes a step's outcome.
        }
    };
    // Start of the step.
    updatePipelineStep(step.id, PipelineStepStatus::running, QDateTime::currentDateTimeUtc());
    journal(PipelineRunJournalStepStatus::running, std::nullopt);
    if (operation)
        operation->setCurrentTask(name);
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    logInfo(QString());
    logInfo(QStringLiteral("▶ Workflow-Abschnitt %1: %2 gestartet").arg(run->position(), name));
    run->stepStartedAt = QDateTime::currentDateTimeUtc();
    run->stepCorrelation = DiagnosticCorrelation{run->correlation.runID, step.id.toString(QUuid::WithoutBraces),
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces)};
    RuntimeDiagnostics::record(QStringLiteral("step.started"), run->stepCorrelation,
                               {{QStringLiteral("type"), toRaw(step.type)},
                                {QStringLiteral("index"), QString::number(run->index + 1)},
                                {QStringLiteral("total"), QString::number(run->total())}});
    run->stepOutcome = QStringLiteral("cancelled");

    try {
        checkWorkflowCancellation(run->token);
    } catch (...) {
        return finishPipelineStep(run, std::current_exception());
    }
    // The step's completion may come at once or later; either way the loop
    // continues from the event loop, so a long workflow never deepens the stack.
    QPointer<PipelineModel> self(this);
    const DiagnosticCorrelation::Scope scope(run->stepCorrelation);
    dispatchPipelineStep(step.type, run->identity, run->token, [self, run](std::exception_ptr error) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, run, error] { self->finishPipelineStep(run, error); }, Qt::QueuedConnection);
    });
}

void PipelineModel::finishPipelineStep(const std::shared_ptr<WorkflowRun>& run, std::exception_ptr error)
{
    const WorkflowPipelineStepDefinition step = run->step();
    const QString name = displayNameDE(step.type);
    const auto journal = [run, &step](PipelineRunJournalStepStatus status, const std::optional<QString>& text) {
        try {
            run->reliability.journal->transition(step.id, status, QDateTime::currentDateTimeUtc(), text);
        } catch (...) {
            // A journal that cannot be written never changes a step's outcome.
        }
    };
    const auto calibrate = [this, run, &step](const QString& outcome) {
        CalibrationLog::record(QStringLiteral("workflow-step"), toRaw(step.type), secondsSince(run->stepStartedAt),
                               calibrationMetrics(step.type), outcome);
    };
    const auto finishedEvent = [run, &step] {
        RuntimeDiagnostics::record(QStringLiteral("step.finished"), run->stepCorrelation,
                                   {{QStringLiteral("type"), toRaw(step.type)},
                                    {QStringLiteral("outcome"), run->stepOutcome},
                                    {QStringLiteral("durationSeconds"),
                                     QString::number(secondsSince(run->stepStartedAt))}});
    };
    const auto errorEvent = [run](const std::exception_ptr& thrown) {
        RuntimeDiagnostics::record(QStringLiteral("step.error"), run->stepCorrelation,
                                   {{QStringLiteral("errorType"), thrownTypeName(thrown)}});
    };
    const auto stopLoop = [this, run] {
        markRemainingPipelineSteps(PipelineStepStatus::skipped);
        endPipelineRun(run);
    };

    if (error) {
        const PipelineError converted = PipelineError::from(error);
        if (converted.caseName() == "cancelled") {
            run->termination.cancel();
            errorEvent(error);
            updatePipelineStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc(),
                               converted.errorDescription());
            journal(PipelineRunJournalStepStatus::cancelled, converted.errorDescription());
            calibrate(QStringLiteral("cancelled"));
            logInfo(QStringLiteral("⏹ Workflow-Abschnitt abgebrochen: ") + name);
            finishedEvent();
            return stopLoop();
        }
        run->continuation.recordFailure(step.type);
        run->stepOutcome = QStringLiteral("failed");
        errorEvent(error);
        updatePipelineStep(step.id, PipelineStepStatus::failed, std::nullopt, QDateTime::currentDateTimeUtc(),
                           converted.errorDescription());
        journal(PipelineRunJournalStepStatus::failed, converted.errorDescription());
        calibrate(QStringLiteral("failed"));
        logInfo(QStringLiteral("❌ Workflow-Abschnitt fehlgeschlagen: ") + name + QStringLiteral(" · ")
                + defaultErrorText(converted));
        reportWorkflowError(converted.userFacingWorkflowMessage());
        // The alert stays queued; the section's own error is reset so later steps start clean.
        if (AppModel* app = m_appModel.data())
            app->setLastError(std::nullopt);
        logInfo(QStringLiteral("⏭ Fehlerhafter Abschnitt ausgelassen. Unabhängige Workflow-Abschnitte werden "
                               "fortgesetzt."));
        finishedEvent();
    } else if (workflowCancellationRequested(run->token)) {
        run->termination.cancel();
        updatePipelineStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc());
        journal(PipelineRunJournalStepStatus::cancelled, std::nullopt);
        logInfo(QStringLiteral("⏭ Workflow-Abschnitt %1: %2 übersprungen").arg(run->position(), name));
        calibrate(QStringLiteral("cancelled"));
        finishedEvent();
        return stopLoop();
    } else {
        std::optional<QString> bam;
        if (const WorkspaceModel* workspace = m_workspace.data();
            workspace && workspace->bamFile() && workspace->bamFile()->url.isLocalFile())
            bam = workspace->bamFile()->url.toLocalFile();
        run->stepOutcome = QStringLiteral("success");
        run->completedStepIDs.insert(step.id);
        run->continuation.recordSuccess(step.type);
        updatePipelineStep(step.id, PipelineStepStatus::completed, std::nullopt, QDateTime::currentDateTimeUtc());
        journal(PipelineRunJournalStepStatus::completed, std::nullopt);
        // Recording the checkpoint waits for the inputs' digests and hashes the
        // outputs: off the interface thread, the loop continues when it is done.
        // Not stopped by a cancel: the step has finished, and its record is
        // what lets the next run skip it.
        QPointer<PipelineModel> self(this);
        runInBackground(
            this, CancellationToken::none(),
            [context = run->resumeContext, gate = run->reliability.resumeGate,
             deferred = run->reliability.deferredInputHash, type = step.type, bam](const CancellationToken& token) {
                // Only a fresh alignment changes what later steps read.
                std::optional<PipelineFileFingerprint> bamFingerprint;
                if (type == PipelineStepType::alignFASTQ && bam)
                    bamFingerprint = PipelineFileFingerprint::capture(*bam, token);
                const PipelineResumeContext prepared = context.recordingSuccessfulStep(type, bam, bamFingerprint)
                                                           .preparedForCheckpoint(type, deferred, token);
                if (const std::optional<PipelineCachedStep> cached = PipelineResumeDescriptors::cachedStep(type, prepared)) {
                    try {
                        gate->markCompleted(*cached, QDateTime::currentDateTimeUtc());
                    } catch (...) {
                        // An unwritten checkpoint only means the step runs again next time.
                    }
                }
                return prepared;
            },
            [self, run, step, name, bam](Outcome<PipelineResumeContext> outcome) {
                if (!self)
                    return;
                run->resumeContext = outcome.ok()
                                         ? outcome.value()
                                         : run->resumeContext.recordingSuccessfulStep(step.type, bam, std::nullopt);
                CalibrationLog::record(QStringLiteral("workflow-step"), toRaw(step.type),
                                       secondsSince(run->stepStartedAt), self->calibrationMetrics(step.type),
                                       QStringLiteral("success"));
                self->logInfo(QStringLiteral("✅ Workflow-Abschnitt %1: %2 abgeschlossen (%3)")
                                  .arg(run->position(), name, formatDuration(secondsSince(run->stepStartedAt))));
                RuntimeDiagnostics::record(QStringLiteral("step.finished"), run->stepCorrelation,
                                           {{QStringLiteral("type"), toRaw(step.type)},
                                            {QStringLiteral("outcome"), run->stepOutcome},
                                            {QStringLiteral("durationSeconds"),
                                             QString::number(secondsSince(run->stepStartedAt))}});
                ++run->index;
                self->runPipelineStep(run);
            });
        return;
    }
    ++run->index;
    runPipelineStep(run);
}

void PipelineModel::endPipelineRun(const std::shared_ptr<WorkflowRun>& run)
{
    const QDateTime finishedAt = QDateTime::currentDateTimeUtc();
    QPointer<PipelineModel> self(this);
    writeWorkflowCondaSnapshot(
        run->identity.sampleID,
        [self, run, finishedAt](std::optional<QString> condaSnapshot) {
            if (!self)
                return;
            QList<PipelineStepType> completedTypes;
            for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps))
                if (run->completedStepIDs.contains(step.id))
                    completedTypes << step.type;
            // Hashing and checking the outputs reads them whole: off the interface
            // thread, and a cancel stops it (the manifest then lists no outputs).
            runInBackground(
                self.data(), run->token,
                [completedTypes, context = run->resumeContext, baseline = run->reliability.outputBaseline,
                 excluded = run->reliability.artifactExclusionURLs](const CancellationToken& token) {
                    return PipelineRunArtifactCollector::collect(completedTypes, context, baseline, excluded, token);
                },
                [self, run, finishedAt, condaSnapshot](Outcome<QList<ManifestArtifact>> outcome) {
                    if (self)
                        self->publishPipelineRun(run, finishedAt, condaSnapshot,
                                                 outcome.ok() ? outcome.value() : QList<ManifestArtifact>{});
                });
        },
        run->token);
}

void PipelineModel::publishPipelineRun(const std::shared_ptr<WorkflowRun>& run, const QDateTime& finishedAt,
                                       const std::optional<QString>& condaSnapshot,
                                       const QList<ManifestArtifact>& outputs)
{
    QList<PipelineStepType> completedTypes;
    QSet<QUuid> enabledIDs;
    for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps)) {
        enabledIDs.insert(step.id);
        if (run->completedStepIDs.contains(step.id))
            completedTypes << step.type;
    }
    if (workflowCancellationRequested(run->token))
        run->termination.cancel();
    if (run->continuation.hadFailures)
        run->termination.fail();

    const double duration = double(run->startedAt.msecsTo(finishedAt)) / 1000.0;
    bool manifestFailed = false;
    const bool allStepsFinished = run->completedStepIDs == enabledIDs;

    WorkflowCompletionPublication::Callbacks callbacks;
    callbacks.writeManifest = [this, run, finishedAt, outputs, condaSnapshot](WorkflowTerminationReason reason) {
        writePipelineRunManifest(run->preset, run->startedAt, finishedAt, run->identity, run->reliability, reason,
                                 outputs, condaSnapshot);
    };
    callbacks.finishJournal = [this, run, finishedAt, outputs, enabledIDs](WorkflowTerminationReason reason) {
        return finalizeWorkflowJournal(run->reliability, reason, run->completedStepIDs == enabledIDs,
                                       run->completedStepIDs, finishedAt, outputs);
    };
    callbacks.isCancellationRequested = [this, run] { return workflowCancellationRequested(run->token); };
    callbacks.amendJournal = [run](WorkflowTerminationReason reason) {
        run->reliability.journal->revisePublicationTermination(reason);
    };
    callbacks.reportFailure = [this, &manifestFailed](std::exception_ptr error) {
        manifestFailed = true;
        const QString message = QStringLiteral("Pipeline-Manifest konnte nicht geschrieben werden: ") + describeError(error);
        logInfo(QStringLiteral("❌ ") + message);
        reportWorkflowError(message);
    };
    const WorkflowTerminationReason finalReason =
        WorkflowCompletionPublication::finalize(run->termination.reason(), allStepsFinished, callbacks);
    run->termination.finalize(finalReason);

    logPipelineSummary(run->preset, run->startedAt);
    if (OperationModel* operation = m_operation.data()) {
        operation->setCurrentTask(QString());
        if (operation->pipelineRunState()) {
            PipelineRunState stopped = *operation->pipelineRunState();
            stopped.isRunning = false;
            operation->setPipelineRunState(stopped);
        }
        if (run->continuation.hadFailures || manifestFailed)
            operation->markOperationFailed();
        operation->finishOperation();
    }

    QString outcome;
    if (finalReason == WorkflowTerminationReason::completed)
        outcome = QStringLiteral("success");
    else if (const AppModel* app = m_appModel.data(); app && app->lastError())
        outcome = QStringLiteral("Fehler: ") + *app->lastError();
    else
        outcome = finalReason == WorkflowTerminationReason::cancelled ? QStringLiteral("Abgebrochen")
                                                                      : QStringLiteral("Fehlgeschlagen");
    const bool suppressPDF = std::any_of(completedTypes.begin(), completedTypes.end(), isReportStep);
    const QString runIDText = uuidText(run->reliability.runID);
    saveRunRecord(QUuid::createUuid(), RunType::clinicalPipeline, run->identity.sampleID, outcome, duration, 0, false,
                  runIDText, suppressPDF);

    if (finalReason != WorkflowTerminationReason::completed) {
        sendPipelineTerminationNotification(finalReason, duration, run->identity.sampleID);
        return completePipelineRun(run, finalReason == WorkflowTerminationReason::cancelled ? QStringLiteral("cancelled")
                                                                                           : QStringLiteral("failed"));
    }

    QFile::remove(run->reliability.checkpointURL); // a checkpoint left behind is only replayed, never harmful
    QStringList retained;
    if (completedTypes.contains(PipelineStepType::alignFASTQ))
        retained = WorkflowOutputCleanupPolicy::alignmentOutputs(run->resumeContext.outputDirectory,
                                                                 run->identity.sampleID);
    QPointer<PipelineModel> self(this);
    runPostPipelineHooks(
        run->identity.sampleID, true, retained, runIDText,
        runBoundManifestURL(run->resumeContext.outputDirectory, run->identity.sampleID, runIDText),
        [self, run, duration] {
            if (!self)
                return;
            self->sendPipelineTerminationNotification(WorkflowTerminationReason::completed, duration,
                                                      run->identity.sampleID);
            self->completePipelineRun(run, QStringLiteral("success"));
        });
}

void PipelineModel::completePipelineRun(const std::shared_ptr<WorkflowRun>& run, const QString& outcome)
{
    if (OperationModel* operation = m_operation.data())
        operation->releaseWorkflowExecution(run->executionID);
    if (run->ended) {
        run->ended->finish();
        run->ended.reset();
    }
    run->finished(outcome);
}

} // namespace veltor
