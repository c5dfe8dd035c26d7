#include "App/Models/PipelineWorkflowHost.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/WorkflowProgressPlan.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/WorkflowPreset.h"
#include "Services/Process/ExecutionResourceBudget.h"

#include <QUrl>

#include <memory>

namespace veltor {

WorkflowInputs PipelineWorkflowHost::inputs() const
{
    WorkflowInputs in;
    if (const WorkspaceModel* workspace = m_model.m_workspace.data()) {
        in.hasWorkspace = true;
        in.alignmentFile = workspace->bamFile();
        in.sampleNameOverride = workspace->sampleNameOverride();
        in.outputDirectory = workspace->outputDirectory();
        in.effectiveOutputDirectory = workspace->effectiveOutputDir();
        in.tempDirectory = workspace->tempDirectory();
        in.referenceLibrary = workspace->referenceLibraryPath();
    }
    if (const AlignmentModel* alignment = m_model.m_alignment.data()) {
        in.fastqR1 = alignment->fastqR1();
        in.fastqR2 = alignment->fastqR2();
        in.alignReference = alignment->findAlignReference();
    }
    if (const AppState* appState = m_model.m_appState.data())
        in.snpSearchFile = appState->snpSearchFile();
    if (const ToolsModel* tools = m_model.m_tools.data()) {
        in.hasTools = true;
        in.tools = tools->tools();
        in.toolVersions = PipelineModel::workflowToolVersions(tools->toolVersions());
        in.condaPath = tools->condaPath();
        in.condaBase = tools->condaBase();
        in.customBioToolsDirectory = tools->customBioToolsDirectory();
    }
    // The application's preferences, or the stored ones when it is gone.
    std::unique_ptr<PreferencesState> stored;
    const PreferencesState* preferences = nullptr;
    const AppModel* app = m_model.m_appModel.data();
    if (app) {
        preferences = &app->prefs();
    } else {
        stored = std::make_unique<PreferencesState>(m_model.m_defaults);
        preferences = stored.get();
    }
    in.pipelineAligner = preferences->pipelineAligner();
    in.pipelineMarkdup = preferences->pipelineMarkdup();
    in.fastqTrimEnabled = preferences->fastqTrimEnabled();
    // Cleaning up needs the application's consent, never the stored default alone.
    in.autoDeleteIntermediates = app && app->prefs().autoDeleteIntermediates();
    return in;
}

int PipelineWorkflowHost::threadLimit() const
{
    if (m_model.m_threadLimit)
        return m_model.m_threadLimit();
    return ExecutionResourceBudget::current(m_model.m_defaults).threadLimit();
}

std::optional<StorageReservePreflightResult> PipelineWorkflowHost::storageReservePreflight() const
{
    const WorkspaceModel* workspace = m_model.m_workspace.data();
    if (!workspace)
        return std::nullopt;
    return workspace->storageReservePreflight(std::nullopt, m_model.m_availableCapacity);
}

void PipelineWorkflowHost::clearAlignmentFile()
{
    if (WorkspaceModel* workspace = m_model.m_workspace.data())
        workspace->clearBAMFile();
}

void PipelineWorkflowHost::adoptAlignmentFile(const QString& path)
{
    if (WorkspaceModel* workspace = m_model.m_workspace.data())
        workspace->setBamFile(BAMFile(QUrl::fromLocalFile(path), false));
}

void PipelineWorkflowHost::log(const QString& line)
{
    m_model.logInfo(line);
}

void PipelineWorkflowHost::reportError(const QString& message)
{
    m_model.reportWorkflowError(message);
}

std::optional<QString> PipelineWorkflowHost::lastError() const
{
    const AppModel* app = m_model.m_appModel.data();
    return app ? app->lastError() : std::nullopt;
}

void PipelineWorkflowHost::setLastError(const std::optional<QString>& message)
{
    if (AppModel* app = m_model.m_appModel.data())
        app->setLastError(message);
}

bool PipelineWorkflowHost::isBusy() const
{
    const OperationModel* operation = m_model.m_operation.data();
    return operation
        && (operation->isProcessing() || (operation->pipelineRunState() && operation->pipelineRunState()->isRunning));
}

std::optional<QUuid> PipelineWorkflowHost::reserveExecution()
{
    OperationModel* operation = m_model.m_operation.data();
    return operation ? operation->reserveWorkflowExecution() : std::nullopt;
}

void PipelineWorkflowHost::bindCancellation(const QUuid& reservation, const CancellationToken& token)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->bindWorkflowCancellation(reservation, token);
}

void PipelineWorkflowHost::releaseExecution(const QUuid& reservation)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->releaseWorkflowExecution(reservation);
}

void PipelineWorkflowHost::startOperation(const WorkflowPreset& preset, const OperationStart& start,
                                          const CancellationToken& token, QFuture<void> finished)
{
    OperationModel* operation = m_model.m_operation.data();
    if (!operation)
        return;
    operation->startOperation(AppSection::analyze, start.tag, int(start.stepLabels.size()), start.firstStepLabel,
                              start.weights, start.stepLabels, start.title);
    operation->beginWorkflowProgress(preset, start.weights);
    operation->registerCancellableOperationTask(token, std::move(finished));
}

void PipelineWorkflowHost::finishRunOperation(const QString& tag, const QUuid& presetID)
{
    // Under the run's own tag, or under the progress placeholder's tag once the
    // workflow's progress plan has replaced it; an operation someone else
    // opened meanwhile is left alone.
    OperationModel* operation = m_model.m_operation.data();
    if (!operation)
        return;
    const std::optional<ActiveOperation>& active = operation->activeOperation();
    if (active && (active->tag == tag || active->tag == workflowOperationTag(presetID)))
        operation->finishOperation(active->tag);
}

void PipelineWorkflowHost::finishOperation(bool failed)
{
    OperationModel* operation = m_model.m_operation.data();
    if (!operation)
        return;
    if (failed)
        operation->markOperationFailed();
    operation->finishOperation();
}

void PipelineWorkflowHost::markOperationFailed()
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->markOperationFailed();
}

std::optional<PipelineRunState> PipelineWorkflowHost::runState() const
{
    const OperationModel* operation = m_model.m_operation.data();
    return operation ? operation->pipelineRunState() : std::nullopt;
}

void PipelineWorkflowHost::setRunState(const std::optional<PipelineRunState>& state)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->setPipelineRunState(state);
}

void PipelineWorkflowHost::beginStage(int index)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->beginWorkflowStage(index);
}

void PipelineWorkflowHost::beginProgressGroup(int group)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->beginWorkflowProgressGroup(group);
}

void PipelineWorkflowHost::setCurrentTask(const QString& text)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->setCurrentTask(text);
}

void PipelineWorkflowHost::updateStepProgress(double fraction)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->updateStepProgress(fraction);
}

void PipelineWorkflowHost::setActiveProcess(const std::shared_ptr<ChildProcess>& process)
{
    OperationModel* operation = m_model.m_operation.data();
    if (!operation)
        return;
    if (process || operation->activeProcess())
        operation->setActiveProcess(process);
}

std::shared_ptr<ProgressHeartbeatHandle> PipelineWorkflowHost::startHeartbeat(const QString& label,
                                                                              const QString& operationLabel)
{
    AppState* appState = m_model.m_appState.data();
    if (!appState)
        return nullptr;
    ProgressHeartbeatRequest beat;
    beat.label = label;
    beat.operationLabel = operationLabel;
    if (const OperationModel* operation = m_model.m_operation.data(); operation && operation->activeOperation())
        beat.operationTag = operation->activeOperation()->tag;
    beat.heartbeatIntervals = ProgressHeartbeatRequest::defaultIntervals();
    beat.maxAdaptiveInterval = ProgressHeartbeatRequest::defaultMaxAdaptiveInterval;
    return appState->startHeartbeat(std::move(beat));
}

void PipelineWorkflowHost::recordRun(RunType type, const QString& sampleName, const QString& outcome, double duration,
                                     const std::optional<QString>& runID, bool suppressAutomaticPDF)
{
    m_model.saveRunRecord(QUuid::createUuid(), type, sampleName, outcome, duration, 0, false, runID,
                          suppressAutomaticPDF);
}

void PipelineWorkflowHost::notifyTermination(WorkflowTerminationReason reason, double duration,
                                             const QString& sampleName)
{
    m_model.sendPipelineTerminationNotification(reason, duration, sampleName);
}

void PipelineWorkflowHost::offerOutputFolder(const QString& folder)
{
    if (OperationModel* operation = m_model.m_operation.data())
        operation->enqueueOpenFolderOffer(QUrl::fromLocalFile(folder));
}

void PipelineWorkflowHost::checkCacheWarning()
{
    if (WorkspaceModel* workspace = m_model.m_workspace.data())
        workspace->checkCacheWarningThreshold();
}

void PipelineWorkflowHost::resultsChanged(PipelineStepType type)
{
    if (type == PipelineStepType::hlaTyping)
        m_model.refreshHLAReportMissing();
}

} // namespace veltor
