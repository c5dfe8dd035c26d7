#include "Services/Workflow/WorkflowEngine.h"

#include "Models/CalibrationLog.h"
#include "Services/Core/Async.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Pipeline/PipelineCachedStep.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"
#include "Services/Pipeline/PipelineResumeContext.h"
#include "Services/Pipeline/PipelineStepCacheDecision.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowLogging.h"
#include "Services/Workflow/WorkflowRun.h"
#include "Services/Workflow/WorkflowTexts.h"

#include <typeinfo>

namespace veltor {
namespace {

double secondsSince(const QDateTime& start)
{
    return double(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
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

// "<caseName>(<description>)": the error value as the activity log shows it.
QString defaultErrorText(const PipelineError& error)
{
    return QString::fromLatin1(error.caseName()) + QLatin1Char('(') + error.errorDescription() + QLatin1Char(')');
}

// A journal that cannot be written never changes a step's outcome.
void journalTransition(const WorkflowRun& run, const QUuid& step, PipelineRunJournalStepStatus status,
                       const std::optional<QString>& text = std::nullopt)
{
    try {
        run.reliability.journal->transition(step, status, QDateTime::currentDateTimeUtc(), text);
    } catch (...) {}
}

void recordFinished(const WorkflowRun& run, PipelineStepType type)
{
    RuntimeDiagnostics::record(QStringLiteral("step.finished"), run.stepCorrelation,
                               {{QStringLiteral("type"), toRaw(type)},
                                {QStringLiteral("outcome"), toRaw(run.stepOutcome)},
                                {QStringLiteral("durationSeconds"), QString::number(secondsSince(run.stepStartedAt))}});
}

} // namespace

struct WorkflowEngine::CachedStepCheck {
    PipelineStepCacheDecision decision;
    std::optional<PipelineFileFingerprint> bamFingerprint;
};

void WorkflowEngine::runStep(const RunPtr& run)
{
    for (; run->index < run->total(); ++run->index) {
        const WorkflowPipelineStepDefinition& step = run->step();

        if (WorkflowStepDispatcher::cancellationRequested(run->token)) {
            run->termination.cancel();
            logLine(WorkflowTexts::cancelledBeforeStep(run->position(), step.type));
            m_dispatcher.markRemainingSteps(PipelineStepStatus::skipped);
            return endRun(run);
        }
        m_host.beginStage(run->index);

        const DiagnosticCorrelation stepContext{run->correlation.runID, step.id.toString(QUuid::WithoutBraces), {}};
        if (run->continuation.mustSkip(step.type)) {
            const QString reason = WorkflowTexts::dependencySkipped();
            RuntimeDiagnostics::record(QStringLiteral("step.skipped"), stepContext,
                                       {{QStringLiteral("reason"), QStringLiteral("dependencyFailed")},
                                        {QStringLiteral("type"), toRaw(step.type)}});
            run->continuation.recordFailure(step.type);
            m_dispatcher.updateStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc(),
                                    reason);
            journalTransition(*run, step.id, PipelineRunJournalStepStatus::skipped, reason);
            logLine(QStringLiteral("⏭ ") + displayNameDE(step.type) + QStringLiteral(": ") + reason);
            run->replay = false;
            continue;
        }

        if (run->replay) {
            const std::optional<PipelineCachedStep> cached =
                PipelineResumeDescriptors::cachedStep(step.type, run->resumeContext);
            if (cached) {
                // Validating the recorded outputs reads them whole: off the engine's thread.
                m_tasks.start(
                    run->token,
                    [gate = run->reliability.resumeGate, cached](const CancellationToken& token) {
                        CachedStepCheck check{gate->decision(*cached, token), std::nullopt};
                        for (const PipelineArtifact& output : cached->outputs)
                            if (output.kind == PipelineArtifactKind::bam) {
                                check.bamFingerprint = PipelineFileFingerprint::capture(output.path, token);
                                break;
                            }
                        return check;
                    },
                    [this, run, cached](Outcome<CachedStepCheck> outcome) {
                        applyCacheDecision(run, *cached, outcome.ok() ? std::optional(outcome.value()) : std::nullopt);
                    });
                return;
            }
            run->replay = false;
        }
        return startStep(run);
    }
    endRun(run);
}

void WorkflowEngine::applyCacheDecision(const RunPtr& run, const PipelineCachedStep& cached,
                                        const std::optional<CachedStepCheck>& check)
{
    const WorkflowPipelineStepDefinition step = run->step();
    if (WorkflowStepDispatcher::cancellationRequested(run->token)) {
        run->termination.cancel();
        m_dispatcher.markRemainingSteps(PipelineStepStatus::skipped);
        return endRun(run);
    }
    if (!check || !std::holds_alternative<PipelineStepCacheDecisionCases::Hit>(check->decision)) {
        run->replay = false;
        return startStep(run);
    }
    const DiagnosticCorrelation stepContext{run->correlation.runID, step.id.toString(QUuid::WithoutBraces), {}};
    RuntimeDiagnostics::record(QStringLiteral("step.cached"), stepContext,
                               {{QStringLiteral("type"), toRaw(step.type)}});
    const PipelineResumeSkipTransition transition =
        run->resumeContext.transitionAfterSkipping(step.type, cached, check->bamFingerprint);
    // The cached alignment becomes the loaded one, so later steps read it.
    if (transition.bamURLToAdopt)
        m_host.adoptAlignmentFile(*transition.bamURLToAdopt);
    run->resumeContext = transition.context;
    run->completedStepIDs.insert(step.id);
    run->continuation.recordSuccess(step.type);
    journalTransition(*run, step.id, PipelineRunJournalStepStatus::cached);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_dispatcher.updateStep(step.id, PipelineStepStatus::completed, now, now);
    m_host.updateStepProgress(1.0);
    logLine(WorkflowTexts::takenFromCache(step.type));
    ++run->index;
    runStep(run);
}

void WorkflowEngine::startStep(const RunPtr& run)
{
    const WorkflowPipelineStepDefinition step = run->step();
    m_dispatcher.updateStep(step.id, PipelineStepStatus::running, QDateTime::currentDateTimeUtc());
    journalTransition(*run, step.id, PipelineRunJournalStepStatus::running);
    m_host.setCurrentTask(displayNameDE(step.type));
    m_host.setLastError(std::nullopt);
    logLine(QString());
    logLine(WorkflowTexts::stepStarted(run->position(), step.type));
    run->stepStartedAt = QDateTime::currentDateTimeUtc();
    run->stepCorrelation = DiagnosticCorrelation{run->correlation.runID, step.id.toString(QUuid::WithoutBraces),
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces)};
    RuntimeDiagnostics::record(QStringLiteral("step.started"), run->stepCorrelation,
                               {{QStringLiteral("type"), toRaw(step.type)},
                                {QStringLiteral("index"), QString::number(run->index + 1)},
                                {QStringLiteral("total"), QString::number(run->total())}});
    run->stepOutcome = WorkflowStepOutcome::cancelled;

    try {
        WorkflowStepDispatcher::checkCancellation(run->token);
    } catch (...) {
        return finishStep(run, std::current_exception());
    }
    // The step's completion may come at once or later; either way the loop
    // continues from the event loop, so a long workflow never deepens the stack.
    const DiagnosticCorrelation::Scope scope(run->stepCorrelation);
    m_dispatcher.dispatch(step.type, run->identity, run->token, [this, run](std::exception_ptr error) {
        post([this, run, error] { finishStep(run, error); });
    });
}

void WorkflowEngine::finishStep(const RunPtr& run, std::exception_ptr error)
{
    const WorkflowPipelineStepDefinition step = run->step();
    const auto calibrate = [this, run, &step](WorkflowStepOutcome outcome) {
        CalibrationLog::record(QStringLiteral("workflow-step"), toRaw(step.type), secondsSince(run->stepStartedAt),
                               m_dispatcher.calibrationMetrics(step.type), toRaw(outcome));
    };
    const auto errorEvent = [run](const std::exception_ptr& thrown) {
        RuntimeDiagnostics::record(QStringLiteral("step.error"), run->stepCorrelation,
                                   {{QStringLiteral("errorType"), thrownTypeName(thrown)}});
    };
    const auto stopLoop = [this, run] {
        m_dispatcher.markRemainingSteps(PipelineStepStatus::skipped);
        endRun(run);
    };

    if (error) {
        // The spec'd error value is built here, where the outcome is recorded.
        const PipelineError converted = PipelineError::from(error);
        if (converted.isCancellation()) {
            run->termination.cancel();
            errorEvent(error);
            m_dispatcher.updateStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc(),
                                    converted.errorDescription());
            journalTransition(*run, step.id, PipelineRunJournalStepStatus::cancelled, converted.errorDescription());
            calibrate(WorkflowStepOutcome::cancelled);
            logLine(WorkflowTexts::stepCancelled(step.type));
            recordFinished(*run, step.type);
            return stopLoop();
        }
        run->continuation.recordFailure(step.type);
        run->stepOutcome = WorkflowStepOutcome::failed;
        errorEvent(error);
        m_dispatcher.updateStep(step.id, PipelineStepStatus::failed, std::nullopt, QDateTime::currentDateTimeUtc(),
                                converted.errorDescription());
        journalTransition(*run, step.id, PipelineRunJournalStepStatus::failed, converted.errorDescription());
        calibrate(WorkflowStepOutcome::failed);
        logLine(WorkflowTexts::stepFailed(step.type, defaultErrorText(converted)));
        reportError(converted.userFacingWorkflowMessage());
        // The alert stays queued; the section's own error is reset so later steps start clean.
        m_host.setLastError(std::nullopt);
        logLine(WorkflowTexts::failedStepPassedOver());
        recordFinished(*run, step.type);
    } else if (WorkflowStepDispatcher::cancellationRequested(run->token)) {
        run->termination.cancel();
        m_dispatcher.updateStep(step.id, PipelineStepStatus::skipped, std::nullopt, QDateTime::currentDateTimeUtc());
        journalTransition(*run, step.id, PipelineRunJournalStepStatus::cancelled);
        logLine(WorkflowTexts::stepSkippedAfterCancel(run->position(), step.type));
        calibrate(WorkflowStepOutcome::cancelled);
        recordFinished(*run, step.type);
        return stopLoop();
    } else {
        const std::optional<QString> bam = m_host.inputs().alignmentFilePath();
        run->stepOutcome = WorkflowStepOutcome::success;
        run->completedStepIDs.insert(step.id);
        run->continuation.recordSuccess(step.type);
        m_dispatcher.updateStep(step.id, PipelineStepStatus::completed, std::nullopt, QDateTime::currentDateTimeUtc());
        journalTransition(*run, step.id, PipelineRunJournalStepStatus::completed);
        // Recording the checkpoint waits for the inputs' digests and hashes the
        // outputs: off the engine's thread, the loop continues when it is done.
        // Not stopped by a cancel: the step has finished, and its record is
        // what lets the next run skip it (only the engine's end stops it).
        m_tasks.start(
            CancellationToken(),
            [context = run->resumeContext, gate = run->reliability.resumeGate,
             deferred = run->reliability.deferredInputHash, type = step.type, bam](const CancellationToken& token) {
                // Only a fresh alignment changes what later steps read.
                std::optional<PipelineFileFingerprint> bamFingerprint;
                if (type == PipelineStepType::alignFASTQ && bam)
                    bamFingerprint = PipelineFileFingerprint::capture(*bam, token);
                const PipelineResumeContext prepared = context.recordingSuccessfulStep(type, bam, bamFingerprint)
                                                           .preparedForCheckpoint(type, deferred, token);
                if (const std::optional<PipelineCachedStep> cached =
                        PipelineResumeDescriptors::cachedStep(type, prepared)) {
                    try {
                        gate->markCompleted(*cached, QDateTime::currentDateTimeUtc());
                    } catch (...) {
                        // An unwritten checkpoint only means the step runs again next time.
                    }
                }
                return prepared;
            },
            [this, run, step, bam](Outcome<PipelineResumeContext> outcome) {
                run->resumeContext = outcome.ok()
                    ? outcome.value()
                    : run->resumeContext.recordingSuccessfulStep(step.type, bam, std::nullopt);
                CalibrationLog::record(QStringLiteral("workflow-step"), toRaw(step.type),
                                       secondsSince(run->stepStartedAt), m_dispatcher.calibrationMetrics(step.type),
                                       toRaw(WorkflowStepOutcome::success));
                logLine(WorkflowTexts::stepCompleted(
                    run->position(), step.type, WorkflowLogging::formatDuration(secondsSince(run->stepStartedAt))));
                recordFinished(*run, step.type);
                ++run->index;
                runStep(run);
            });
        return;
    }
    ++run->index;
    runStep(run);
}

} // namespace veltor
