#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "App/Settings/PreferencesState.h"

namespace veltor {

AlignmentRunPreferences AlignmentModel::alignmentRunPreferences(const PreferencesState& preferences)
{
    AlignmentRunPreferences snapshot;
    snapshot.pipelineAligner = preferences.pipelineAligner();
    snapshot.pipelineSorter = preferences.pipelineSorter();
    snapshot.pipelineMarkdup = preferences.pipelineMarkdup();
    snapshot.bwaMarkSecondary = preferences.bwaMarkSecondary();
    snapshot.fastqTrimEnabled = preferences.fastqTrimEnabled();
    snapshot.resourceProfile = preferences.resourceProfile();
    snapshot.alertSoundEnabled = preferences.alertSoundEnabled();
    return snapshot;
}

void AlignmentModel::setOperationModel(OperationModel* model)
{
    m_operation = model;
}

void AlignmentModel::setAppState(AppState* state)
{
    m_appState = state;
}

void AlignmentModel::setAlignProgress(double value)
{
    if (m_alignProgress == value)
        return;
    m_alignProgress = value;
    emit alignProgressChanged();
}

void AlignmentModel::setAlignPhaseLabel(const QString& value)
{
    if (m_alignPhaseLabel == value)
        return;
    m_alignPhaseLabel = value;
    emit alignPhaseLabelChanged();
}

void AlignmentModel::setAlignIOError(bool value)
{
    if (m_alignIOError == value)
        return;
    m_alignIOError = value;
    emit alignIOErrorChanged();
}

void AlignmentModel::setAlignInsertSizeBP(int value)
{
    if (m_alignInsertSizeBP == value)
        return;
    m_alignInsertSizeBP = value;
    emit alignInsertSizeBPChanged();
}

void AlignmentModel::setAlignmentScheduler(std::shared_ptr<ProgressHeartbeatScheduler> scheduler)
{
    m_alignmentScheduler = std::move(scheduler);
}

std::shared_ptr<ProgressHeartbeatScheduler> AlignmentModel::alignmentScheduler() const
{
    return m_alignmentScheduler ? m_alignmentScheduler : ProgressHeartbeatScheduler::system();
}

void AlignmentModel::logLine(const QString& text) const
{
    if (m_log)
        m_log->log(text, LogLevel::info);
}

void AlignmentModel::setLastError(const QString& message) const
{
    if (m_appModel)
        m_appModel->setLastError(message);
}

bool AlignmentModel::operationCancelling() const
{
    return m_operation && m_operation->isCancelling();
}

} // namespace veltor
