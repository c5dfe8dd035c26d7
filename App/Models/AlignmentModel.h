#pragma once

#include "App/Models/OperationModel.h"
#include "Models/MarkdupReport.h"
#include "Services/Alignment/AlignmentRunContext.h"
#include "Services/Alignment/AlignmentThroughput.h"
#include "Services/Alignment/FASTQQualityEncoding.h"
#include "Services/Alignment/ComputeProfile.h"
#include "Services/Alignment/FASTQPairing.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Analysis/SampleQC/SequencerInfo.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class AppModel;
class AppState;
class ChildProcess;
class LogModel;
class OperationModel;
class PipelineModel;
class PreferencesState;
class ProgressHeartbeatScheduler;
class ToolsModel;
class WorkspaceModel;
namespace detail {
struct AlignmentExecutionRun;
struct AlignmentRAMMonitor;
struct AlignmentDriverRun;
struct AlignmentResumeRun;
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

    // The reference FASTA of an alignment run: the test reference, else the
    // library file of the chosen name, else the loaded alignment file's
    // reference, else the first library default. None with the reason set as
    // the application's last error. Never throws.
    std::optional<QString> resolveAlignReference();
    // The same search without the log line and without setting an error: what
    // the workflow's input snapshot (taken many times per run) names.
    std::optional<QString> findAlignReference() const;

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

    // ---- Alignment state, throughput monitoring and the driver's steps ----
    ~AlignmentModel() override;
    void setToolsModel(ToolsModel* tools);
    void setPipelineModel(PipelineModel* pipeline);
    // Plays the alert sound of a strong slowdown (the shell installs the
    // system beep; unset: silent).
    void setAlertSound(std::function<void()> beep) { m_alertSound = std::move(beep); }

    const std::optional<QString>& testReferenceOverride() const { return m_testReferenceOverride; }
    void setTestReferenceOverride(const std::optional<QString>& value);
    const std::optional<QString>& fastqTrimR1() const { return m_fastqTrimR1; }
    const std::optional<QString>& fastqTrimR2() const { return m_fastqTrimR2; }
    void setFastqTrimFiles(const std::optional<QString>& r1, const std::optional<QString>& r2);
    const QString& alignETA() const { return m_alignETA; }
    const QList<double>& alignBatchTimes() const { return m_alignBatchTimes; }
    double alignCurrentBatchSec() const { return m_alignCurrentBatchSec; }
    double alignAvgBatchSec() const { return m_alignAvgBatchSec; }
    const QList<double>& alignBaselineTimes() const { return m_alignBaselineTimes; }
    const QString& alignSpeedWarning() const { return m_alignSpeedWarning; }
    int alignSpeedLevel() const { return m_alignSpeedLevel; }
    double alignCpuRealRatio() const { return m_alignCpuRealRatio; }
    double alignEstimatedBatches() const { return m_alignEstimatedBatches; }
    void setAlignEstimatedBatches(double value);
    int alignDoneBatches() const { return m_alignDoneBatches; }
    qint64 alignReadsPerBatch() const { return m_alignReadsPerBatch; }
    const QList<qint64>& alignAllBatchReads() const { return m_alignAllBatchReads; }
    double alignTotalReads() const { return m_alignTotalReads; }
    void setAlignTotalReads(double value);

    // Clears the per-run monitoring state and the operation's time estimate.
    void resetAlignMonitoring();
    // One finished aligner batch: statistics, slowdown warning, progress,
    // phase text and time estimate. The streaming execution reports its
    // batches here unless another batch handler is set.
    void processBatchTime(double batchSec, double cpuSec, qint64 reads, bool alertSoundEnabled);
    qint64 medianReadsPerBatch() const;
    void updateETA();
    static std::optional<AlignmentThroughput::Minimap2Batch> minimap2MappedBatch(const QString& line)
    {
        return AlignmentThroughput::minimap2MappedBatch(line);
    }

    // The result of one alignment attempt.
    enum class PipelineOutcome { done, retry };
    // Opens the FASTQ section's eight-step operation and starts the run capture.
    void beginStandaloneAlignmentOperation();
    // Closes the FASTQ operation (one of another section is left alone); a
    // cancel in progress, or `taskCancelled`, always finishes it as cancelled.
    void releaseStandaloneAlignmentOperation(std::optional<OperationModel::OperationOutcome> outcome,
                                             bool taskCancelled = false);

    struct AlignOutputPaths {
        QString outDir;
        QString base;
        QString outBAM;
        QString markdupReport;
        QString rg;
        bool operator==(const AlignOutputPaths&) const = default;
    };
    // Only the explicitly chosen (or test) reference; no fallback, no message.
    std::optional<QString> resolveExplicitFASTQReference() const;
    AlignOutputPaths buildAlignOutputPaths(const QString& r1, const std::optional<QString>& sampleID) const;
    AlignOutputPaths buildAlignOutputPaths(const QString& r1) const;
    struct InputSizesGB {
        double r1SizeGB = 0;
        double r2SizeGB = 0;
    };
    // Sets alignTotalReads and alignEstimatedBatches from the input sizes.
    InputSizesGB estimateAlignReadCounts(const QString& r1, const std::optional<QString>& r2);
    void resetAlignProgressUI();
    void resetAlignUIState();

    // Step 1: a bwa index that belongs to the present FASTA (built when
    // missing or stale; a failed or cancelled build leaves no partial index).
    // `done` runs once on this thread, possibly before the call returns.
    void step1_bwaIndex(const QString& bwa, const QString& refFile, const AlignmentRunPreferences& prefs,
                        StepDone done);

    static std::optional<qint64> fastpVerboseReadCount(const QString& line);
    static QString formatFastpReads(qint64 count);

    // Samples the first 1000 records in process, logs and hands over the verdict.
    void detectFASTQQualityEncoding(const QString& fastq, std::function<void(FASTQQualityEncoding)> done);
    // Warns (log line and alert) when Phred+64 reads will reach the aligner unconverted.
    void warnUnconvertedPhred64(const QString& fastq, std::function<void()> done);

    struct FastpStepResult {
        QString effectiveR1;
        std::optional<QString> effectiveR2;
        AlignStepResult result = AlignStepResult::success;
    };
    // Step 2: fastp with live read counts; falls back to the untrimmed reads
    // when fastp fails. `done` runs once on this thread.
    void step2_fastpTrim(const QString& r1, const std::optional<QString>& r2, const QString& outDir,
                         const QString& base, int safeThreads, const AlignmentRunPreferences& prefs,
                         std::function<void(FastpStepResult)> done);

    void logDeveloperEnvironment(const HardwareInfo& hw, const QString& tempDir, const QString& bwa,
                                 const QString& samtools, const std::optional<ToolPaths>& toolPaths);
    void logDeveloperFileSizes(double r1SizeGB, double r2SizeGB, const QString& refFile);
    void logDeveloperPipelineConfig(const AlignmentRunPreferences& prefs, const std::optional<ToolPaths>& toolPaths,
                                    int safeThreads, int sortMemMB);
    void writeAlignSuccessSummary(const AlignmentRunPreferences& prefs, const QString& r1, const SequencerInfo& seqInfo,
                                  const QString& refFile, int safeThreads, int sortMemMB, const QString& outBAM,
                                  const std::optional<MarkdupReport>& markdupReportParsed, const QString& base,
                                  const QString& outDir, double totalDuration);


    // ---- Run driver, failure handling, entry and resume ----
    // The FASTQ screen's alignment of the selected reads in its own operation.
    // `finished` (optional) runs on this thread once the last attempt has ended.
    void alignFASTQ(std::function<void()> finished = {});
    // Up to three attempts (the first and two the user asks for after a
    // failure) of one alignment; `identity` marks a workflow's run.
    static constexpr int maxAlignmentAttempts = 3;
    void alignFASTQ(const std::optional<PipelineRunIdentity>& identity, std::function<void()> finished);
    // One attempt: tools and inputs, reference, resources, outputs, then the
    // eight steps (or the resume of an existing BAM), publication, adoption and
    // the run record. `done` gets `retry` only when the user asked to repeat.
    using AttemptDone = std::function<void(PipelineOutcome)>;
    void alignFASTQOnce(const std::optional<PipelineRunIdentity>& identity, const AlignmentRunPreferences& prefs,
                        std::optional<int> manualThreadOverride, AttemptDone done);
    // Finishes a standalone run from its existing final BAM: index and flagstat
    // when the index is missing or does not match, flagstat alone when it does;
    // a damaged BAM is refused. Then loads it and records the run. Closes the
    // FASTQ operation itself; `done` runs once on this thread.
    void runResumeIndexFlagstat(const QString& samtools, const QString& cpu, const QString& outBAM,
                                const QString& markdupReport, const QString& base, bool baiExists,
                                std::function<void()> done);
    // The preferences an alignment starts with: the application's, else fresh
    // ones loaded from the stored defaults.
    AlignmentRunPreferences currentAlignmentRunPreferences() const;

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
    // ---- Alignment state, throughput monitoring and the driver's steps ----
    void testReferenceOverrideChanged();
    void fastqTrimFilesChanged();
    void alignETAChanged();
    // Batch times, means, counts and the CPU ratio.
    void alignBatchStatisticsChanged();
    void alignSpeedChanged();
    // Estimated batches, reads per batch and the read total.
    void alignEstimateChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
    std::optional<QString> m_fastqR1;
    std::optional<QString> m_fastqR2;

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
    // ---- Alignment state, throughput monitoring and the driver's steps ----
    void log(const QString& line) const;
    void setError(const QString& message) const;
    bool developerMenuShown() const;
    void setAlignETA(const QString& value);
    void setSpeed(int level, const QString& warning);
    // The fastp line and process callbacks of one trimming run.
    void takeFastpReadCount(qint64 count);
    void adoptFastpProcess(const std::shared_ptr<ChildProcess>& process, std::optional<quint64> epoch);
    void discardPartialBWAIndex(const QString& reference);
    std::optional<QString> searchAlignReference(bool report) const;

    QPointer<ToolsModel> m_tools;
    QPointer<PipelineModel> m_pipeline;
    std::function<void()> m_alertSound;
    // Cancelled when the model goes, so background steps stop with it.
    CancellationToken m_lifetime;

    std::optional<QString> m_testReferenceOverride;
    std::optional<QString> m_fastqTrimR1;
    std::optional<QString> m_fastqTrimR2;
    QString m_alignETA;
    QList<double> m_alignBatchTimes;
    double m_alignCurrentBatchSec = 0;
    double m_alignAvgBatchSec = 0;
    QList<double> m_alignBaselineTimes;
    QString m_alignSpeedWarning;
    int m_alignSpeedLevel = 0;
    double m_alignCpuRealRatio = 0;
    double m_alignEstimatedBatches = 0;
    int m_alignDoneBatches = 0;
    qint64 m_alignReadsPerBatch = AlignmentThroughput::defaultReadsPerBatch;
    QList<qint64> m_alignAllBatchReads;
    double m_alignTotalReads = 0;
    // ---- Run driver, failure handling, entry and resume ----
    void runAlignmentAttempts(const std::optional<PipelineRunIdentity>& identity, const AlignmentRunPreferences& prefs,
                              std::optional<int> manualThreadOverride, int attempt, std::function<void()> finished);
    void driveAfterIndex(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    void driveExecution(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    void handleExecutionResult(const std::shared_ptr<detail::AlignmentDriverRun>& run,
                               const AlignmentExecutionResult& result);
    void continueAfterFailureTest(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    void abortAlignmentRun(const std::shared_ptr<detail::AlignmentDriverRun>& run, double duration);
    void driveIndexAndFlagstat(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    void publishAlignedPair(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    void finishPublishedRun(const std::shared_ptr<detail::AlignmentDriverRun>& run);
    // Closes a standalone attempt's operation with `outcome` (none: the
    // operation's own), resets the progress and hands `done` the result.
    void endAlignmentAttempt(const std::shared_ptr<detail::AlignmentDriverRun>& run, bool release,
                             std::optional<OperationModel::OperationOutcome> outcome, PipelineOutcome result);
    // The run-history record of an alignment; `done` runs on this thread after
    // the history file was written (or the failure reported).
    // `tempDir` empty: the record says the temporary folder was not internal.
    void recordAlignmentRun(const QString& base, double duration, double avgBatchSec, const QString& tempDir,
                            const QString& outcome, const std::optional<QString>& runId, std::function<void()> done);
    void logMarkdupReportText(const QString& markdupReport);
    void resumeFromExistingBAM(const std::shared_ptr<detail::AlignmentResumeRun>& run);
    void resumeFlagstatOnly(const std::shared_ptr<detail::AlignmentResumeRun>& run);
    void completeResume(const std::shared_ptr<detail::AlignmentResumeRun>& run, const QString& successLine);
    void finishResume(const std::shared_ptr<detail::AlignmentResumeRun>& run, OperationModel::OperationOutcome outcome);
    bool resumeCancelled(const std::shared_ptr<detail::AlignmentResumeRun>& run) const;
};

} // namespace veltor
