#include "App/Models/PipelineModel.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineWorkflowHost.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/RunHistoryStore.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/RunHistoryRetentionPolicy.h"
#include "Services/Workflow/WorkflowEngine.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>

namespace veltor {
namespace {

const QString panelKey = QStringLiteral("selectedMicroarrayPanelFilename");

template <class T> bool store(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

PipelineModel::PipelineModel(DefaultsStore& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_host(std::make_unique<PipelineWorkflowHost>(*this))
    , m_engine(std::make_unique<WorkflowEngine>(*m_host))
{
    if (defaults.contains(panelKey))
        m_selectedMicroarrayPanelFilename = defaults.value(panelKey).toString();
    registerWorkflowSteps(m_engine->registry());
}

PipelineModel::~PipelineModel()
{
    // The engine stops a running workflow and gives back what it holds through
    // the host, which reads this model: both go while the model is whole.
    m_engine.reset();
    m_host.reset();
}

// ---- Links ------------------------------------------------------------------------

void PipelineModel::setLogModel(LogModel* log)
{
    m_log = log;
}
void PipelineModel::setAppModel(AppModel* app)
{
    m_appModel = app;
}
void PipelineModel::setOperationModel(OperationModel* operation)
{
    m_operation = operation;
}
void PipelineModel::setWorkspaceModel(WorkspaceModel* workspace)
{
    m_workspace = workspace;
    installRegionOperations(workspace);
}
void PipelineModel::setToolsModel(ToolsModel* tools)
{
    m_tools = tools;
}
void PipelineModel::setAlignmentModel(AlignmentModel* alignment)
{
    m_alignment = alignment;
}

void PipelineModel::setAppState(AppState* appState)
{
    m_appState = appState;
}

void PipelineModel::logInfo(const QString& text) const
{
    if (LogModel* log = m_log.data())
        log->log(text, LogLevel::info, false, true);
}

void PipelineModel::raiseErrorAlert(const QString& text) const
{
    if (AppModel* app = m_appModel.data())
        app->setPendingErrorAlert(text);
}

// ---- Observable state -----------------------------------------------------------------

void PipelineModel::setHlaReportShowClinical(bool value)
{
    if (store(m_hlaReportShowClinical, value))
        emit hlaReportShowClinicalChanged();
}

void PipelineModel::setHlaReportMissing(bool value)
{
    if (store(m_hlaReportMissing, value))
        emit hlaReportMissingChanged();
}

void PipelineModel::setSelectedMicroarrayPanelFilename(const std::optional<QString>& value)
{
    if (store(m_selectedMicroarrayPanelFilename, value))
        emit selectedMicroarrayPanelFilenameChanged();
    // Written on every assignment, so the stored choice follows the model even
    // when someone else changed the key meanwhile.
    if (value && !value->isEmpty())
        m_defaults.setValue(panelKey, *value);
    else
        m_defaults.remove(panelKey);
}

void PipelineModel::setMicroarrayFormats(const QSet<QString>& value)
{
    if (store(m_microarrayFormats, value))
        emit microarrayFormatsChanged();
}

void PipelineModel::setMicroarrayHTMLOverviewEnabled(bool value)
{
    if (store(m_microarrayHTMLOverviewEnabled, value))
        emit microarrayHTMLOverviewEnabledChanged();
}

void PipelineModel::setLastVeltorDeepOverviewURL(const std::optional<QString>& value)
{
    if (store(m_lastVeltorDeepOverviewURL, value))
        emit lastVeltorDeepOverviewChanged();
}

void PipelineModel::setLastVeltorDeepOverviewIncludesHTML(bool value)
{
    if (store(m_lastVeltorDeepOverviewIncludesHTML, value))
        emit lastVeltorDeepOverviewChanged();
}

void PipelineModel::setMicroarrayBuilding(bool value)
{
    if (store(m_microarrayBuilding, value))
        emit microarrayBuildingChanged();
}

void PipelineModel::setMicroarrayBuildProgress(double value)
{
    if (store(m_microarrayBuildProgress, value))
        emit microarrayBuildProgressChanged();
}

void PipelineModel::setSelectedMTHaplogroupVCF(const std::optional<QString>& value)
{
    if (store(m_selectedMTHaplogroupVCF, value))
        emit selectedMTHaplogroupVCFChanged();
}

void PipelineModel::setSelectedPRSScoreFiles(const QStringList& value)
{
    if (store(m_selectedPRSScoreFiles, value))
        emit selectedPRSScoreFilesChanged();
}

std::optional<QString> PipelineModel::selectedPRSScoreFile() const
{
    if (m_selectedPRSScoreFiles.isEmpty())
        return std::nullopt;
    return m_selectedPRSScoreFiles.first();
}

void PipelineModel::setSelectedPRSScoreFile(const std::optional<QString>& value)
{
    setSelectedPRSScoreFiles(value ? QStringList{*value} : QStringList{});
}

void PipelineModel::setSelectedPRSSNPFile(const std::optional<QString>& value)
{
    if (store(m_selectedPRSSNPFile, value))
        emit selectedPRSSNPFileChanged();
}

void PipelineModel::setSelectedPRSHLAFile(const std::optional<QString>& value)
{
    if (store(m_selectedPRSHLAFile, value))
        emit selectedPRSHLAFileChanged();
}

void PipelineModel::setKildaLatestNextflowPhase(const QString& value)
{
    if (store(m_kildaLatestNextflowPhase, value))
        emit kildaLatestNextflowPhaseChanged();
}

// ---- Run history ----------------------------------------------------------------------

void PipelineModel::setRunHistory(const QList<RunRecord>& history)
{
    m_runHistory = history;
    emit runHistoryChanged();
}

bool PipelineModel::isWorkflowRunActive() const
{
    const OperationModel* operation = m_operation.data();
    return operation && operation->pipelineRunState() && operation->pipelineRunState()->isRunning;
}

int PipelineModel::runHistoryLimit() const
{
    if (const AppModel* app = m_appModel.data())
        return app->prefs().runHistoryLimit();
    return RunHistoryRetentionPolicy::defaultLimit;
}

void PipelineModel::saveRunRecord(const QUuid& id, RunType type, const QString& sampleName, const QString& outcome,
                                  double duration, double avgBatch, bool tempInternal,
                                  const std::optional<QString>& runId, bool suppressAutomaticPDF)
{
    if (isWorkflowRunActive()) {
        // The workflow's own record summarises this step's commands.
        logInfo(
            QStringLiteral("ℹ️ Run-History: Einzelschritt wird im Hauptworkflow zusammengefasst (kein separater "
                           "Eintrag)."));
        return;
    }
    const QString runLog = m_log ? m_log->captureRunLog() : QString();
    // The constructor redacts the home folder from the log.
    const RunRecord record(id, QDateTime::currentDateTimeUtc(), sampleName, duration, avgBatch, tempInternal, outcome,
                           type, runLog, currentPipelinePerformanceSummary(), runId);
    const int limit = runHistoryLimit();
    try {
        // An empty mirror may only mean the history was never loaded into the
        // model: then the record is prepended to the file's records rather than
        // replacing them. A loaded mirror is written as it is, so records kept
        // in memory after a failed write are stored with the next one.
        setRunHistory(
            m_runHistory.isEmpty()
                ? RunHistoryStore::append(record, m_runHistory, limit)
                : RunHistoryStore::persist(RunHistoryStore::historyByPrepending(record, m_runHistory, limit), limit));
    } catch (const std::exception& error) {
        setRunHistory(RunHistoryStore::historyByPrepending(record, m_runHistory, limit));
        logInfo(QStringLiteral("[Warnung] Run-History konnte nicht gespeichert werden: ") + describeError(error));
    }
    if (!suppressAutomaticPDF)
        scheduleAutomaticPDFIfEligible(record);
    beginPipelinePerformanceRun();
}

bool PipelineModel::clearRunHistory()
{
    const int limit = RunHistoryRetentionPolicy::configuredLimit(m_defaults);
    try {
        setRunHistory(RunHistoryStore::persist({}, limit));
        return true;
    } catch (const std::exception& error) {
        raiseErrorAlert(l10n("error.runHistory.clearFailed"));
        logInfo(QStringLiteral("[Warnung] Run-History konnte nicht gelöscht werden: ") + describeError(error));
        return false;
    }
}

void PipelineModel::applyRunHistoryRetention(qint64 limit)
{
    const int validated = RunHistoryRetentionPolicy::validatedLimit(limit);
    try {
        setRunHistory(RunHistoryStore::persist(m_runHistory.mid(0, validated), validated));
    } catch (const std::exception& error) {
        raiseErrorAlert(l10n("error.runHistory.retentionFailed"));
        logInfo(QStringLiteral("[Warnung] Run-History konnte nicht gekürzt werden: ") + describeError(error));
    }
}

void PipelineModel::scheduleAutomaticPDFIfEligible(const RunRecord& record)
{
    if (m_automaticReportScheduler && m_workspace && m_workspace->effectiveOutputDir())
        m_automaticReportScheduler(record);
}

// ---- Command timings -------------------------------------------------------------------

void PipelineModel::recordPipelinePerformanceEvent(const PipelineCommandPerformanceEvent& event)
{
    m_performanceRecorder.record(event);
    emit pipelinePerformanceRecorderChanged();
}

void PipelineModel::beginPipelinePerformanceRun()
{
    if (store(m_performanceRunStartIndex, m_performanceRecorder.events().size()))
        emit pipelinePerformanceRunStartIndexChanged();
}

QList<PipelineCommandPerformanceEvent> PipelineModel::currentPipelinePerformanceEvents() const
{
    const QList<PipelineCommandPerformanceEvent>& events = m_performanceRecorder.events();
    const qsizetype start = std::min(std::max<qsizetype>(m_performanceRunStartIndex, 0), events.size());
    return events.mid(start);
}

QList<PipelineCommandPerformanceSummary> PipelineModel::currentPipelinePerformanceSummary() const
{
    return PipelinePerformanceRecorder::summariesByCommand(currentPipelinePerformanceEvents());
}

PipelineCommandExecutor PipelineModel::makePipelineCommandExecutor(PipelineCommandExecutor::Runner runner,
                                                                   PipelineCommandExecutor::Clock clock)
{
    if (!runner)
        runner = &PipelineCommandExecutor::runWithProcessRunner;
    if (!clock)
        clock = [] { return std::chrono::system_clock::now(); };
    QPointer<PipelineModel> guard(this);
    // Events are queued to the model's thread rather than waited for: a worker
    // blocking on the GUI thread could deadlock with a GUI thread that waits for
    // the worker. Queued events reach the model before anything the step posts
    // after the command, so a record saved later still sees them. The relay
    // lives on the model's thread as long as the executor, so posting to it is
    // safe even when the model is destroyed meanwhile.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
    auto sink = [guard, relay](const PipelineCommandPerformanceEvent& event) {
        if (QThread::currentThread() == relay->thread()) {
            if (guard)
                guard->recordPipelinePerformanceEvent(event);
            return;
        }
        QMetaObject::invokeMethod(
            relay.get(),
            [guard, event] {
                if (guard)
                    guard->recordPipelinePerformanceEvent(event);
            },
            Qt::QueuedConnection);
    };
    return PipelineCommandExecutor(std::move(runner), std::move(clock), std::move(sink));
}

} // namespace veltor

#include "moc_PipelineModel.cpp"
