#include "App/Models/PipelineModel.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineWorkflowHost.h"
#include "App/Models/ToolVersionInfo.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/WorkflowPreset.h"
#include "Services/HLA/HLATypingWorkflowStep.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Runtime/NotificationService.h"
#include "Services/Runtime/VeltorNotificationDeliveryConfiguration.h"
#include "Services/Runtime/VeltorNotificationEvent.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowDedicatedTabSteps.h"
#include "Services/Workflow/WorkflowEngine.h"
#include "Services/Workflow/WorkflowFingerprint.h"
#include "Services/Workflow/WorkflowLogging.h"
#include "Services/Workflow/WorkflowReliability.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowTexts.h"

#include <QPointer>
#include <QPromise>

namespace veltor {

// ---- Step registration ----------------------------------------------------------------
// The one list of the application's workflow steps: each subsystem registers
// its steps here through its own registration function. A type left out fails
// with a clear "not available yet" error.

void PipelineModel::registerWorkflowSteps(WorkflowStepRegistry& registry)
{
    registerHLATypingWorkflowStep(registry);
    registerDedicatedTabWorkflowSteps(registry);

    // The steps the workspace and alignment models carry; a step whose model is
    // gone is passed over (the check after the step still runs).
    QPointer<PipelineModel> self(this);
    const auto workspaceStep = [self](auto call) -> WorkflowStepRegistry::StepFunction {
        return [self, call](const WorkflowStepContext& context, const CancellationToken&, PipelineStepCompletion done) {
            WorkspaceModel* workspace = self ? self->m_workspace.data() : nullptr;
            workspace ? call(*workspace, context.identity(), std::move(done)) : done(nullptr);
        };
    };
    registry.add(PipelineStepType::alignFASTQ,
                 [self](const WorkflowStepContext& context, const CancellationToken&, PipelineStepCompletion done) {
                     AlignmentModel* alignment = self ? self->m_alignment.data() : nullptr;
                     alignment ? alignment->alignFASTQ(context.identity(), std::move(done)) : done(nullptr);
                 });
    registry.add(PipelineStepType::bamToCRAM,
                 workspaceStep([](WorkspaceModel& w, const PipelineRunIdentity&, auto done) {
                     w.convertToCRAM(std::move(done));
                 }));
    registry.add(PipelineStepType::cramToBAM,
                 workspaceStep([](WorkspaceModel& w, const PipelineRunIdentity&, auto done) {
                     w.convertFromCRAM(std::move(done));
                 }));
    registry.add(PipelineStepType::vcfLiftover,
                 workspaceStep(
                     [](WorkspaceModel& w, const PipelineRunIdentity&, auto done) { w.liftoverVCF(std::move(done)); }));
    registry.add(PipelineStepType::extractMTFASTA,
                 workspaceStep([](WorkspaceModel& w, const PipelineRunIdentity& identity, auto done) {
                     w.extractMTFASTA(identity, false, std::move(done));
                 }));
    registry.add(PipelineStepType::callVariants,
                 [self](const WorkflowStepContext& context, const CancellationToken& token, PipelineStepCompletion done) {
                     if (!self)
                         return done(nullptr);
                     self->callVariantsFromBAM(context.identity(), token,
                                               [done](const std::optional<QString>&) { done(nullptr); });
                 });
    registry.add(PipelineStepType::extractMTBAM,
                 workspaceStep([](WorkspaceModel& w, const PipelineRunIdentity& identity, auto done) {
                     w.extractMTBAM(identity, false, std::move(done));
                 }));
    registry.add(PipelineStepType::extractMTVCF,
                 workspaceStep([](WorkspaceModel& w, const PipelineRunIdentity& identity, auto done) {
                     w.extractMTVCF(identity, false, std::move(done));
                 }));
    // Y extraction in one step: the alignment, the check, then the calls.
    registry.add(
        PipelineStepType::extractY,
        [self](const WorkflowStepContext& context, const CancellationToken& token, PipelineStepCompletion done) {
            WorkflowHost* host = &context.host();
            const auto check = [context](const CancellationToken& t) { return context.postStepCheck(t); };
            const PipelineRunIdentity identity = context.identity();
            const auto second = [self, host, identity, token, check, done](std::exception_ptr error) {
                if (!self)
                    return; // the engine that waited for the step is gone with the model
                if (!error)
                    error = check(token);
                if (error)
                    return done(error);
                host->beginProgressGroup(1);
                WorkspaceModel* workspace = self ? self->m_workspace.data() : nullptr;
                workspace ? workspace->extractYVCF(identity, done) : done(nullptr);
            };
            WorkspaceModel* workspace = self ? self->m_workspace.data() : nullptr;
            workspace ? workspace->extractYBAM(identity, second) : second(nullptr);
        });
    // The EBV contig analysis; failures travel as the last error, a cancel as such.
    registry.add(PipelineStepType::ebvVCF,
                 [self](const WorkflowStepContext& context, const CancellationToken& token, PipelineStepCompletion done) {
                     if (!self)
                         return done(nullptr);
                     self->callEBVVariants(context.identity(), token, [done](bool cancelled) {
                         done(cancelled ? std::make_exception_ptr(CancellationError()) : nullptr);
                     });
                 });
    // The VCF hard filter and statistics; failures travel as the last error.
    const auto vcfStep = [self](void (PipelineModel::*step)(const std::optional<PipelineRunIdentity>&,
                                                             const CancellationToken&, std::function<void(bool)>)) {
        return [self, step](const WorkflowStepContext& context, const CancellationToken& token,
                            PipelineStepCompletion done) {
            if (!self)
                return done(nullptr);
            ((*self).*step)(context.identity(), token, [done](bool cancelled) {
                done(cancelled ? std::make_exception_ptr(CancellationError()) : nullptr);
            });
        };
    };
    registry.add(PipelineStepType::vcfFilter, vcfStep(&PipelineModel::filterVCF));
    registry.add(PipelineStepType::vcfVarQC, vcfStep(&PipelineModel::varQC));
    registry.add(PipelineStepType::vcfAnnotate, vcfStep(&PipelineModel::annotateVCF));
    // The mitochondrial evaluation needs an output folder before anything runs;
    // its artifact generation and classification arrive with the haplogroup
    // analyses.
    registry.add(PipelineStepType::extractMT,
                 [](const WorkflowStepContext& context, const CancellationToken&, PipelineStepCompletion done) {
                     if (!context.host().inputs().effectiveOutputDirectory)
                         return done(std::make_exception_ptr(
                             PipelineError(PipelineError::StepFailed{WorkflowTexts::noOutputFolderForMitochondria()})));
                     done(pipelineStepNotAvailable(PipelineStepType::extractMT));
                 });
}

WorkflowStepRegistry& PipelineModel::workflowSteps()
{
    return m_engine->registry();
}

// ---- Workflow run ---------------------------------------------------------------------

void PipelineModel::runPipeline(const WorkflowPreset& preset, std::function<void(const QString&)> finished)
{
    m_engine->run(preset, [finished = std::move(finished)](WorkflowRunOutcome outcome) {
        if (finished)
            finished(toRaw(outcome));
    });
}

void PipelineModel::prepareFASTQWorkflowInputs(const WorkflowPreset& preset)
{
    m_engine->prepareFASTQInputs(preset);
}

PipelineRunIdentity PipelineModel::workflowRunIdentity(const WorkflowPreset& preset) const
{
    return m_engine->runIdentity(preset);
}

bool PipelineModel::workflowDefinitionIsExecutable(const WorkflowPreset& preset)
{
    return m_engine->definitionIsExecutable(preset);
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

// ---- Dispatch and bookkeeping ------------------------------------------------------------

void PipelineModel::dispatchPipelineStep(PipelineStepType type, const PipelineRunIdentity& identity,
                                         const CancellationToken& token, PipelineStepCompletion done)
{
    m_engine->dispatcher().dispatch(type, identity, token, std::move(done));
}

bool PipelineModel::workflowCancellationRequested(const CancellationToken& token) const
{
    return WorkflowStepDispatcher::cancellationRequested(token);
}

void PipelineModel::checkWorkflowCancellation(const CancellationToken& token) const
{
    WorkflowStepDispatcher::checkCancellation(token);
}

void PipelineModel::validateStorageReserveBeforePipelineStep() const
{
    m_engine->dispatcher().validateStorageReserve();
}

void PipelineModel::updatePipelineStep(const QUuid& id, PipelineStepStatus status,
                                       const std::optional<QDateTime>& startedAt,
                                       const std::optional<QDateTime>& completedAt,
                                       const std::optional<QString>& errorMessage)
{
    m_engine->dispatcher().updateStep(id, status, startedAt, completedAt, errorMessage);
}

void PipelineModel::markRemainingPipelineSteps(PipelineStepStatus status)
{
    m_engine->dispatcher().markRemainingSteps(status);
}

QMap<QString, QString> PipelineModel::calibrationMetrics(PipelineStepType type) const
{
    return m_engine->dispatcher().calibrationMetrics(type);
}

// ---- Logging --------------------------------------------------------------------------

void PipelineModel::logPipelineOverview(const WorkflowPreset& preset,
                                        const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    for (const QString& line : WorkflowLogging::overviewLines(preset.name, m_host->inputs(), enabledSteps))
        logInfo(line);
}

void PipelineModel::logPipelineSummary(const WorkflowPreset& preset, const QDateTime& startedAt)
{
    const std::optional<PipelineRunState> state = m_host->runState();
    const double duration = startedAt.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    for (const QString& line :
         WorkflowLogging::summaryLines(preset.name, duration, state ? state->steps : QList<PipelineStepRunStatus>{}))
        logInfo(line);
}

QStringList PipelineModel::workflowStepOverviewLines(const QList<PipelineStepType>& stepTypes)
{
    return WorkflowLogging::stepOverviewLines(stepTypes);
}

QStringList PipelineModel::workflowSummaryLines(const QString& presetName, double duration,
                                                const QList<PipelineStepRunStatus>& steps)
{
    return WorkflowLogging::summaryLines(presetName, duration, steps);
}

QString PipelineModel::formatDuration(double seconds)
{
    return WorkflowLogging::formatDuration(seconds);
}

QString PipelineModel::statusText(PipelineStepStatus status)
{
    return WorkflowTexts::statusWord(status);
}

// ---- Fingerprint and reliability ----------------------------------------------------------

QMap<QString, QString>
PipelineModel::workflowFingerprintParameters(const WorkflowPreset& preset,
                                             const QList<WorkflowPipelineStepDefinition>& enabledSteps) const
{
    return WorkflowFingerprint::parameters(preset, enabledSteps, m_host->inputs(), m_host->threadLimit());
}

QList<ManifestReferenceVersion>
PipelineModel::workflowReferenceDescriptors(const QList<ManifestReferenceVersion>& registered,
                                            const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                            const ToolPaths& toolPaths) const
{
    return WorkflowFingerprint::referenceDescriptors(registered, enabledSteps, toolPaths, m_host->inputs());
}

QStringList PipelineModel::referenceDictionaryCandidates(const QString& reference)
{
    return WorkflowFingerprint::referenceDictionaryCandidates(reference);
}

std::optional<QString> PipelineModel::firstExisting(const QStringList& paths)
{
    return WorkflowFingerprint::firstExisting(paths);
}

std::optional<PipelineModel::KILDAInstall> PipelineModel::kildaAdapter(const std::optional<QString>& executable)
{
    if (const std::optional<QString> folder = WorkflowFingerprint::kildaInstallDirectory(executable))
        return KILDAInstall{*folder};
    return std::nullopt;
}

std::optional<QString> PipelineModel::expansionHunterCatalog(const std::optional<QString>& executable)
{
    return WorkflowFingerprint::expansionHunterCatalog(executable);
}

PipelineWorkflowReliabilityRuntime
PipelineModel::prepareWorkflowReliability(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
                                          const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                          const QDateTime& startedAt)
{
    return buildWorkflowReliability(collectWorkflowReliabilityInputs(preset, identity, enabledSteps, startedAt));
}

PipelineModel::WorkflowReliabilityInputs
PipelineModel::collectWorkflowReliabilityInputs(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
                                                const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                                const QDateTime& startedAt) const
{
    return WorkflowReliability::collect(preset, identity, enabledSteps, startedAt, m_host->inputs(),
                                        m_host->threadLimit());
}

PipelineWorkflowReliabilityRuntime PipelineModel::buildWorkflowReliability(const WorkflowReliabilityInputs& inputs)
{
    return WorkflowReliability::build(inputs);
}

QHash<QString, QString> PipelineModel::workflowToolVersions(const QMap<QString, ToolVersionInfo>& inventory)
{
    QHash<QString, QString> versions;
    for (auto entry = inventory.cbegin(); entry != inventory.cend(); ++entry)
        versions.insert(entry.key(), entry->installed);
    // The inventory names some tools by their package; the catalogue by the executable.
    if (const auto java = versions.constFind(QStringLiteral("openjdk")); java != versions.cend())
        versions.insert(QStringLiteral("java"), *java);
    if (const auto python = versions.constFind(QStringLiteral("python")); python != versions.cend())
        versions.insert(QStringLiteral("python3"), *python);
    return versions;
}

QStringList PipelineModel::workflowPipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    return WorkflowReliability::pipelineIDs(enabledSteps);
}

// ---- Completion -------------------------------------------------------------------------

QString PipelineModel::runBoundManifestURL(const QString& outputDirectory, const QString& sampleId,
                                           const QString& runId)
{
    return PipelineRunManifestFactory::runBoundManifestURL(outputDirectory, sampleId, runId);
}

void PipelineModel::writeWorkflowCondaSnapshot(const QString& sampleID,
                                               std::function<void(std::optional<QString>)> done,
                                               const CancellationToken& token)
{
    m_engine->writeCondaSnapshot(sampleID, std::move(done), token);
}

void PipelineModel::writePipelineRunManifest(const WorkflowPreset& preset, const QDateTime& startedAt,
                                             const std::optional<QDateTime>& finishedAt,
                                             const PipelineRunIdentity& identity,
                                             const PipelineWorkflowReliabilityRuntime& reliability,
                                             WorkflowTerminationReason termination,
                                             const QList<ManifestArtifact>& validatedOutputs,
                                             const std::optional<QString>& condaSnapshot)
{
    m_engine->writeRunManifest(preset, startedAt, finishedAt, identity, reliability, termination, validatedOutputs,
                               condaSnapshot);
}

WorkflowTerminationReason PipelineModel::finalizeWorkflowJournal(const PipelineWorkflowReliabilityRuntime& reliability,
                                                                 WorkflowTerminationReason currentReason,
                                                                 bool allStepsFinished,
                                                                 const QSet<QUuid>& completedStepIDs,
                                                                 const QDateTime& finishedAt,
                                                                 const QList<ManifestArtifact>& outputs)
{
    return m_engine->finalizeJournal(reliability, currentReason, allStepsFinished, completedStepIDs, finishedAt,
                                     outputs);
}

void PipelineModel::runPostPipelineHooks(const QString&, bool cleanupWorkflowOutput,
                                         const QStringList& retainingOutputs,
                                         const std::optional<QString>& currentRunID,
                                         const std::optional<QString>& currentRunManifestURL,
                                         std::function<void()> done)
{
    m_engine->runPostRunHooks(cleanupWorkflowOutput, retainingOutputs, currentRunID, currentRunManifestURL,
                              std::move(done));
}

QStringList PipelineModel::workflowInputsInside(const QString& outputDirectory, const std::optional<QString>& bam,
                                                const QStringList& fastqs)
{
    return WorkflowEngine::workflowInputsInside(outputDirectory, bam, fastqs);
}

void PipelineModel::sendPipelineTerminationNotification(WorkflowTerminationReason reason, double duration,
                                                        const QString& sampleName)
{
    std::optional<VeltorNotificationEvent> event;
    switch (reason) {
    case WorkflowTerminationReason::running: return;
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

// ---- Standalone step actions ------------------------------------------------------------

void PipelineModel::runHLATypingPipelineStepFromWorkflow(const PipelineRunIdentity& identity,
                                                         PipelineStepCompletion done)
{
    // Outside a workflow the operation model's cancel reaches the step through
    // this token, held in its cancellable-task slot until the step ends.
    CancellationToken token;
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    if (m_operation)
        m_operation->registerCancellableOperationTask(token, ended->future());
    m_engine->dispatcher().runOperation(PipelineStepType::hlaTyping, identity, token,
                                        [ended, done = std::move(done)](std::exception_ptr error) {
                                            ended->finish();
                                            done(std::move(error));
                                        });
}

} // namespace veltor
