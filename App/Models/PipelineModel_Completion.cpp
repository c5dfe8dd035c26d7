#include "App/Models/AppModel.h"
#include "App/Models/AlignmentModel.h"
#include "App/Models/OperationModel.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Runtime/NotificationService.h"
#include "Services/Runtime/VeltorNotificationDeliveryConfiguration.h"
#include "Services/Runtime/VeltorNotificationEvent.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/Async.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/WorkflowOutputCleanupPolicy.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "App/Models/ToolsModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace veltor {

QString PipelineModel::runBoundManifestURL(const QString& outputDirectory, const QString& sampleId,
                                           const QString& runId)
{
    return PipelineRunManifestFactory::runBoundManifestURL(outputDirectory, sampleId, runId);
}

void PipelineModel::writeWorkflowCondaSnapshot(const QString& sampleID,
                                               std::function<void(std::optional<QString>)> done,
                                               const CancellationToken& token)
{
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> outputDirectory = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    const std::optional<QString> conda = m_tools ? m_tools->condaPath() : std::nullopt;
    if (!outputDirectory || !conda) {
        if (done)
            done(std::nullopt);
        return;
    }
    const QString name = sampleID + QStringLiteral("_conda-env.txt");
    const QString target = QDir(*outputDirectory).filePath(name);
    // Every failure only means the run records no environment: nothing is
    // logged or reported.
    runInBackground(
        this, token,
        [command = QStringList{*conda, QStringLiteral("list"), QStringLiteral("--explicit")}, target,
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

void PipelineModel::writePipelineRunManifest(const WorkflowPreset& preset, const QDateTime& startedAt,
                                             const std::optional<QDateTime>& finishedAt,
                                             const PipelineRunIdentity& identity,
                                             const PipelineWorkflowReliabilityRuntime& reliability,
                                             WorkflowTerminationReason termination,
                                             const QList<ManifestArtifact>& validatedOutputs,
                                             const std::optional<QString>& condaSnapshot)
{
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> outputDirectory = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (!outputDirectory)
        return;

    QMap<QString, QString> parameters = reliability.resumeContext.parameters;
    if (!parameters.contains(QStringLiteral("tempDirectory")))
        parameters.insert(QStringLiteral("tempDirectory"), workspace->tempDirectory());
    if (!parameters.contains(QStringLiteral("outputDirectory")))
        parameters.insert(QStringLiteral("outputDirectory"), *outputDirectory);
    if (condaSnapshot)
        parameters.insert(QStringLiteral("condaEnvSnapshot"), *condaSnapshot);

    // The factory sets "presetId" and "enabledSteps" over the resume parameters.
    const PipelineRunManifest manifest = PipelineRunManifestFactory::workflowManifest(
        preset, manifestStatus(termination), identity.sampleID, startedAt, *outputDirectory,
        m_tools ? m_tools->tools() : ToolPaths{}, workspace->referenceLibraryPath(), parameters, std::nullopt,
        reliability.initialBAMURL, reliability.initialFASTQR1URL, reliability.initialFASTQR2URL, reliability.runID,
        finishedAt, reliability.resumeContext.inputFingerprints, validatedOutputs, reliability.manifestTools,
        reliability.manifestReferences);

    const QString runBound =
        PipelineRunManifestFactory::runBoundManifestURL(*outputDirectory, identity.sampleID, manifest.runId);
    const QString stable = PipelineRunManifestFactory::manifestURL(*outputDirectory, identity.sampleID);
    PipelineRunManifestWriter::write(manifest, runBound);
    PipelineRunManifestWriter::write(manifest, stable);
    logInfo(QStringLiteral("🧾 Pipeline-Manifest: %1 · Alias: %2").arg(runBound, stable));
}

WorkflowTerminationReason PipelineModel::finalizeWorkflowJournal(const PipelineWorkflowReliabilityRuntime& reliability,
                                                                 WorkflowTerminationReason currentReason,
                                                                 bool allStepsFinished,
                                                                 const QSet<QUuid>& completedStepIDs,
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
        logInfo(QStringLiteral("⚠️ Workflow-Laufjournal konnte nicht abgeschlossen werden: ")
                + describeError(std::current_exception()));
        reportWorkflowError(l10n("pipeline.workflowJournal.finishFailed"));
        return currentReason == WorkflowTerminationReason::cancelled ? WorkflowTerminationReason::cancelled
                                                                     : WorkflowTerminationReason::failed;
    }
}

void PipelineModel::runPostPipelineHooks(const QString& base, bool cleanupWorkflowOutput,
                                         const QStringList& retainingOutputs,
                                         const std::optional<QString>& currentRunID,
                                         const std::optional<QString>& currentRunManifestURL,
                                         std::function<void()> done)
{
    Q_UNUSED(base)
    const WorkspaceModel* workspace = m_workspace.data();
    const AppModel* app = m_appModel.data();
    QPointer<PipelineModel> self(this);
    const auto afterCleanup = [self, done] {
        if (self) {
            if (const WorkspaceModel* ws = self->m_workspace.data(); ws && self->m_operation)
                if (const std::optional<QString> output = ws->effectiveOutputDir())
                    self->m_operation->enqueueOpenFolderOffer(QUrl::fromLocalFile(*output));
        }
        if (done)
            done();
        // Last: the size check measures in the background and may raise its alert later.
        if (self)
            if (WorkspaceModel* ws = self->m_workspace.data())
                ws->checkCacheWarningThreshold();
    };
    // Only the configured folder is cleaned, never the one beside a loaded file,
    // and only what this run's own manifest authorises.
    if (!cleanupWorkflowOutput || !app || !app->prefs().autoDeleteIntermediates() || !workspace
        || !workspace->outputDirectory() || !currentRunID || !currentRunManifestURL)
        return afterCleanup();

    const QString output = *workspace->outputDirectory();
    std::optional<QString> bam;
    if (workspace->bamFile() && workspace->bamFile()->url.isLocalFile())
        bam = workspace->bamFile()->url.toLocalFile();
    QStringList fastqs;
    if (const AlignmentModel* alignment = m_alignment.data()) {
        if (alignment->fastqR1())
            fastqs << *alignment->fastqR1();
        if (alignment->fastqR2())
            fastqs << *alignment->fastqR2();
    }
    const QStringList kept = retainingOutputs + workflowInputsInside(output, bam, fastqs);
    runInBackground(
        this, CancellationToken::none(),
        [output, runID = *currentRunID, manifest = *currentRunManifestURL, kept](const CancellationToken&) {
            return WorkflowOutputCleanupPolicy::clean(output, runID, manifest, kept, QDir::homePath()).size();
        },
        [self, afterCleanup](Outcome<qsizetype> outcome) {
            if (!self)
                return;
            if (outcome.ok())
                self->logInfo(QStringLiteral("🧹 Workflow-Ausgabe aufgeräumt: %1 Einträge gelöscht; fertige PDFs und "
                                             "kopierte Rohdaten erhalten.")
                                  .arg(outcome.value()));
            else
                self->logInfo(QStringLiteral("⚠️ Workflow-Ausgabe nicht aufgeräumt: ") + outcome.errorText());
            afterCleanup();
        });
}

void PipelineModel::sendPipelineTerminationNotification(WorkflowTerminationReason reason, double duration,
                                                        const QString& sampleName)
{
    std::optional<VeltorNotificationEvent> event;
    switch (reason) {
    case WorkflowTerminationReason::running:
        return;
    case WorkflowTerminationReason::completed:
        event = VeltorNotificationEvent(VeltorNotificationEvent::PipelineComplete{duration, sampleName});
        break;
    case WorkflowTerminationReason::failed:
        event = VeltorNotificationEvent(VeltorNotificationEvent::PipelineFailed{sampleName});
        break;
    case WorkflowTerminationReason::cancelled:
        event = VeltorNotificationEvent(VeltorNotificationEvent::PipelineCancelled{sampleName});
        break;
    }
    const AppModel* app = m_appModel.data();
    if (!app || !event)
        return;
    const PreferencesState& prefs = app->prefs();
    VeltorNotificationDeliveryConfiguration configuration;
    configuration.notificationsEnabled = prefs.notificationsEnabled();
    configuration.successEnabled = prefs.notificationSuccessEnabled();
    configuration.failureEnabled = prefs.notificationFailureEnabled();
    configuration.interventionEnabled = prefs.notificationInterventionEnabled();
    configuration.policy.includesSampleIdentifier =
        prefs.notificationSamplePrivacy() == NotificationSamplePrivacy::includeSampleID;
    configuration.policy.onlyWhenApplicationInactive =
        prefs.notificationDeliveryPolicy() == NotificationDeliveryPolicy::backgroundOnly;
    configuration.soundEnabled = prefs.alertSoundEnabled();
    NotificationService::sendIfEnabled(*event, configuration);
}

QStringList PipelineModel::workflowInputsInside(const QString& outputDirectory, const std::optional<QString>& bam,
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

} // namespace veltor
