#pragma once

#include "App/Models/OperationModel.h"
#include "Models/MarkdupReport.h"
#include "Services/Alignment/AlignmentRunPreferences.h"
#include "Services/Alignment/AlignmentThroughput.h"
#include "Services/Alignment/FASTQQualityEncoding.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Analysis/SampleQC/SequencerInfo.h"
#include "Services/Core/CancellationToken.h"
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
class PipelineModel;
class ToolsModel;
class WorkspaceModel;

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

    // ---- Alignment state and throughput monitoring ----
    ~AlignmentModel() override;

    // Weak links, set once by the application's wiring.
    void setLogModel(LogModel* log);
    void setAppModel(AppModel* app);
    void setOperationModel(OperationModel* operation);
    void setWorkspaceModel(WorkspaceModel* workspace);
    void setToolsModel(ToolsModel* tools);
    void setPipelineModel(PipelineModel* pipeline);
    void setAppState(AppState* state);
    // Plays the alert sound of a strong slowdown (the shell installs the
    // system beep; unset: silent).
    void setAlertSound(std::function<void()> beep) { m_alertSound = std::move(beep); }

    const std::optional<QString>& testReferenceOverride() const { return m_testReferenceOverride; }
    void setTestReferenceOverride(const std::optional<QString>& value);
    const std::optional<QString>& fastqTrimR1() const { return m_fastqTrimR1; }
    const std::optional<QString>& fastqTrimR2() const { return m_fastqTrimR2; }
    void setFastqTrimFiles(const std::optional<QString>& r1, const std::optional<QString>& r2);
    double alignProgress() const { return m_alignProgress; }
    void setAlignProgress(double value);
    int alignThreadOverride() const { return m_alignThreadOverride; }
    void setAlignThreadOverride(int value);
    const QString& alignPhaseLabel() const { return m_alignPhaseLabel; }
    void setAlignPhaseLabel(const QString& value);
    const QString& alignETA() const { return m_alignETA; }
    const QList<double>& alignBatchTimes() const { return m_alignBatchTimes; }
    double alignCurrentBatchSec() const { return m_alignCurrentBatchSec; }
    double alignAvgBatchSec() const { return m_alignAvgBatchSec; }
    const QList<double>& alignBaselineTimes() const { return m_alignBaselineTimes; }
    const QString& alignSpeedWarning() const { return m_alignSpeedWarning; }
    int alignSpeedLevel() const { return m_alignSpeedLevel; }
    int alignInsertSizeBP() const { return m_alignInsertSizeBP; }
    void setAlignInsertSizeBP(int value);
    double alignCpuRealRatio() const { return m_alignCpuRealRatio; }
    bool alignIOError() const { return m_alignIOError; }
    void setAlignIOError(bool value);
    const std::optional<QDateTime>& alignPipelineStartTime() const { return m_alignPipelineStartTime; }
    void setAlignPipelineStartTime(const std::optional<QDateTime>& value);
    double alignEstimatedBatches() const { return m_alignEstimatedBatches; }
    void setAlignEstimatedBatches(double value);
    int alignDoneBatches() const { return m_alignDoneBatches; }
    qint64 alignReadsPerBatch() const { return m_alignReadsPerBatch; }
    const QList<qint64>& alignAllBatchReads() const { return m_alignAllBatchReads; }
    double alignTotalReads() const { return m_alignTotalReads; }
    void setAlignTotalReads(double value);
    qint64 fastpLastReportedReads() const { return m_fastpLastReportedReads; }
    void setFastpLastReportedReads(qint64 value);
    // The machine's hardware for the workspace's temp folder, detected once per folder.
    HardwareInfo detectedHardware();

    // Clears the per-run monitoring state and the operation's time estimate.
    void resetAlignMonitoring();
    // One finished aligner batch: statistics, slowdown warning, progress,
    // phase text and time estimate.
    void processBatchTime(double batchSec, double cpuSec, qint64 reads, bool alertSoundEnabled);
    qint64 medianReadsPerBatch() const;
    void updateETA();
    static std::optional<AlignmentThroughput::Minimap2Batch> minimap2MappedBatch(const QString& line)
    {
        return AlignmentThroughput::minimap2MappedBatch(line);
    }

    // ---- Alignment operation ownership ----
    // The result of one alignment attempt.
    enum class PipelineOutcome { done, retry };
    // Opens the FASTQ section's eight-step operation and starts the run capture.
    void beginStandaloneAlignmentOperation();
    // Closes the FASTQ operation (one of another section is left alone); a
    // cancel in progress, or `taskCancelled`, always finishes it as cancelled.
    void releaseStandaloneAlignmentOperation(std::optional<OperationModel::OperationOutcome> outcome,
                                             bool taskCancelled = false);

    // ---- Alignment reference and output resolution ----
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

    // ---- Reference indexing step ----
    enum class AlignStepResult { success, cancelled, failed };
    using StepCompletion = std::function<void(AlignStepResult)>;
    // Step 1: a bwa index that belongs to the present FASTA (built when
    // missing or stale; a failed or cancelled build leaves no partial index).
    // `done` runs once on this thread, possibly before the call returns.
    void step1_bwaIndex(const QString& bwa, const QString& refFile, const AlignmentRunPreferences& prefs,
                        StepCompletion done);

    // ---- Trimming read counts and partial index cleanup ----
    static std::optional<qint64> fastpVerboseReadCount(const QString& line);
    static QString formatFastpReads(qint64 count);

    // ---- FASTQ quality-encoding detection ----
    // Samples the first 1000 records in process, logs and hands over the verdict.
    void detectFASTQQualityEncoding(const QString& fastq, std::function<void(FASTQQualityEncoding)> done);
    // Warns (log line and alert) when Phred+64 reads will reach the aligner unconverted.
    void warnUnconvertedPhred64(const QString& fastq, std::function<void()> done);

    // ---- Read trimming step ----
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

    // ---- Alignment developer logs and run summary ----
    void logDeveloperEnvironment(const HardwareInfo& hw, const QString& tempDir, const QString& bwa,
                                 const QString& samtools, const std::optional<ToolPaths>& toolPaths);
    void logDeveloperFileSizes(double r1SizeGB, double r2SizeGB, const QString& refFile);
    void logDeveloperPipelineConfig(const AlignmentRunPreferences& prefs, const std::optional<ToolPaths>& toolPaths,
                                    int safeThreads, int sortMemMB);
    void writeAlignSuccessSummary(const AlignmentRunPreferences& prefs, const QString& r1, const SequencerInfo& seqInfo,
                                  const QString& refFile, int safeThreads, int sortMemMB, const QString& outBAM,
                                  const std::optional<MarkdupReport>& markdupReportParsed, const QString& base,
                                  const QString& outDir, double totalDuration);

signals:
    void fastqFilesChanged();
    void fastqSelectedReferenceChanged();

    // ---- Alignment state and throughput monitoring ----
    void testReferenceOverrideChanged();
    void fastqTrimFilesChanged();
    void alignProgressChanged();
    void alignThreadOverrideChanged();
    void alignPhaseLabelChanged();
    void alignETAChanged();
    // Batch times, means, counts and the CPU ratio.
    void alignBatchStatisticsChanged();
    void alignSpeedChanged();
    void alignInsertSizeBPChanged();
    void alignIOErrorChanged();
    void alignPipelineStartTimeChanged();
    // Estimated batches, reads per batch and the read total.
    void alignEstimateChanged();
    void fastpLastReportedReadsChanged();

private:
    std::optional<QString> m_fastqSelectedReference;
    std::optional<QString> m_fastqR1;
    std::optional<QString> m_fastqR2;

    // ---- Alignment state and throughput monitoring ----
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

    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<OperationModel> m_operation;
    QPointer<WorkspaceModel> m_workspace;
    QPointer<ToolsModel> m_tools;
    QPointer<PipelineModel> m_pipeline;
    QPointer<AppState> m_appState;
    std::function<void()> m_alertSound;
    // Cancelled when the model goes, so background steps stop with it.
    CancellationToken m_lifetime;

    std::optional<QString> m_testReferenceOverride;
    std::optional<QString> m_fastqTrimR1;
    std::optional<QString> m_fastqTrimR2;
    double m_alignProgress = 0;
    int m_alignThreadOverride = 0;
    QString m_alignPhaseLabel;
    QString m_alignETA;
    QList<double> m_alignBatchTimes;
    double m_alignCurrentBatchSec = 0;
    double m_alignAvgBatchSec = 0;
    QList<double> m_alignBaselineTimes;
    QString m_alignSpeedWarning;
    int m_alignSpeedLevel = 0;
    int m_alignInsertSizeBP = 0;
    double m_alignCpuRealRatio = 0;
    bool m_alignIOError = false;
    std::optional<QDateTime> m_alignPipelineStartTime;
    double m_alignEstimatedBatches = 0;
    int m_alignDoneBatches = 0;
    qint64 m_alignReadsPerBatch = AlignmentThroughput::defaultReadsPerBatch;
    QList<qint64> m_alignAllBatchReads;
    double m_alignTotalReads = 0;
    qint64 m_fastpLastReportedReads = 0;
    std::optional<HardwareInfo> m_cachedHardware;
    std::optional<QString> m_cachedHardwareTempPath;
};

} // namespace veltor
