#pragma once

#include "Services/Alignment/AlignmentRunContext.h"
#include "Services/Alignment/ComputeProfile.h"
#include "Services/Alignment/FASTQPairing.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class AppModel;
class AppState;
class LogModel;
class OperationModel;
class PreferencesState;
class ProgressHeartbeatScheduler;
class WorkspaceModel;
namespace detail {
struct AlignmentExecutionRun;
struct AlignmentRAMMonitor;
} // namespace detail

// The FASTQ alignment's state as an observable model (GUI thread).
class AlignmentModel : public QObject {
    Q_OBJECT

public:
    explicit AlignmentModel(QObject* parent = nullptr);

    // The name of the reference assembly chosen for FASTQ alignment; none when
    // none is chosen. Notifies only when the text changes.
    const std::optional<QString>& fastqSelectedReference() const { return m_fastqSelectedReference; }
    void setFastqSelectedReference(const std::optional<QString>& value);

    // The selected first and second FASTQ files. Notify only on a change.
    const std::optional<QString>& fastqR1() const { return m_fastqR1; }
    void setFastqR1(const std::optional<QString>& value);
    const std::optional<QString>& fastqR2() const { return m_fastqR2; }
    void setFastqR2(const std::optional<QString>& value);

    // The reference FASTA chosen explicitly for the alignment.
    const std::optional<QString>& alignReference() const { return m_alignReference; }
    void setAlignReference(const std::optional<QString>& value) { m_alignReference = value; }
    // The reference FASTA the alignment would use now: the explicit choice when
    // it is a readable file; none otherwise. Never throws.
    std::optional<QString> resolveAlignReference() const;

    // Aligns the selected FASTQ pair as a workflow step; ends through `done`.
    void alignFASTQ(const PipelineRunIdentity& identity, PipelineStepCompletion done);

    // ---- FASTQ input selection and thread sizing ----
    // Links (weak; an unset one suppresses its log lines, alerts or panel).
    void setLogModel(LogModel* log);
    void setAppModel(AppModel* app);
    void setWorkspaceModel(WorkspaceModel* workspace);

    // Ask the workspace's file panel for the R1 or R2 file and select it for
    // that read; nothing happens without a workspace or when the user cancels.
    void pickFastqR1();
    void pickFastqR2();
    // Clearing R1 clears the pair; clearing R2 leaves R1.
    void clearFastqR1();
    void clearFastqR2();
    // Makes a picked, dropped or opened FASTQ file an input: checks it (name,
    // whitespace, a readable regular file; a refusal raises an alert and
    // returns false with both slots unchanged), stores it (absolute) as `read` (none:
    // the read its name declares, else R1), fills the other slot with the one
    // mate beside it, logs an ambiguous mate and warns about a lane-split
    // sample. True when the file was taken.
    bool selectFastq(const QString& path, std::optional<FASTQPairing::Read> read = std::nullopt);

    // The user's aligner thread choice: 0 automatic, 1 or more a manual count
    // that can only lower the automatic one. Notifies only on a change.
    int alignThreadOverride() const { return m_alignThreadOverride; }
    void setAlignThreadOverride(int value);
    // The aligner threads the machine allows now (also the most the user may
    // choose): from the hardware profile of the temporary folder, detected once
    // per folder, and the resource budget, captured on every query.
    int autoAlignThreads() const;
    int maxAlignThreads() const;
    struct AlignResources {
        int threads = 1;
        int sortMemMB = 128; // samtools sort memory per sort thread
        bool operator==(const AlignResources&) const = default;
    };
    // The threads with the override applied, and the sort memory for them.
    AlignResources safeAlignResources() const;
    void reduceAlignThreads();
    void increaseAlignThreads();
    void resetAlignThreads();
    // Where the machine's facts come from (tests give fixed ones): the
    // hardware detection for a temporary folder and the current budget.
    using HardwareDetection = std::function<HardwareInfo(const QString& sortTempPath)>;
    using BudgetCapture = std::function<ExecutionResourceBudget()>;
    void setHardwareDetection(HardwareDetection detection);
    void setBudgetCapture(BudgetCapture capture) { m_budgetCapture = std::move(capture); }
    // ---- Streaming execution, run context, diagnostics, monitor, index and flagstat ----
    // Links (weak; every use checks the link).
    void setOperationModel(OperationModel* model);
    void setAppState(AppState* state);

    // The progress state of the running alignment. Notify only on a change.
    double alignProgress() const { return m_alignProgress; }
    void setAlignProgress(double value);
    const QString& alignPhaseLabel() const { return m_alignPhaseLabel; }
    void setAlignPhaseLabel(const QString& value);
    bool alignIOError() const { return m_alignIOError; }
    void setAlignIOError(bool value);
    int alignInsertSizeBP() const { return m_alignInsertSizeBP; }
    void setAlignInsertSizeBP(int value);
    qint64 fastpLastReportedReads() const { return m_fastpLastReportedReads; }
    void setFastpLastReportedReads(qint64 value) { m_fastpLastReportedReads = value; }
    const std::optional<QDateTime>& alignPipelineStartTime() const { return m_alignPipelineStartTime; }
    void setAlignPipelineStartTime(const std::optional<QDateTime>& value) { m_alignPipelineStartTime = value; }

    // Seams to the batch monitoring of the alignment driver (unset: batches
    // and time estimates are not followed), to the developer menu (unset: off),
    // to the free-memory reading (unset: the system's) and to the clock of the
    // heartbeat and the memory monitor (unset: real time).
    using BatchTimeHandler =
        std::function<void(double realSeconds, double cpuSeconds, std::optional<qint64> reads, bool alertSound)>;
    void setBatchTimeHandler(BatchTimeHandler handler) { m_batchTimeHandler = std::move(handler); }
    void setETAUpdater(std::function<void()> updater) { m_etaUpdater = std::move(updater); }
    void setDeveloperMenuProvider(std::function<bool()> provider) { m_developerMenu = std::move(provider); }
    void setAvailableMemoryProvider(std::function<quint64()> provider) { m_availableMemory = std::move(provider); }
    void setAlignmentScheduler(std::shared_ptr<ProgressHeartbeatScheduler> scheduler);

    // The run's preference snapshot, taken once when an alignment starts.
    static AlignmentRunPreferences alignmentRunPreferences(const PreferencesState& preferences);

    // Alignment, mate fixing, sorting and duplicate marking as one streaming
    // pipeline into the working BAM of the context's temporary folder. `done`
    // gets the result (none only when nothing could be started) on this
    // thread once the pipeline has ended and its clean-up is done; the caller
    // judges the outcome from the application's last error. Cancelling the
    // operation or `token` stops every process of the pipeline.
    using ExecutionDone = std::function<void(std::optional<AlignmentExecutionResult>)>;
    void runAlignmentExecution(const AlignmentExecutionContext& context, ExecutionDone done,
                               CancellationToken token = CancellationToken::none());
    bool isAlignmentExecutionRunning() const;
    static bool isLikelyMemoryKill(qint32 exitCode);

    // Turns the diagnostic pipeline's raw files into the folder's summary.
    void persistAlignmentPipelineDiagnostics(const QString& folder, const QStringList& stageNames);

    // The free-memory watch while the pipeline runs (one at a time).
    void startRAMMonitor();
    void stopRAMMonitor();
    bool isRAMMonitorRunning() const;

    // Steps 7 and 8: samtools index and samtools flagstat side by side.
    enum class AlignStepResult { success, cancelled, failed };
    using StepDone = std::function<void(AlignStepResult)>;
    void step7And8_indexAndFlagstat(const QString& samtools, const QString& cpu, const QString& outBAM, StepDone done,
                                    CancellationToken token = CancellationToken::none());
    QString alignmentToolFailureMessage(const QString& tool, const ProcessRunner::Result& result) const;
    // The index heartbeat's expected size for a BAM of `bamBytes`.
    static qint64 expectedIndexBytes(qint64 bamBytes);
    // `cpu` as a thread count: 1 when it is not a number, at least 1.
    static int threadCountFromText(const QString& cpu);

signals:
    void fastqFilesChanged();
    void fastqSelectedReferenceChanged();
    // ---- FASTQ input selection and thread sizing ----
    void alignThreadOverrideChanged();
    // Streaming execution state.
    void alignProgressChanged();
    void alignPhaseLabelChanged();
    void alignIOErrorChanged();
    void alignInsertSizeBPChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
    std::optional<QString> m_fastqR1;
    std::optional<QString> m_fastqR2;
    std::optional<QString> m_alignReference;

    // ---- FASTQ input selection and thread sizing ----
    void pickFastq(FASTQPairing::Read read);
    bool validateFileExtension(const QString& path, const QStringList& allowed, const QString& typeName);
    void warnAboutLaneSplit(const QString& r1Path);
    void raiseAlert(const QString& text);
    HardwareInfo detectedHardware() const;
    ComputeProfile computeProfile() const;
    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<WorkspaceModel> m_workspace;
    int m_alignThreadOverride = 0;
    HardwareDetection m_hardwareDetection;
    BudgetCapture m_budgetCapture;
    mutable std::optional<HardwareInfo> m_cachedHardware;
    mutable std::optional<QString> m_cachedHardwareTempPath;
    // ---- Streaming execution, run context, diagnostics, monitor, index and flagstat ----
    void logLine(const QString& text) const;
    void setLastError(const QString& message) const;
    bool operationCancelling() const;
    void handleExecutionLine(const std::shared_ptr<detail::AlignmentExecutionRun>& run, const QString& line);
    void handleExecutionExit(const std::shared_ptr<detail::AlignmentExecutionRun>& run, qint32 status);
    void finishAlignmentExecution(const std::shared_ptr<detail::AlignmentExecutionRun>& run);
    void launchAlignmentExecution(const std::shared_ptr<detail::AlignmentExecutionRun>& run);
    void scheduleExecutionHeartbeat(const std::shared_ptr<detail::AlignmentExecutionRun>& run);
    void executionHeartbeatTick(const std::shared_ptr<detail::AlignmentExecutionRun>& run);
    void scheduleRAMMonitorCycle(const std::shared_ptr<detail::AlignmentRAMMonitor>& monitor);
    void ramMonitorCycle(const std::shared_ptr<detail::AlignmentRAMMonitor>& monitor);
    std::shared_ptr<ProgressHeartbeatScheduler> alignmentScheduler() const;

    QPointer<OperationModel> m_operation;
    QPointer<AppState> m_appState;
    double m_alignProgress = 0;
    QString m_alignPhaseLabel;
    bool m_alignIOError = false;
    int m_alignInsertSizeBP = 0;
    qint64 m_fastpLastReportedReads = 0;
    std::optional<QDateTime> m_alignPipelineStartTime;
    BatchTimeHandler m_batchTimeHandler;
    std::function<void()> m_etaUpdater;
    std::function<bool()> m_developerMenu;
    std::function<quint64()> m_availableMemory;
    std::shared_ptr<ProgressHeartbeatScheduler> m_alignmentScheduler;
    // Shared so the types stay private to their sources; each one's destructor
    // stops what it runs (the pipeline's processes, the monitor's wake).
    std::shared_ptr<detail::AlignmentExecutionRun> m_executionRun;
    std::shared_ptr<detail::AlignmentRAMMonitor> m_ramMonitor;
};

} // namespace veltor
