#include "Services/Workflow/WorkflowEngine.h"

#include "Models/WorkflowPreset.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineRunArtifactCollector.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Pipeline/WorkflowCompletionPublication.h"
#include "Services/Pipeline/WorkflowOutputCleanupPolicy.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowRun.h"
#include "Services/Workflow/WorkflowTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace veltor {
namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool isReportStep(PipelineStepType type)
{
    switch (type) {
    case PipelineStepType::hlaReport:
    case PipelineStepType::medicalReport:
    case PipelineStepType::pharmacogeneticsReport:
    case PipelineStepType::diseaseAssociationReport:
    case PipelineStepType::polygenicScoresReport:
    case PipelineStepType::technicalAuditReport: return true;
    default: return false;
    }
}

} // namespace

void WorkflowEngine::writeCondaSnapshot(const QString& sampleID, std::function<void(std::optional<QString>)> done,
                                        const CancellationToken& token)
{
    const WorkflowInputs inputs = m_host.inputs();
    if (!inputs.effectiveOutputDirectory || !inputs.condaPath) {
        if (done)
            done(std::nullopt);
        return;
    }
    const QString name = sampleID + QStringLiteral("_conda-env.txt");
    const QString target = QDir(*inputs.effectiveOutputDirectory).filePath(name);
    // Every failure only means the run records no environment: nothing is
    // logged or reported.
    m_tasks.start(
        token,
        [command = QStringList{*inputs.condaPath, QStringLiteral("list"), QStringLiteral("--explicit")}, target,
         name](const CancellationToken& runToken) -> std::optional<QString> {
            const ProcessRunner::Result result = ProcessRunner::run(command, runToken);
            if (!result.isSuccess() || result.stdoutText.isEmpty())
                return std::nullopt;
            // The runner trims the list's closing line break; the file keeps it.
            VeltorRuntime::writeAtomically((result.stdoutText + u'\n').toUtf8(), target);
            return name;
        },
        [done](Outcome<std::optional<QString>> outcome) {
            if (done)
                done(outcome.ok() ? outcome.value() : std::nullopt);
        });
}

void WorkflowEngine::writeRunManifest(const WorkflowPreset& preset, const QDateTime& startedAt,
                                      const std::optional<QDateTime>& finishedAt, const PipelineRunIdentity& identity,
                                      const PipelineWorkflowReliabilityRuntime& reliability,
                                      WorkflowTerminationReason termination,
                                      const QList<ManifestArtifact>& validatedOutputs,
                                      const std::optional<QString>& condaSnapshot)
{
    const WorkflowInputs inputs = m_host.inputs();
    const std::optional<QString>& outputDirectory = inputs.effectiveOutputDirectory;
    if (!outputDirectory)
        return;

    QMap<QString, QString> parameters = reliability.resumeContext.parameters;
    if (!parameters.contains(QStringLiteral("tempDirectory")))
        parameters.insert(QStringLiteral("tempDirectory"), inputs.tempDirectory);
    if (!parameters.contains(QStringLiteral("outputDirectory")))
        parameters.insert(QStringLiteral("outputDirectory"), *outputDirectory);
    if (condaSnapshot)
        parameters.insert(QStringLiteral("condaEnvSnapshot"), *condaSnapshot);

    // The factory sets "presetId" and "enabledSteps" over the resume parameters.
    const PipelineRunManifest manifest = PipelineRunManifestFactory::workflowManifest(
        preset, manifestStatus(termination), identity.sampleID, startedAt, *outputDirectory, inputs.tools,
        inputs.referenceLibrary, parameters, std::nullopt, reliability.initialBAMURL, reliability.initialFASTQR1URL,
        reliability.initialFASTQR2URL, reliability.runID, finishedAt, reliability.resumeContext.inputFingerprints,
        validatedOutputs, reliability.manifestTools, reliability.manifestReferences);

    const QString runBound =
        PipelineRunManifestFactory::runBoundManifestURL(*outputDirectory, identity.sampleID, manifest.runId);
    const QString stable = PipelineRunManifestFactory::manifestURL(*outputDirectory, identity.sampleID);
    PipelineRunManifestWriter::write(manifest, runBound);
    PipelineRunManifestWriter::write(manifest, stable);
    logLine(WorkflowTexts::manifestWritten(runBound, stable));
}

WorkflowTerminationReason WorkflowEngine::finalizeJournal(const PipelineWorkflowReliabilityRuntime& reliability,
                                                          WorkflowTerminationReason currentReason,
                                                          bool allStepsFinished, const QSet<QUuid>& completedStepIDs,
                                                          const QDateTime& finishedAt,
                                                          const QList<ManifestArtifact>& outputs)
{
    WorkflowTerminationReason reason = currentReason;
    if (reason == WorkflowTerminationReason::running)
        reason = allStepsFinished ? WorkflowTerminationReason::completed : WorkflowTerminationReason::failed;
    try {
        if (reliability.journal)
            reliability.journal->finish(reason, finishedAt, outputs, completedStepIDs);
        return reason;
    } catch (...) {
        logLine(WorkflowTexts::journalNotFinished(describeError(std::current_exception())));
        reportError(l10n("pipeline.workflowJournal.finishFailed"));
        return currentReason == WorkflowTerminationReason::cancelled ? WorkflowTerminationReason::cancelled
                                                                     : WorkflowTerminationReason::failed;
    }
}

void WorkflowEngine::runPostRunHooks(bool cleanupWorkflowOutput, const QStringList& retainingOutputs,
                                     const std::optional<QString>& currentRunID,
                                     const std::optional<QString>& currentRunManifestURL, std::function<void()> done)
{
    const auto afterCleanup = [this, done] {
        if (const std::optional<QString> output = m_host.inputs().effectiveOutputDirectory)
            m_host.offerOutputFolder(*output);
        if (done)
            done();
        // Last: the size check measures in the background and may raise its alert later.
        m_host.checkCacheWarning();
    };
    const WorkflowInputs inputs = m_host.inputs();
    // Only the configured folder is cleaned, never the one beside a loaded file,
    // and only what this run's own manifest authorises.
    if (!cleanupWorkflowOutput || !inputs.autoDeleteIntermediates || !inputs.outputDirectory || !currentRunID
        || !currentRunManifestURL)
        return afterCleanup();

    const QString output = *inputs.outputDirectory;
    QStringList fastqs;
    for (const std::optional<QString>& fastq : {inputs.fastqR1, inputs.fastqR2})
        if (fastq)
            fastqs << *fastq;
    const QStringList kept = retainingOutputs + workflowInputsInside(output, inputs.alignmentFilePath(), fastqs);
    // Not stopped by a cancel (the run has completed); only the engine's end stops it.
    m_tasks.start(
        CancellationToken(),
        [output, runID = *currentRunID, manifest = *currentRunManifestURL, kept](const CancellationToken&) {
            return WorkflowOutputCleanupPolicy::clean(output, runID, manifest, kept, QDir::homePath()).size();
        },
        [this, afterCleanup](Outcome<qsizetype> outcome) {
            if (outcome.ok())
                logLine(WorkflowTexts::outputCleaned(outcome.value()));
            else
                logLine(WorkflowTexts::outputNotCleaned(outcome.errorText()));
            afterCleanup();
        });
}

QStringList WorkflowEngine::workflowInputsInside(const QString& outputDirectory, const std::optional<QString>& bam,
                                                 const QStringList& fastqs)
{
    QStringList candidates = fastqs;
    if (bam) {
        const QFileInfo info(*bam);
        const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
        candidates << *bam << *bam + QStringLiteral(".bai") << *bam + QStringLiteral(".csi")
                   << *bam + QStringLiteral(".crai") << stem + QStringLiteral(".bai") << stem + QStringLiteral(".crai");
    }
    const QString folder = QDir::cleanPath(outputDirectory);
    QStringList kept;
    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = QDir::cleanPath(candidate);
        const QFileInfo info(path);
        if (QDir::cleanPath(info.path()) == folder && (info.exists() || info.isSymLink()))
            kept << path;
    }
    return kept;
}

void WorkflowEngine::endRun(const RunPtr& run)
{
    const QDateTime finishedAt = QDateTime::currentDateTimeUtc();
    writeCondaSnapshot(
        run->identity.sampleID,
        [this, run, finishedAt](std::optional<QString> condaSnapshot) {
            QList<PipelineStepType> completedTypes;
            for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps))
                if (run->completedStepIDs.contains(step.id))
                    completedTypes << step.type;
            // Hashing and checking the outputs reads them whole: off the engine's
            // thread, and a cancel stops it (the manifest then lists no outputs).
            // The run's own manifest copy, written at its start, is no output of it.
            QStringList excludedPaths = run->reliability.artifactExclusionURLs;
            if (const std::optional<QString> folder = m_host.inputs().effectiveOutputDirectory)
                excludedPaths << PipelineRunManifestFactory::runBoundManifestURL(*folder, run->identity.sampleID,
                                                                                 uuidText(run->reliability.runID));
            m_tasks.start(
                run->token,
                [completedTypes, context = run->resumeContext, baseline = run->reliability.outputBaseline,
                 excluded = excludedPaths](const CancellationToken& token) {
                    return PipelineRunArtifactCollector::collect(completedTypes, context, baseline, excluded, token);
                },
                [this, run, finishedAt, condaSnapshot](Outcome<QList<ManifestArtifact>> outcome) {
                    publishRun(run, finishedAt, condaSnapshot,
                               outcome.ok() ? outcome.value() : QList<ManifestArtifact>{});
                });
        },
        run->token);
}

void WorkflowEngine::publishRun(const RunPtr& run, const QDateTime& finishedAt,
                                const std::optional<QString>& condaSnapshot, const QList<ManifestArtifact>& outputs)
{
    QList<PipelineStepType> completedTypes;
    QSet<QUuid> enabledIDs;
    for (const WorkflowPipelineStepDefinition& step : std::as_const(run->enabledSteps)) {
        enabledIDs.insert(step.id);
        if (run->completedStepIDs.contains(step.id))
            completedTypes << step.type;
    }
    if (WorkflowStepDispatcher::cancellationRequested(run->token))
        run->termination.cancel();
    if (run->continuation.hadFailures)
        run->termination.fail();

    const double duration = double(run->startedAt.msecsTo(finishedAt)) / 1000.0;
    bool manifestFailed = false;
    const bool allStepsFinished = run->completedStepIDs == enabledIDs;

    WorkflowCompletionPublication::Callbacks callbacks;
    callbacks.writeManifest = [this, run, finishedAt, outputs, condaSnapshot](WorkflowTerminationReason reason) {
        writeRunManifest(run->preset, run->startedAt, finishedAt, run->identity, run->reliability, reason, outputs,
                         condaSnapshot);
    };
    callbacks.finishJournal = [this, run, finishedAt, outputs, enabledIDs](WorkflowTerminationReason reason) {
        return finalizeJournal(run->reliability, reason, run->completedStepIDs == enabledIDs, run->completedStepIDs,
                               finishedAt, outputs);
    };
    callbacks.isCancellationRequested = [run] { return WorkflowStepDispatcher::cancellationRequested(run->token); };
    callbacks.amendJournal = [run](WorkflowTerminationReason reason) {
        run->reliability.journal->revisePublicationTermination(reason);
    };
    callbacks.reportFailure = [this, &manifestFailed](std::exception_ptr error) {
        manifestFailed = true;
        const QString message = WorkflowTexts::manifestNotWritten(describeError(error));
        logLine(QStringLiteral("❌ ") + message);
        reportError(message);
    };
    const WorkflowTerminationReason finalReason =
        WorkflowCompletionPublication::finalize(run->termination.reason(), allStepsFinished, callbacks);
    run->termination.finalize(finalReason);

    logSummary(run->preset, run->startedAt);
    m_host.setCurrentTask(QString());
    if (std::optional<PipelineRunState> stopped = m_host.runState()) {
        stopped->isRunning = false;
        m_host.setRunState(stopped);
    }
    m_host.finishOperation(run->continuation.hadFailures || manifestFailed);

    QString historyOutcome;
    if (finalReason == WorkflowTerminationReason::completed)
        historyOutcome = toRaw(WorkflowRunOutcome::success);
    else if (const std::optional<QString> lastError = m_host.lastError())
        historyOutcome = WorkflowTexts::historyError(*lastError);
    else
        historyOutcome = finalReason == WorkflowTerminationReason::cancelled ? WorkflowTexts::historyCancelled()
                                                                             : WorkflowTexts::historyFailed();
    const bool suppressPDF = std::any_of(completedTypes.begin(), completedTypes.end(), isReportStep);
    const QString runIDText = uuidText(run->reliability.runID);
    m_host.recordRun(RunType::clinicalPipeline, run->identity.sampleID, historyOutcome, duration, runIDText,
                     suppressPDF);

    if (finalReason != WorkflowTerminationReason::completed) {
        m_host.notifyTermination(finalReason, duration, run->identity.sampleID);
        return completeRun(run,
                           finalReason == WorkflowTerminationReason::cancelled ? WorkflowRunOutcome::cancelled
                                                                               : WorkflowRunOutcome::failed);
    }

    QFile::remove(run->reliability.checkpointURL); // a checkpoint left behind is only replayed, never harmful
    QStringList retained;
    if (completedTypes.contains(PipelineStepType::alignFASTQ))
        retained =
            WorkflowOutputCleanupPolicy::alignmentOutputs(run->resumeContext.outputDirectory, run->identity.sampleID);
    runPostRunHooks(true, retained, runIDText,
                    PipelineRunManifestFactory::runBoundManifestURL(run->resumeContext.outputDirectory,
                                                                    run->identity.sampleID, runIDText),
                    [this, run, duration] {
                        m_host.notifyTermination(WorkflowTerminationReason::completed, duration,
                                                 run->identity.sampleID);
                        completeRun(run, WorkflowRunOutcome::success);
                    });
}

} // namespace veltor
