#pragma once

#include "App/Models/ActiveOperation.h"
#include "App/Models/AppSection.h"
#include "App/Models/WorkflowProgressPlan.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/LogSinks.h"
#include "Services/Runtime/SleepInhibitor.h"
#include "Services/Workflow/PipelineRunState.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace veltor {

class ChildProcess;
class StreamingRunner;
struct WorkflowPreset;

// The one foreground operation of the application (GUI thread): the long piece
// of work that the operation bar, the progress line and the cancel button show.
// Work opens an operation here, moves it through numbered, weighted steps,
// reports fractions within a step and finishes it with an outcome. The model
// also keeps the running workflow's progress plan, the single-workflow
// reservation and preflight, everything a cancel must reach (a unit of work,
// child processes under a generation, streaming runs), the retry-or-cancel
// prompt, open-folder offers and the keep-awake hold.
//
// Every member runs on the model's thread unless it says otherwise; background
// work hops there for each report and passes its ProgressOwner, so reports of an
// operation that has finished, been replaced or is being cancelled are dropped.
class OperationModel : public QObject {
    Q_OBJECT

public:
    // The owner token of an operation: background work takes it at its start
    // and passes it with each report.
    struct ProgressOwner {
        QString tag;
        QDateTime startedAt;
        bool operator==(const ProgressOwner&) const = default;
    };

    enum class OperationOutcome { success, failed, cancelled };

    // The last successful finish, shown until dismissed.
    struct OperationCompletion {
        QDateTime id;  // the moment of the finish
        QString label; // section label, " · ", step label
        int durationSeconds = 0;
        bool operator==(const OperationCompletion&) const = default;
    };

    // `cancelled` for a cancellation error, `failed` for any other.
    static OperationOutcome terminalOutcome(std::exception_ptr error);

    // Where runtime events go (RuntimeDiagnostics::record unless replaced).
    using EventRecorder = std::function<void(const QString& event, const std::optional<DiagnosticCorrelation>& context,
                                             const QMap<QString, QString>& fields)>;
    // Where calibration lines go (CalibrationLog::record with no metrics unless replaced).
    using CalibrationRecorder =
        std::function<void(const QString& category, const QString& type, double seconds, const QString& outcome)>;
    // The application-wide pending error (the root model's last error).
    using LastErrorProvider = std::function<std::optional<QString>()>;

    explicit OperationModel(QObject* parent = nullptr);
    // Answers every waiting retry asker with cancel and releases what is held.
    ~OperationModel() override;

    // ---- Wiring -------------------------------------------------------------
    // Activity-log lines of this model; the wiring connects it to the log
    // model with persistence to the session log. Without a sink lines go to the
    // system log only.
    void setLogSink(LogMessageSink sink) { m_log = std::move(sink); }
    void setLastErrorProvider(LastErrorProvider provider) { m_lastError = std::move(provider); }
    void setEventRecorder(EventRecorder recorder) { m_recordEvent = std::move(recorder); }
    void setCalibrationRecorder(CalibrationRecorder recorder) { m_recordCalibration = std::move(recorder); }
    // The inhibitor behind the process activity and the keep-awake hold
    // (SleepInhibitor::system() unless replaced).
    void setSleepInhibitor(std::shared_ptr<SleepInhibitor> inhibitor);
    // How long a further retry asker waits for an open prompt (60 s).
    void setRetryWaitLimit(std::chrono::milliseconds limit) { m_retryWaitLimit = limit; }

    // ---- State ----------------------------------------------------------------
    bool isProcessing() const { return m_isProcessing; }
    const std::optional<QUuid>& workflowExecutionID() const { return m_workflowExecutionID; }
    const QString& currentTask() const { return m_currentTask; }
    void setCurrentTask(const QString& text);
    const std::optional<WorkflowProgressPlan>& workflowProgressPlan() const { return m_workflowProgressPlan; }
    const std::optional<ActiveOperation>& workflowLastOperation() const { return m_workflowLastOperation; }
    const std::optional<ActiveOperation>& activeOperation() const { return m_activeOperation; }
    // Also runs the workflow hook: while a plan exists a present value is kept
    // as the workflow's last operation.
    void setActiveOperationValue(const std::optional<ActiveOperation>& operation);
    const QString& bamTask() const { return m_bamTask; }
    void setBamTask(const QString& text);
    double vcfProgress() const { return m_vcfProgress; }
    void setVcfProgress(double fraction);
    bool isCancelling() const { return m_isCancelling; }
    // Ends a cancel's cancelling state once its run has been wound up.
    void clearCancelling() { setCancelling(false); }
    const std::optional<PipelineRunState>& pipelineRunState() const { return m_pipelineRunState; }
    void setPipelineRunState(const std::optional<PipelineRunState>& state);
    const std::optional<QDateTime>& operationStartedAt() const { return m_operationStartedAt; }
    const std::optional<DiagnosticCorrelation>& diagnosticOperationContext() const { return m_diagnosticContext; }
    const std::optional<QDateTime>& lastOperationFinishedAt() const { return m_lastOperationFinishedAt; }
    const QString& lastOperationSummary() const { return m_lastOperationSummary; }
    const std::optional<OperationOutcome>& lastOperationOutcome() const { return m_lastOperationOutcome; }
    OperationOutcome currentOperationOutcome() const { return m_currentOperationOutcome; }
    const std::optional<OperationCompletion>& lastCompletion() const { return m_lastCompletion; }
    // Whether the process activity (sleep inhibition) is held.
    bool holdsProcessActivity() const { return bool(m_sleepAssertion) || m_sleepAssertionFailed; }
    bool automaticTerminationDisabled() const { return m_automaticTerminationDisabled; }

    // ---- Lifecycle --------------------------------------------------------------
    // Opens a new operation, replacing an open one (whose trail is closed as
    // "superseded"). totalSteps below 1 count as 1; weights are used only when
    // there are exactly totalSteps positive ones.
    void setActiveOperation(AppSection section, const QString& tag, int totalSteps, const QString& firstStepLabel,
                            const QList<double>& stepWeights = {}, const QStringList& stepLabels = {},
                            const std::optional<QString>& operationTitle = std::nullopt);
    void startOperation(AppSection section, const QString& tag, int totalSteps, const QString& firstStepLabel,
                        const QList<double>& stepWeights = {}, const QStringList& stepLabels = {},
                        const std::optional<QString>& operationTitle = std::nullopt);
    // Opens only when no operation is open and the model is not busy.
    bool startOperationIfIdle(AppSection section, const QString& tag, int totalSteps, const QString& firstStepLabel,
                              const QList<double>& stepWeights = {}, const QStringList& stepLabels = {},
                              const std::optional<QString>& operationTitle = std::nullopt);

    void advanceStep(int step, const QString& label);
    void advanceStep(int step, const QString& label, const std::optional<ProgressOwner>& owner);
    void updateStepProgress(double fraction);
    void updateStepProgress(double fraction, const std::optional<ProgressOwner>& owner);
    void updateOverallProgress(double fraction);
    void updateOverallProgress(double fraction, const std::optional<ProgressOwner>& owner);
    void updateStepRangeProgress(int fromStep, int throughStep, double subProgress);
    void updateETAText(const std::optional<QString>& text);
    std::optional<ProgressOwner> currentProgressOwner() const;

    void markOperationCancelled();
    void markOperationFailed();
    void finishCurrentOperation(OperationOutcome outcome);
    void finishOperation();
    void finishOperation(const QString& ifTagMatches);
    void finishOperation(const QString& ifTagMatches, OperationOutcome outcome);
    void dismissCompletion();
    int operationElapsedSeconds() const;
    std::optional<AppSection> processingSection() const;

    void beginSleepAssertion(const QString& reason);
    void endSleepAssertion();
    // Linux has no automatic termination of idle applications; the flag keeps
    // the bookkeeping the callers rely on.
    void beginAutomaticTerminationProtection();
    void endAutomaticTerminationProtection();

    // ---- Step labels --------------------------------------------------------------
    static std::optional<QStringList> defaultStepLabels(AppSection section, const QString& tag, int totalSteps,
                                                        const QString& firstStepLabel);
    // Exactly totalSteps (at least 1) labels: the provided ones when all fit,
    // else the default list when it fits, else numbered generic labels.
    static QStringList normalizedStepLabels(AppSection section, const QString& tag, int totalSteps,
                                            const QString& firstStepLabel, const QStringList& provided);

    // ---- Workflow progress --------------------------------------------------------
    void beginWorkflowProgress(const WorkflowPreset& preset, const QList<double>& weights);
    void beginWorkflowStage(int stage);
    void beginWorkflowProgressGroup(int group);
    // The operation the bar shows: during a running workflow the active (or
    // last) operation mapped onto the whole run, else the active operation.
    std::optional<ActiveOperation> presentedOperation() const;

    // ---- Open-folder offers and report ownership ------------------------------------
    const std::optional<QUrl>& pendingOpenFolderURL() const { return m_pendingOpenFolderURL; }
    const QList<QUrl>& pendingOpenFolderQueue() const { return m_pendingOpenFolderQueue; }
    void enqueueOpenFolderOffer(const QUrl& folder);
    void dismissCurrentOpenFolderOffer();
    void clearOpenFolderOffers();
    bool ownsReportOperation(const std::optional<QString>& attemptID) const;
    void finishOwnedReportOperation(const std::optional<QString>& attemptID, OperationOutcome outcome);
    // Throws CancellationError when `token` is cancelled or the report
    // operation is no longer the caller's.
    void adoptReservedReportOperation(const QString& attemptID, const CancellationToken& token) const;

    // ---- Cancellation and process registration ------------------------------------------
    // Registers the unit of work a cancel stops: `token` cancels it, `finished`
    // completes when it has ended. A replaced unit is released, not cancelled.
    quint64 registerCancellableOperationTask(CancellationToken token, QFuture<void> finished);
    void clearCancellableOperationTask(quint64 generation);
    bool hasCancellableOperationTask() const { return m_activeCancellableTask.has_value(); }
    quint64 beginActiveProcessRegistration();
    // A process under a stale generation, or registered during a cancel, is
    // stopped at once instead.
    void registerActiveProcess(const std::shared_ptr<ChildProcess>& process, std::optional<quint64> generation);
    void deregisterActiveProcesses(std::optional<quint64> generation);
    // Drops one finished process from the list (nothing when it is not there).
    void removeActiveProcess(const std::shared_ptr<ChildProcess>& process);
    const QList<std::shared_ptr<ChildProcess>>& activeProcesses() const { return m_activeProcesses; }
    quint64 activeProcessGeneration() const { return m_activeProcessGeneration; }
    const std::shared_ptr<ChildProcess>& activeProcess() const { return m_activeProcess; }
    void setActiveProcess(std::shared_ptr<ChildProcess> process);
    void addActiveRunner(std::shared_ptr<StreamingRunner> runner);
    void removeActiveRunner(const std::shared_ptr<StreamingRunner>& runner);
    const QList<std::shared_ptr<StreamingRunner>>& activeRunners() const { return m_activeRunners; }
    // Advanced by every cancel; tool runs compare it with the value at their start.
    quint64 processCancellationEpoch() const { return m_processCancellationEpoch; }
    // The user's cancel: stops everything the operation started, without
    // waiting for any process to exit.
    void cancelCurrentOperation();
    // ---- Alignment file loading ----
    // (clearCancelling above: loading a new file clears a cancel flag a
    // cancelled operation left set.)
    // Cancel confirmation shown by the interface.
    bool showCancelConfirmation() const { return m_showCancelConfirmation; }
    const std::optional<QString>& pendingCancelDownloadLabel() const { return m_pendingCancelDownloadLabel; }
    const QString& pendingCancelMessage() const { return m_pendingCancelMessage; }
    void requestCancelConfirmation(const QString& message, const std::optional<QString>& downloadLabel,
                                   std::function<void()> handler);
    // Every descendant of `pid` (never `pid` itself): SIGTERM deepest first, then
    // SIGKILL in the same order. Synchronous; any thread; touches no model state.
    static void terminateDescendantsSyncNow(pid_t pid);

    // ---- Retry-or-cancel prompt ----------------------------------------------------
    bool showRetryAlert() const { return m_showRetryAlert; }
    const QString& retryAlertMessage() const { return m_retryAlertMessage; }
    const QString& retryAlertStep() const { return m_retryAlertStep; }
    bool isRetryAlertActive() const { return m_isRetryAlertActive; }
    const std::optional<QUuid>& retryAlertRequestID() const { return m_retryAlertRequestID; }
    bool hasRetryContinuation() const { return bool(m_retryContinuation); }
    // Asks the user; `answer` gets true for retry, once, on this thread.
    // Cancellation of `token` or the user's cancel answer false.
    void askRetryOrCancel(const QString& step, const QString& error, const CancellationToken& token,
                          std::function<void(bool)> answer);
    // The same for a worker thread (never the model's): blocks until answered
    // or `token` is cancelled.
    bool askRetryOrCancelBlocking(const QString& step, const QString& error, const CancellationToken& token);
    void resolveRetryAlert(bool retry);
    void setRetryContinuation(std::function<void(bool)> continuation);
    void resumeRetryContinuation(bool answer);

    // ---- Keep-awake -----------------------------------------------------------------
    bool isKeepAwakeRunning() const { return bool(m_keepAwake); }
    void startCaffeinate();
    void stopCaffeinate();

    // ---- Workflow execution gate -------------------------------------------------------
    // Asynchronous callbacks on this thread: check answers once, run signals its end.
    using CheckCallback = std::function<void(std::function<void(bool)> answer)>;
    using RunCallback = std::function<void(std::function<void()> done)>;
    // Opens the preflight operation, waits for `check`, and when it passes
    // finishes the preflight and waits for `run`. `completion` is called once
    // when all is done or refused. Cancelling `token` cancels the preflight.
    void runWorkflowWithPreflight(const QUuid& presetID, const std::optional<QString>& operationTitle,
                                  CheckCallback check, RunCallback run, const CancellationToken& token,
                                  std::function<void()> completion);
    void runWorkflowAfterOverride(const QUuid& presetID, const QString& operationTitle, bool shouldRun,
                                  std::function<void()> apply, RunCallback run, const CancellationToken& token,
                                  std::function<void()> completion);
    bool isWorkflowPreflightRunning(const QUuid& presetID) const;
    std::optional<QUuid> reserveWorkflowExecution();
    // Ties the run's token to its reservation: every cancel of the operation
    // while `reservation` holds cancels `token`, whoever holds the cancellable
    // task slot then (a step may register its own). Dropped on release.
    void bindWorkflowCancellation(const QUuid& reservation, CancellationToken token);
    void releaseWorkflowExecution(const QUuid& reservation);

signals:
    void isProcessingChanged();
    void currentTaskChanged();
    void workflowProgressPlanChanged();
    void workflowLastOperationChanged();
    void activeOperationChanged();
    void bamTaskChanged();
    void vcfProgressChanged();
    void isCancellingChanged();
    void pipelineRunStateChanged();
    void operationStartedAtChanged();
    void diagnosticOperationContextChanged();
    void lastOperationChanged(); // finished-at, summary, outcome
    void lastCompletionChanged();
    void retryAlertChanged();
    void cancelConfirmationChanged();
    void processesChanged(); // active process, processes, runners
    void keepAwakeChanged();
    void openFolderOfferChanged();

private:
    struct RetryAsk;
    struct Preflight;

    void record(const QString& event, const QMap<QString, QString>& fields = {}) const;
    void writeLog(const QString& text, LogLevel level) const;
    void recordCalibration(const ActiveOperation& operation, const QString& outcome) const;
    OperationOutcome resolvedOperationOutcome() const;
    double secondsSinceStart() const;
    bool ownsProgress(const std::optional<ProgressOwner>& owner) const;
    void applyProgressCandidate(ActiveOperation& operation, double candidate);
    void setProcessing(bool value);
    void setCancelling(bool value);
    void setOperationStartedAt(const std::optional<QDateTime>& value);
    void setDiagnosticContext(const std::optional<DiagnosticCorrelation>& value);
    void setLastCompletion(const std::optional<OperationCompletion>& value);
    void setWorkflowProgressPlan(const std::optional<WorkflowProgressPlan>& plan);
    void setWorkflowLastOperation(const std::optional<ActiveOperation>& operation);
    void setRetryFlags(std::optional<QUuid> requestID, bool show, bool active);
    void continueRetryAsk(const std::shared_ptr<RetryAsk>& ask, int sleepsLeft);
    void openRetryPrompt(const std::shared_ptr<RetryAsk>& ask);
    void finishRetryAsk(const std::shared_ptr<RetryAsk>& ask, bool answer);
    void runPreflightWork(const std::shared_ptr<Preflight>& work);
    void exitPreflight(const std::shared_ptr<Preflight>& work);
    void stopProcess(const std::shared_ptr<ChildProcess>& process) const;

    // Wiring.
    LogMessageSink m_log;
    LastErrorProvider m_lastError;
    EventRecorder m_recordEvent;
    CalibrationRecorder m_recordCalibration;
    std::shared_ptr<SleepInhibitor> m_inhibitor;
    std::chrono::milliseconds m_retryWaitLimit{60'000};

    bool m_isProcessing = false;
    std::optional<QUuid> m_workflowExecutionID;
    std::optional<CancellationToken> m_workflowCancellation; // of the reserved run
    QString m_currentTask;
    std::optional<WorkflowProgressPlan> m_workflowProgressPlan;
    std::optional<ActiveOperation> m_workflowLastOperation;
    std::optional<ActiveOperation> m_activeOperation;
    QString m_bamTask;
    double m_vcfProgress = 0;
    bool m_isCancelling = false;
    std::optional<PipelineRunState> m_pipelineRunState;
    std::optional<QDateTime> m_operationStartedAt;
    std::optional<DiagnosticCorrelation> m_diagnosticContext;
    std::optional<QDateTime> m_lastOperationFinishedAt;
    QString m_lastOperationSummary;
    std::optional<OperationOutcome> m_lastOperationOutcome;
    OperationOutcome m_currentOperationOutcome = OperationOutcome::success;
    std::optional<OperationCompletion> m_lastCompletion;
    std::unique_ptr<SleepInhibitor::Hold> m_sleepAssertion;
    // Taking the activity failed; it counts as held so it is released once.
    bool m_sleepAssertionFailed = false;
    bool m_automaticTerminationDisabled = false;

    bool m_showRetryAlert = false;
    QString m_retryAlertMessage;
    QString m_retryAlertStep;
    std::function<void(bool)> m_retryContinuation;
    bool m_isRetryAlertActive = false;
    std::optional<QUuid> m_retryAlertRequestID;
    QList<std::shared_ptr<RetryAsk>> m_retryAsks; // askers not yet answered

    bool m_showCancelConfirmation = false;
    std::optional<QString> m_pendingCancelDownloadLabel;
    QString m_pendingCancelMessage;
    std::function<void()> m_pendingCancelHandler;

    std::shared_ptr<ChildProcess> m_activeProcess;
    QList<std::shared_ptr<ChildProcess>> m_activeProcesses;
    quint64 m_activeProcessGeneration = 0;
    quint64 m_processCancellationEpoch = 0;
    QList<std::shared_ptr<StreamingRunner>> m_activeRunners;
    std::optional<CancellationToken> m_activeCancellableTask;
    quint64 m_activeCancellableOperationGeneration = 0;

    std::unique_ptr<SleepInhibitor::Hold> m_keepAwake;

    std::optional<QUrl> m_pendingOpenFolderURL;
    QList<QUrl> m_pendingOpenFolderQueue;
};

template <> struct EnumCases<OperationModel::OperationOutcome> {
    static constexpr std::array values{
        std::pair{OperationModel::OperationOutcome::success, std::string_view("success")},
        std::pair{OperationModel::OperationOutcome::failed, std::string_view("failed")},
        std::pair{OperationModel::OperationOutcome::cancelled, std::string_view("cancelled")},
    };
};

} // namespace veltor
