#pragma once

#include "App/Models/PipelineError.h"
#include "App/Models/PipelineRunState.h"
#include "App/Models/PipelineStepOperation.h"
#include "App/Models/ToolVersionInfo.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "App/Models/PipelineWorkflowReliabilityRuntime.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineCachedStep.h"
#include "Services/Pipeline/PipelineStepCacheDecision.h"
#include "Services/Pipeline/WorkflowTerminationReason.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Runtime/StorageReservePreflight.h"
#include "Models/RunRecord.h"
#include "Models/WorkflowPipelineStepDefinition.h"
#include "Models/RunType.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/PipelineCommandExecutor.h"
#include "Services/Pipeline/PipelinePerformanceRecorder.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QDateTime>

#include <functional>
#include <map>
#include <optional>

namespace veltor {

class AlignmentModel;
class AppModel;
class AppState;
class DefaultsStore;
class LogModel;
class OperationModel;
class PreferencesState;
class ToolsModel;
class WorkspaceModel;
struct ToolPaths;
struct WorkflowPipelineStepDefinition;
struct WorkflowPreset;

// The observable model that owns the workflow engine and the analysis steps
// (GUI thread): the analysis selections, the run history mirror, the command
// timings of the current run and the engine's logging. Neighbours are linked
// once by the application's wiring; every operation tolerates a missing one and
// then skips the log line, alert or preference lookup it needed.
class PipelineModel : public QObject {
    Q_OBJECT

public:
    using PipelineError = veltor::PipelineError;

    // Reads the selected panel from `defaults`, which must outlive the model.
    explicit PipelineModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // ---- Links to the neighbour models (weak) ------------------------------------
    void setLogModel(LogModel* log);
    void setAppModel(AppModel* app);
    void setOperationModel(OperationModel* operation);
    void setWorkspaceModel(WorkspaceModel* workspace);
    void setToolsModel(ToolsModel* tools);
    void setAlignmentModel(AlignmentModel* alignment);
    // The application state: progress heartbeats and the SNP file of SNP search.
    void setAppState(AppState* appState);
    // Hands a finished run to the automatic report generation; the application
    // state installs it once it can reach the workspace's output folder. Unset:
    // no automatic report.
    void setAutomaticReportScheduler(std::function<void(const RunRecord&)> scheduler)
    {
        m_automaticReportScheduler = std::move(scheduler);
    }

    // ---- Observable state (each setter notifies only on a change) -------------------
    bool hlaReportShowClinical() const { return m_hlaReportShowClinical; }
    void setHlaReportShowClinical(bool value);
    bool hlaReportMissing() const { return m_hlaReportMissing; }
    void setHlaReportMissing(bool value);
    // Recomputes `hlaReportMissing`: true exactly when the workspace has an
    // alignment file and an output folder, a best-guess result of the current
    // sample lies there, and "<sample>_HLA_report.html" does not.
    void refreshHLAReportMissing();

    // The data file name of the microarray panel the export uses. Every
    // assignment, an equal one too, writes the defaults key
    // "selectedMicroarrayPanelFilename" (removed for none or empty text).
    const std::optional<QString>& selectedMicroarrayPanelFilename() const { return m_selectedMicroarrayPanelFilename; }
    void setSelectedMicroarrayPanelFilename(const std::optional<QString>& value);

    // The microarray export's output formats; default {"CombinedKit"}.
    const QSet<QString>& microarrayFormats() const { return m_microarrayFormats; }
    void setMicroarrayFormats(const QSet<QString>& value);
    bool microarrayHTMLOverviewEnabled() const { return m_microarrayHTMLOverviewEnabled; }
    void setMicroarrayHTMLOverviewEnabled(bool value);
    const std::optional<QString>& lastVeltorDeepOverviewURL() const { return m_lastVeltorDeepOverviewURL; }
    void setLastVeltorDeepOverviewURL(const std::optional<QString>& value);
    bool lastVeltorDeepOverviewIncludesHTML() const { return m_lastVeltorDeepOverviewIncludesHTML; }
    void setLastVeltorDeepOverviewIncludesHTML(bool value);
    bool microarrayBuilding() const { return m_microarrayBuilding; }
    void setMicroarrayBuilding(bool value);
    double microarrayBuildProgress() const { return m_microarrayBuildProgress; }
    void setMicroarrayBuildProgress(double value);

    const std::optional<QString>& selectedMTHaplogroupVCF() const { return m_selectedMTHaplogroupVCF; }
    void setSelectedMTHaplogroupVCF(const std::optional<QString>& value);
    const QStringList& selectedPRSScoreFiles() const { return m_selectedPRSScoreFiles; }
    void setSelectedPRSScoreFiles(const QStringList& value);
    // The first chosen score file; setting one makes it the only one, none
    // empties the list.
    std::optional<QString> selectedPRSScoreFile() const;
    void setSelectedPRSScoreFile(const std::optional<QString>& value);
    const std::optional<QString>& selectedPRSSNPFile() const { return m_selectedPRSSNPFile; }
    void setSelectedPRSSNPFile(const std::optional<QString>& value);
    const std::optional<QString>& selectedPRSHLAFile() const { return m_selectedPRSHLAFile; }
    void setSelectedPRSHLAFile(const std::optional<QString>& value);
    const QString& kildaLatestNextflowPhase() const { return m_kildaLatestNextflowPhase; }
    void setKildaLatestNextflowPhase(const QString& value);

    // ---- Run history -------------------------------------------------------------
    // Newest first; the mirror of the persisted history. Notifies on every assignment.
    const QList<RunRecord>& runHistory() const { return m_runHistory; }
    void setRunHistory(const QList<RunRecord>& history);

    // True while the operation model tracks a running workflow.
    bool isWorkflowRunActive() const;

    // Records a finished run (see the class comment of the history file). A step
    // that ends inside a running workflow records nothing: the workflow's own
    // record summarises it. A failed write keeps the record in memory and logs
    // a warning; nothing is thrown.
    void saveRunRecord(const QUuid& id, RunType type, const QString& sampleName, const QString& outcome,
                       double duration, double avgBatch, bool tempInternal, const std::optional<QString>& runId,
                       bool suppressAutomaticPDF);
    // Empties the persisted and the in-memory history; false (with an alert and
    // a warning, the list unchanged) when the file cannot be written.
    bool clearRunHistory();
    // Keeps the newest `limit` records (25, 50, 100, 250 or 500; any other
    // value counts as 100).
    void applyRunHistoryRetention(qint64 limit);
    // Hands the record to the automatic report generation when it can be reached.
    void scheduleAutomaticPDFIfEligible(const RunRecord& record);

    // ---- Command timings ---------------------------------------------------------------
    const PipelinePerformanceRecorder& pipelinePerformanceRecorder() const { return m_performanceRecorder; }
    qsizetype pipelinePerformanceRunStartIndex() const { return m_performanceRunStartIndex; }
    void recordPipelinePerformanceEvent(const PipelineCommandPerformanceEvent& event);
    // Marks the start of a new run's events.
    void beginPipelinePerformanceRun();
    // The events since the mark (never before it, even after old events were dropped).
    QList<PipelineCommandPerformanceEvent> currentPipelinePerformanceEvents() const;
    QList<PipelineCommandPerformanceSummary> currentPipelinePerformanceSummary() const;

    // An executor whose command timings reach this model's recorder on the
    // model's thread; a timing that arrives after the model is gone is dropped.
    // Defaults: the process runner and the system clock.
    PipelineCommandExecutor makePipelineCommandExecutor(PipelineCommandExecutor::Runner runner = {},
                                                        PipelineCommandExecutor::Clock clock = {});

    // ---- Workflow logging ----------------------------------------------------------------
    // The start banner: preset, inputs, folders and the numbered steps.
    void logPipelineOverview(const WorkflowPreset& preset, const QList<WorkflowPipelineStepDefinition>& enabledSteps);
    // The end banner with the duration since `startedAt` and every step's status.
    void logPipelineSummary(const WorkflowPreset& preset, const QDateTime& startedAt);
    static QStringList workflowStepOverviewLines(const QList<PipelineStepType>& stepTypes);
    static QStringList workflowSummaryLines(const QString& presetName, double duration,
                                            const QList<PipelineStepRunStatus>& steps);
    // "m:ss" below an hour, else "h:mm:ss", of the rounded seconds.
    static QString formatDuration(double seconds);
    // The German word for a step status in the summary.
    static QString statusText(PipelineStepStatus status);

    // ---- Workflow fingerprint and reference descriptors ---------------------------------------
    // The parameters a run's cached steps are keyed by (18 keys).
    QMap<QString, QString> workflowFingerprintParameters(const WorkflowPreset& preset,
                                                         const QList<WorkflowPipelineStepDefinition>& enabledSteps) const;
    // The reference files the enabled steps will read, merged over the
    // registered ones, sorted by id.
    QList<ManifestReferenceVersion> workflowReferenceDescriptors(
        const QList<ManifestReferenceVersion>& registered, const QList<WorkflowPipelineStepDefinition>& enabledSteps,
        const ToolPaths& toolPaths) const;
    static QStringList referenceDictionaryCandidates(const QString& reference);
    static std::optional<QString> firstExisting(const QStringList& paths);
    // The KILDA install folder for a configured executable.
    struct KILDAInstall {
        QString installDir;
        bool operator==(const KILDAInstall&) const = default;
    };
    static std::optional<KILDAInstall> kildaAdapter(const std::optional<QString>& executable);
    // The medical repeat catalog beside an ExpansionHunter executable.
    static std::optional<QString> expansionHunterCatalog(const std::optional<QString>& executable);

    // ---- Step dispatch and step bookkeeping -------------------------------------------
    // Runs one workflow step: checks cancellation and the storage reserve, calls
    // the step's operation and turns a message it left in the application
    // model's last error into a step failure. `done` gets a null error on
    // success, else what the step threw (VeltorError cancelled for a requested
    // cancellation); it may be called before this returns.
    void dispatchPipelineStep(PipelineStepType type, const PipelineRunIdentity& identity,
                              const CancellationToken& token, PipelineStepCompletion done);
    // True when `token` is cancelled, the operation is being cancelled, or the
    // tracked workflow run is no longer running.
    bool workflowCancellationRequested(const CancellationToken& token) const;
    // Throws VeltorError cancelled when a cancellation is requested.
    void checkWorkflowCancellation(const CancellationToken& token) const;
    // Throws PipelineError stepFailed when an output volume is below the reserve.
    void validateStorageReserveBeforePipelineStep() const;
    // Where the storage reserve check reads a folder's free bytes (the volume's
    // own figure unless replaced).
    void setAvailableCapacityProbe(StorageReservePreflight::CapacityFunction probe)
    {
        m_availableCapacity = std::move(probe);
    }
    // Sets one step's status in the tracked run state; absent values keep the stored ones.
    void updatePipelineStep(const QUuid& id, PipelineStepStatus status,
                            const std::optional<QDateTime>& startedAt = std::nullopt,
                            const std::optional<QDateTime>& completedAt = std::nullopt,
                            const std::optional<QString>& errorMessage = std::nullopt);
    // Gives every waiting or running step `status`.
    void markRemainingPipelineSteps(PipelineStepStatus status);
    // {"inputBytes": size of the step's input} when that is at least one byte.
    QMap<QString, QString> calibrationMetrics(PipelineStepType type) const;

    // ---- Workflow run ------------------------------------------------------------------------
    // Runs the preset's enabled steps in order as one workflow; `finished` (optional)
    // gets the outcome "rejected", "cancelled", "failed" or "success" on this model's
    // thread. Asynchronous: returns once the run is under way (or refused).
    void runPipeline(const WorkflowPreset& preset, std::function<void(const QString& outcome)> finished = {});
    // Clears a loaded alignment file that a FASTQ-aligning workflow must not use.
    void prepareFASTQWorkflowInputs(const WorkflowPreset& preset);
    // The identity a run of `preset` gets now: the workspace's typed sample name,
    // else the loaded alignment file, the first FASTQ file or the SNP raw-data
    // file, else the effective output folder's name, or the preset's name when
    // there is no workspace or output folder.
    PipelineRunIdentity workflowRunIdentity(const WorkflowPreset& preset) const;
    // False (with the reason reported) for a preset whose steps cannot run as a workflow.
    bool workflowDefinitionIsExecutable(const WorkflowPreset& preset);

    // ---- Workflow reliability ----------------------------------------------------------------
    // Run identifier, state folder, checkpoint, resume gate, output baseline and
    // the started journal of a run. Throws when there is no output folder or a
    // file cannot be written.
    PipelineWorkflowReliabilityRuntime prepareWorkflowReliability(const WorkflowPreset& preset,
                                                                  const PipelineRunIdentity& identity,
                                                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                                                  const QDateTime& startedAt);

    // What a run's reliability state is built from, read from the neighbour
    // models on their thread; building it (hashing, files) may then run anywhere.
    struct WorkflowReliabilityInputs {
        QUuid presetID{};
        QString sample{};
        QString outputDirectory{};
        QString tempDirectory{};
        std::optional<QString> bam{};
        std::optional<QString> fastqR1{};
        std::optional<QString> fastqR2{};
        QList<WorkflowPipelineStepDefinition> enabledSteps{};
        QDateTime startedAt{};
        QMap<QString, QString> parameters{};
        QList<ManifestReferenceVersion> references{};
        QList<ManifestToolVersion> tools{};
    };
    WorkflowReliabilityInputs collectWorkflowReliabilityInputs(const WorkflowPreset& preset,
                                                               const PipelineRunIdentity& identity,
                                                               const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                                               const QDateTime& startedAt) const;
    // Blocking: hashes inputs and writes the journal. Safe on a worker thread.
    static PipelineWorkflowReliabilityRuntime buildWorkflowReliability(const WorkflowReliabilityInputs& inputs);
    // Tool id to installed version, from the tool inventory; a version known
    // under "openjdk" also stands for "java", one under "python" for "python3".
    static QHash<QString, QString> workflowToolVersions(const QMap<QString, ToolVersionInfo>& inventory);
    // The pipeline ids of the enabled steps whose tools and references a run
    // records: the manifest's ids, "repeat-expansionhunter" followed by "repeat-expansion".
    static QStringList workflowPipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps);

    // ---- Workflow completion --------------------------------------------------------------------
    // Records the managed conda environment ("conda list --explicit") as
    // "<sampleID>_conda-env.txt" in the effective output folder; the process
    // runs on a worker thread and `done` gets the file name on this model's
    // thread, or none without an output folder or conda, after a failed,
    // cancelled or empty run, or when the file cannot be written. Nothing is
    // logged or reported. `done` may be called before this returns.
    void writeWorkflowCondaSnapshot(const QString& sampleID, std::function<void(std::optional<QString>)> done,
                                    const CancellationToken& token = CancellationToken::none());
    // Writes the run-bound and then the stable run manifest of the workspace's
    // effective output folder; nothing (and no failure) without one. Throws the
    // writer's error; a failed first write skips the second.
    void writePipelineRunManifest(const WorkflowPreset& preset, const QDateTime& startedAt,
                                  const std::optional<QDateTime>& finishedAt, const PipelineRunIdentity& identity,
                                  const PipelineWorkflowReliabilityRuntime& reliability,
                                  WorkflowTerminationReason termination, const QList<ManifestArtifact>& validatedOutputs,
                                  const std::optional<QString>& condaSnapshot);
    // Closes the run journal; returns the reason that stands afterwards. Never throws.
    WorkflowTerminationReason finalizeWorkflowJournal(const PipelineWorkflowReliabilityRuntime& reliability,
                                                      WorkflowTerminationReason currentReason, bool allStepsFinished,
                                                      const QSet<QUuid>& completedStepIDs, const QDateTime& finishedAt,
                                                      const QList<ManifestArtifact>& outputs);
    // After a completed run: removes this run's intermediates when the user
    // allows it (on a worker thread), then offers the output folder and calls
    // `done` on this model's thread. Never throws.
    void runPostPipelineHooks(const QString& base, bool cleanupWorkflowOutput, const QStringList& retainingOutputs,
                              const std::optional<QString>& currentRunID,
                              const std::optional<QString>& currentRunManifestURL, std::function<void()> done = {});
    // Tells the user how a run ended, as far as the notification preferences allow.
    void sendPipelineTerminationNotification(WorkflowTerminationReason reason, double duration,
                                             const QString& sampleName);
    // The inputs (FASTQs, a BAM and its index files) lying directly in `outputDirectory`.
    static QStringList workflowInputsInside(const QString& outputDirectory, const std::optional<QString>& bam,
                                            const QStringList& fastqs);
    // This run's own manifest copy (PipelineRunManifestFactory::runBoundManifestURL).
    static QString runBoundManifestURL(const QString& outputDirectory, const QString& sampleId, const QString& runId);

    // Test seam: replaces the operation that dispatch runs for one step type
    // (after the cancellation and storage checks, before the post-step check),
    // so the engine can be exercised with small real tool runs while the real
    // step subsystems are absent. An empty operation removes the override.
    using StepOperationOverride =
        std::function<void(const PipelineRunIdentity&, const CancellationToken&, PipelineStepCompletion)>;
    void setStepOperationOverrideForTesting(PipelineStepType type, StepOperationOverride operation);

    // ---- Analysis step operations ---------------------------------------------------------
    // Each ends through `done` on this model's thread.
    void callVariantsFromBAM(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void runFastp(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    // `inputVCF` none: the operation finds the sample's own mitochondrial VCF.
    void analyzeMTHaplogroup(const std::optional<QString>& inputVCF, const std::optional<PipelineRunIdentity>& identity,
                             PipelineStepCompletion done);
    void runMitochondrialArtifactGenerationFromBAM(const QString& base, const QString& outDir,
                                                   const std::optional<PipelineRunIdentity>& identity,
                                                   PipelineStepCompletion done);
    void callEBVVariants(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void runHLATypingPipelineStepFromWorkflow(const PipelineRunIdentity& identity, PipelineStepCompletion done);
    void analyzeAldyPGx(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void analyzeRepeatExpansions(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void runKIRT1KPipelineStepFromWorkflow(const PipelineRunIdentity& identity, PipelineStepCompletion done);
    void analyzeT1KHLA(bool standalone, const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void analyzeKILDA(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void analyzeTelomeres(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void analyzeSecondaryFindings(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void annotateVCF(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void filterVCF(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void varQC(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void extractMicroarrayRAW(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void exportUnmappedReads(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void generateHLAReport(const std::optional<PipelineRunIdentity>& identity, PipelineStepCompletion done);
    void generateMedicalGenomicsReportFromPipeline(const std::optional<PipelineRunIdentity>& identity,
                                                   PipelineStepCompletion done);
    void generatePharmacogeneticsReportFromPipeline(const std::optional<PipelineRunIdentity>& identity,
                                                    PipelineStepCompletion done);

signals:
    void hlaReportShowClinicalChanged();
    void hlaReportMissingChanged();
    void selectedMicroarrayPanelFilenameChanged();
    void microarrayFormatsChanged();
    void microarrayHTMLOverviewEnabledChanged();
    void lastVeltorDeepOverviewChanged(); // the URL or its HTML flag
    void microarrayBuildingChanged();
    void microarrayBuildProgressChanged();
    void selectedMTHaplogroupVCFChanged();
    void selectedPRSScoreFilesChanged();
    void selectedPRSSNPFileChanged();
    void selectedPRSHLAFileChanged();
    void kildaLatestNextflowPhaseChanged();
    void runHistoryChanged();
    void pipelinePerformanceRecorderChanged();
    void pipelinePerformanceRunStartIndexChanged();

private:
    void logInfo(const QString& text) const;
    void raiseErrorAlert(const QString& text) const;
    int runHistoryLimit() const;
    // The post-step check: a requested cancellation, else a message left in the
    // application model's last error (which is cleared), as the step's error.
    std::exception_ptr postStepCheck(const CancellationToken& token);
    // Runs `operation`, then the post-step check, then `next` (skipped after an error).
    void runStepOperation(const std::function<void(PipelineStepCompletion)>& operation, const CancellationToken& token,
                          PipelineStepCompletion next);

    struct WorkflowRun;
    void continueWithReliability(const std::shared_ptr<WorkflowRun>& run, std::exception_ptr error);
    void leavePipelineRunEarly(const std::shared_ptr<WorkflowRun>& run, PipelineStepStatus remaining,
                               const QString& outcome);
    void runPipelineStep(const std::shared_ptr<WorkflowRun>& run);
    struct CachedStepCheck {
        PipelineStepCacheDecision decision;
        std::optional<PipelineFileFingerprint> bamFingerprint;
    };
    void applyCacheDecision(const std::shared_ptr<WorkflowRun>& run, const PipelineCachedStep& cached,
                            const std::optional<CachedStepCheck>& check);
    void startPipelineStep(const std::shared_ptr<WorkflowRun>& run);
    void finishPipelineStep(const std::shared_ptr<WorkflowRun>& run, std::exception_ptr error);
    void endPipelineRun(const std::shared_ptr<WorkflowRun>& run);
    void publishPipelineRun(const std::shared_ptr<WorkflowRun>& run, const QDateTime& finishedAt,
                            const std::optional<QString>& condaSnapshot, const QList<ManifestArtifact>& outputs);
    void completePipelineRun(const std::shared_ptr<WorkflowRun>& run, const QString& outcome);
    void reportWorkflowError(const QString& message);

    DefaultsStore& m_defaults; // not owned
    std::map<PipelineStepType, StepOperationOverride> m_stepOperationOverrides;

    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<OperationModel> m_operation;
    QPointer<WorkspaceModel> m_workspace;
    QPointer<ToolsModel> m_tools;
    QPointer<AlignmentModel> m_alignment;
    QPointer<AppState> m_appState;
    std::function<void(const RunRecord&)> m_automaticReportScheduler;
    StorageReservePreflight::CapacityFunction m_availableCapacity = StorageReservePreflight::rawAvailableCapacity;

    bool m_hlaReportShowClinical = true;
    bool m_hlaReportMissing = false;
    std::optional<QString> m_selectedMicroarrayPanelFilename;
    QSet<QString> m_microarrayFormats{QStringLiteral("CombinedKit")};
    bool m_microarrayHTMLOverviewEnabled = true;
    std::optional<QString> m_lastVeltorDeepOverviewURL;
    bool m_lastVeltorDeepOverviewIncludesHTML = false;
    bool m_microarrayBuilding = false;
    std::optional<QString> m_selectedMTHaplogroupVCF;
    QStringList m_selectedPRSScoreFiles;
    std::optional<QString> m_selectedPRSSNPFile;
    std::optional<QString> m_selectedPRSHLAFile;
    double m_microarrayBuildProgress = 0;
    QList<RunRecord> m_runHistory;
    PipelinePerformanceRecorder m_performanceRecorder{PipelinePerformanceRecorder::defaultLimit};
    qsizetype m_performanceRunStartIndex = 0;
    QString m_kildaLatestNextflowPhase = QStringLiteral("KILDA Nextflow startet");

public:
    // ---- Alignment preflight --------------------------------------------------------
    // Logs what the alignment will use: tool paths, bwa index state, free
    // internal space, memory and the chosen bwa/fixmate/sort parameters.
    // Decides and changes nothing; without a log link it does nothing.
    void performPreflightLogging(const QString& bwa, const QString& samtools, const QString& refFile);
    // Where the preflight reads the machine (the real detectors unless replaced).
    void setPreflightProbes(std::function<qint64(const QString&)> freeDiskGB,
                            std::function<bool(const QString&)> isInternalDrive,
                            std::function<HardwareInfo(const QString&)> detect);

private:
    std::function<qint64(const QString&)> m_preflightFreeDiskGB = HardwareDetector::freeDiskGB;
    std::function<bool(const QString&)> m_preflightIsInternalDrive = HardwareDetector::isInternalDrive;
    std::function<HardwareInfo(const QString&)> m_preflightDetectHardware = HardwareDetector::detect;
};

} // namespace veltor
