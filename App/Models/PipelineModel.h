#pragma once

#include "Models/ArtifactReuse.h"
#include "Models/RunRecord.h"
#include "Models/RunType.h"
#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/Async.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/PipelineCommandExecutor.h"
#include "Services/Pipeline/PipelinePerformanceRecorder.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Pipeline/WorkflowTerminationReason.h"
#include "Services/Runtime/StorageReservePreflight.h"
#include "Services/Workflow/PipelineRunState.h"
#include "Services/Workflow/PipelineStepOperation.h"
#include "Services/Workflow/WorkflowReliabilityInputs.h"
#include "Services/Workflow/WorkflowTaskGroup.h"
#include "Services/VariantCalling/EBV/EBVSummary.h"
#include "Services/VariantCalling/EBV/KrakenBrackenClassification.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class AlignmentModel;
class AppModel;
class AppState;
class DefaultsStore;
class LogModel;
class OperationModel;
class PipelineWorkflowHost;
class ToolsModel;
class WorkflowEngine;
class WorkflowStepRegistry;
class WorkspaceModel;
struct ManifestArtifact;
struct ManifestReferenceVersion;
struct PipelineWorkflowReliabilityRuntime;
struct ToolPaths;
struct ToolVersionInfo;
struct WorkflowPreset;

// The observable model of the analyses (GUI thread): the analysis selections,
// the run history mirror and the command timings of the current run. It owns
// the workflow engine (Services/Workflow) and is its host over the neighbour
// models; the workflow entry points below forward to the engine. Neighbours
// are linked once by the application's wiring; every operation tolerates a
// missing one and then skips the log line, alert or preference lookup it needed.
class PipelineModel : public QObject {
    Q_OBJECT

public:
    // Reads the selected panel from `defaults`, which must outlive the model.
    // Registers the application's workflow steps with its engine.
    explicit PipelineModel(DefaultsStore& defaults, QObject* parent = nullptr);
    // Stops a running workflow and waits for its work (tools included) first.
    ~PipelineModel() override;

    // The operations the engine runs for each step type; tests register their own.
    WorkflowStepRegistry& workflowSteps();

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
    QMap<QString, QString>
    workflowFingerprintParameters(const WorkflowPreset& preset,
                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps) const;
    // The reference files the enabled steps will read, merged over the
    // registered ones, sorted by id.
    QList<ManifestReferenceVersion>
    workflowReferenceDescriptors(const QList<ManifestReferenceVersion>& registered,
                                 const QList<WorkflowPipelineStepDefinition>& enabledSteps,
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
    // Where the fingerprint and the tool steps read the thread limit (the
    // execution budget of the model's defaults unless replaced).
    void setThreadLimitProbe(std::function<int()> probe) { m_threadLimit = std::move(probe); }

    // ---- Step dispatch and step bookkeeping -------------------------------------------
    // Runs one workflow step through the engine's dispatcher: checks cancellation
    // and the storage reserve, calls the step's registered operation and turns a
    // message it left in the application model's last error into a step failure.
    // `done` gets a null error on success, else what the step threw
    // (CancellationError for a requested cancellation); it may be called before
    // this returns.
    void dispatchPipelineStep(PipelineStepType type, const PipelineRunIdentity& identity,
                              const CancellationToken& token, PipelineStepCompletion done);
    // True when `token` is cancelled: every cancel during a run reaches the
    // run's token (the operation model cancels it, also when the tracked run
    // state stops running).
    bool workflowCancellationRequested(const CancellationToken& token) const;
    // Throws CancellationError when a cancellation is requested.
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
    // gets the outcome's raw text ("rejected", "cancelled", "failed" or "success",
    // WorkflowRunOutcome) on this model's thread. Asynchronous: returns once the
    // run is under way (or refused).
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
    PipelineWorkflowReliabilityRuntime
    prepareWorkflowReliability(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
                               const QList<WorkflowPipelineStepDefinition>& enabledSteps, const QDateTime& startedAt);
    using WorkflowReliabilityInputs = veltor::WorkflowReliabilityInputs;
    WorkflowReliabilityInputs
    collectWorkflowReliabilityInputs(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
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
                                  WorkflowTerminationReason termination,
                                  const QList<ManifestArtifact>& validatedOutputs,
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

    // ---- Standalone step actions ---------------------------------------------------------
    // Types the HLA genes of the loaded alignment file with the registered
    // "hlaTyping" operation, outside the step checks; the operation model's
    // cancel stops it. `done` runs on this model's thread.
    void runHLATypingPipelineStepFromWorkflow(const PipelineRunIdentity& identity, PipelineStepCompletion done);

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
    friend class PipelineWorkflowHost;
    void logInfo(const QString& text) const;
    void raiseErrorAlert(const QString& text) const;
    void reportWorkflowError(const QString& message);
    int runHistoryLimit() const;
    // The application's steps, registered once at construction.
    void registerWorkflowSteps(WorkflowStepRegistry& registry);

    DefaultsStore& m_defaults; // not owned

    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<OperationModel> m_operation;
    QPointer<WorkspaceModel> m_workspace;
    QPointer<ToolsModel> m_tools;
    QPointer<AlignmentModel> m_alignment;
    QPointer<AppState> m_appState;
    std::function<void(const RunRecord&)> m_automaticReportScheduler;
    StorageReservePreflight::CapacityFunction m_availableCapacity = StorageReservePreflight::rawAvailableCapacity;
    std::function<int()> m_threadLimit;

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
    // ---- Calling commands (App/Models/Pipeline/PipelineModel_VCF.cpp) --------------------
    using PipelineCommandDone = std::function<void(Outcome<ProcessRunner::Result>)>;
    // Runs one tool command of the calling steps on a worker thread, timed into
    // this model's recorder, with its process bound to the foreground operation
    // so that the operation's cancel stops it. `done` gets the result whatever
    // the exit code, or CancellationError (cancelled before the start or while
    // the tool ran) or the runner's launch error, on this model's thread; never
    // after the model is gone (destroying the model cancels the run and waits).
    void runPipelineCommand(const PipelineCommand& command, const CancellationToken& token, PipelineCommandDone done);
    // The run context of one calling command: no working folder, no line
    // callback, and a process callback that registers the started process with
    // the operation as long as the operation's process cancellation epoch is the
    // one read now, and stops it with its group otherwise.
    PipelineRunContext pipelineRunContext();
    // "<tool> konnte nicht gestartet werden. ..."; the error is logged separately.
    static QString technicalToolLaunchFailureMessage(const QString& tool, const std::exception& error);
    // The publish gate as the calling steps ask it: `task` not cancelled and the
    // operation (when there is one) not cancelling. GUI thread.
    bool vcfPublishGateIsOpen(const CancellationToken& task) const;
    // Checks a working VCF and its index on a worker thread and publishes them
    // over `destinationVCF` and its ".tbi" as one pair; the gate is asked before
    // the checks and again right before the move (a cancel of the operation seen
    // meanwhile closes it). `done` gets true when published, false when the gate
    // closed (nothing published, nothing to report), or the error
    // (VCFPairPublication::PairError, CancellationError, a publication error),
    // on this model's thread. The working files are the caller's to remove.
    void publishVCFPair(const QString& workingVCF, const QString& workingIndex, const QString& destinationVCF,
                        const CancellationToken& token, std::function<void(Outcome<bool>)> done);
    // The advisory header check after a VCF is published: reads the header of
    // `vcf` on a worker thread and logs one "[Warnung] VCF-Header unvollstaendig"
    // line per missing item (file format, column header, reference). Silent when
    // the header is complete or cannot be read, or when `token` is cancelled;
    // never changes a file and never fails the caller. `done` (may be empty)
    // runs on this model's thread once the lines are logged.
    void warnIfVCFHeaderIncomplete(const QString& vcf, const CancellationToken& token,
                                   std::function<void()> done = {});

    // ---- Provenance sidecars (App/Models/Pipeline/PipelineModel_ArtifactProvenance.cpp) ----
    // Writes the sidecar of an artifact already in place (now as its creation
    // time) and logs "🧾 Artefakt-Provenienz: <sidecar name>", or on failure
    // "⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: <error>" and
    // leaves any earlier sidecar as it was. Never throws; the artifact is never
    // touched. GUI thread.
    void writeArtifactProvenance(const QString& artifact, ArtifactReuse::Kind kind, const QString& source,
                                 const QString& sampleName);
    // Writes the sidecar beside a staged artifact in a working folder and
    // returns its path, for the caller to publish together with the artifact.
    // Logs nothing; throws what the write threw.
    QString stageArtifactProvenance(const QString& stagedArtifact, ArtifactReuse::Kind kind, const QString& source,
                                    const QString& sampleName);

public:
    // ---- VCF artifacts (App/Models/Pipeline/PipelineModel_VCF_Artifacts.cpp) ----------------
    // The provenance kind of a derived file's output-name suffix (exact text).
    static std::optional<ArtifactReuse::Kind> artifactKind(const QString& suffix);
    // Whether the file ends in the BGZF end-of-file block (never reads more).
    static bool hasBGZFEOF(const QString& path);
    // Publishes staged files (temporary, destination) as one bundle on a worker
    // thread (VCFArtifactBundlePublisher); the publish gate is asked before the
    // start and again right before the move. `done` gets true when published,
    // false when the gate closed (nothing moved, the staged files stay), or the
    // error (nothing changed in the output folder, the staged files are gone
    // unless one was missing), on this model's thread.
    void publishArtifactBundle(const QList<std::pair<QString, QString>>& staged, const CancellationToken& token,
                               std::function<void(Outcome<bool>)> done);

    // ---- Variant calling, region extraction, VCF discovery (App/Models/Pipeline/PipelineModel_VCF*.cpp) ----
    // The sample's primary call set: bcftools mpileup | call over all contigs
    // into a private working folder, tabix there, the pair checked and
    // published over "<sample>_variants.vcf.gz" and its ".tbi". Failures are
    // reported through the last error; a cancel (`token` or the operation's)
    // ends it silently. The working folder is removed on every way out. `done`
    // gets the published VCF or none, on this model's thread.
    void callVariantsFromBAM(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                             std::function<void(std::optional<QString>)> done);
    // Calls one region (chrM, chrY ...) with the given ploidy and publishes
    // "<sample><suffix>", its index and its provenance sidecar as one bundle.
    // Opens its own operation when none is open and finishes it at its end.
    void callVariants(const QString& region, const QString& ploidy, const QString& suffix, const QString& task,
                      bool skipIndels, const std::optional<QString>& sampleID, const CancellationToken& token,
                      std::function<void()> done);
    // Extracts the reads of `regions` into "<sample><suffix>" with its index
    // and provenance sidecar: made in a private working folder and published as
    // one bundle, so a failed or cancelled run leaves earlier files untouched.
    void extractRegions(const QStringList& regions, const QString& suffix, const QString& task,
                        const std::optional<QString>& sampleID, const QString& operationTag,
                        const CancellationToken& token, std::function<void()> done);
    // The usable primary VCFs of the output folder (top level only); files
    // without the BGZF end block are left out with a warning and a report.
    QStringList findVCFFiles(const std::optional<PipelineRunIdentity>& identity);
    using PrimaryVCFCaller = std::function<void(const std::optional<PipelineRunIdentity>&,
                                                std::function<void(std::optional<QString>)>)>;
    // findVCFFiles(), or when it finds nothing the one file `callVariants` makes.
    void resolvePrimaryVCFFiles(const std::optional<PipelineRunIdentity>& identity, const PrimaryVCFCaller& callVariants,
                                std::function<void(QStringList)> done);
    static bool isDerivedOrSpecializedVCF(const QString& path);

private:
    // Hands the workspace's extraction actions this model's region extraction
    // and region calling (what the application state forwards).
    void installRegionOperations(WorkspaceModel* workspace);
    struct PrimaryCallingRun;
    struct RegionCallingRun;
    struct RegionExtractionRun;
    void reportCallingError(const QString& message, bool log);
    // One calling tool that could not be started: the user text as the last
    // error, the error as a "[Fehler] <tool>" log line.
    void reportCallingLaunchFailure(const QString& tool, const std::exception_ptr& error);
    // Where a calling tool's error output goes: logged as it is (the failure
    // line then carries the whole output), or only trimmed into the failure line.
    enum class CallingToolOutput { logged, inFailureLine };
    // The end of one calling tool's run: true only for a successful exit while
    // not `cancelling`. Otherwise `discard` runs first, then a launch failure
    // (not while cancelling) or a failed exit is reported, the exit as the
    // tool's failure text and a "[Fehler] <tool> exit <code>" log line.
    bool acceptCallingToolRun(const QString& tool, Outcome<ProcessRunner::Result>& outcome, bool cancelling,
                              const std::function<void()>& discard = {},
                              CallingToolOutput output = CallingToolOutput::logged);
    // Runs one calling tool and judges its end as above, a closed publish gate
    // standing for `cancelling`; `next` (only while this model lives) learns
    // whether the run was accepted.
    void runGatedCallingTool(const PipelineCommand& command, const QString& tool, const CancellationToken& token,
                             std::function<void()> discard, CallingToolOutput output, std::function<void(bool)> next);
    // Sets `cancelling` once the operation (when there is one) starts
    // cancelling, for workers that cannot read the operation; disconnect after.
    QMetaObject::Connection watchOperationCancelling(const std::shared_ptr<std::atomic<bool>>& cancelling);
    // Runs `publish` on a worker thread behind the publish gate: false at once
    // when the gate is closed, else `publish` with the gate as the worker asks it
    // (the token and a cancel of the operation seen meanwhile); `done` on this
    // model's thread.
    using GatedPublication = std::function<bool(const std::function<bool()>& gateIsOpen, const CancellationToken&)>;
    void startGatedPublication(const CancellationToken& token, GatedPublication publish,
                               std::function<void(Outcome<bool>)> done);
    int callingThreadLimit() const;
    QString callingTempDirectory() const;
    // A workflow step "callVariants" of the running workflow has failed.
    bool runningWorkflowVariantCallingFailed() const;
    void offerOpenFolder(const QString& folder);
    void finishPrimaryCalling(const std::shared_ptr<PrimaryCallingRun>& run, std::optional<QString> published);
    void primaryCallingIndex(const std::shared_ptr<PrimaryCallingRun>& run);
    void primaryCallingPublish(const std::shared_ptr<PrimaryCallingRun>& run);
    void finishRegionCalling(const std::shared_ptr<RegionCallingRun>& run);
    void regionCallingIndex(const std::shared_ptr<RegionCallingRun>& run);
    void regionCallingPublish(const std::shared_ptr<RegionCallingRun>& run);
    void finishRegionExtraction(const std::shared_ptr<RegionExtractionRun>& run);
    void regionExtractionIndex(const std::shared_ptr<RegionExtractionRun>& run);
    void regionExtractionPublish(const std::shared_ptr<RegionExtractionRun>& run);

public:

public:
    // ---- EBV analysis (App/Models/Pipeline/PipelineModel_VCF_EBV*.cpp) --------------------
    // The EBV step: variant calls on the Epstein-Barr virus contig of the loaded
    // BAM/CRAM (haploid, bcftools), its tabix index, the optional Kraken2/Bracken
    // classification and the JSON summary, published with the provenance sidecar
    // as one bundle into the output folder (all or nothing). Opens and finishes
    // its own operation ("ebv_vcf") when none is active; inside a workflow it
    // only advances the workflow's. Never throws: failures become the last
    // error and log lines, a cancel (task, operation, or the calling run) ends
    // it silently. The tools run on a worker thread; `done` (may be empty) runs
    // on this model's thread at the very end, with `cancelled` set for a cancel.
    void callEBVVariants(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                         std::function<void(bool cancelled)> done = {});
    // The same step without a run identity, as the analysis screen starts it.
    void callEBVVariants();
    // The first candidate that both samtools idxstats of `bam` and the
    // reference's ".fai" name; none otherwise. samtools' failure is logged as a
    // "[Warnung]" line (not after a cancel). `done` on this model's thread.
    void resolveEBVContigName(const QString& bam, const QString& reference, const QString& samtools,
                              const QStringList& candidates, const CancellationToken& token,
                              std::function<void(std::optional<QString>)> done);
    // The optional Kraken2/Bracken classification of the contig's reads in a
    // private working folder (kept only when a report is returned; the caller
    // then removes it). Never fails: every outcome is a pair of status texts.
    // Writes nothing into `outputDirectory`. `done` on this model's thread.
    void runOptionalKrakenBracken(const QString& bam, const std::optional<QString>& reference, const QString& contig,
                                  const QString& samtools, const QString& outputDirectory, const QString& stem,
                                  const CancellationToken& token,
                                  std::function<void(KrakenBrackenClassification::Result)> done);
    // The summary record the EBV step publishes beside its VCF.
    using EBVSummaryReport = EBVSummary::Report;
    // Where KRAKEN2_DB is read (the process environment unless replaced; none =
    // not set), so tests set it without touching the real environment.
    void setKraken2DatabaseEnvironment(std::function<std::optional<QString>()> source)
    {
        m_kraken2DatabaseEnvironment = std::move(source);
    }

private:
    struct EBVRun;
    struct EBVClassificationInputs {
        std::optional<QString> kraken2;
        std::optional<QString> bracken;
        std::optional<QString> environmentDatabase; // KRAKEN2_DB when set
        std::optional<QString> referenceLibrary;
        QString tempDirectory;
    };
    // What the classification needs of the models, read now (GUI thread).
    EBVClassificationInputs ebvClassificationInputs() const;
    // A blocking runner for a worker: each command is timed into this model's
    // recorder, its process bound to the foreground operation (epoch read now)
    // and unbound again on this thread after the run.
    using BlockingCommandRunner = std::function<ProcessRunner::Result(const PipelineCommand&, const CancellationToken&)>;
    BlockingCommandRunner blockingCommandRunner();
    int ebvThreadCount() const;
    void endEBVRun(const std::shared_ptr<EBVRun>& run);
    std::function<std::optional<QString>()> m_kraken2DatabaseEnvironment;

public:
    // ---- VCF step frame (App/Models/Pipeline/PipelineModel_VCF_StepFrame.cpp) ----------------
    // The frame the VCF post-processing steps run in: tool lookup, busy guard,
    // the foreground operation (own one as a single action, the workflow's
    // inside a workflow run), the primary VCFs (calling variants first when the
    // sample has none), opening and closing lines, the per-file loop, run
    // summary, run-history record, completion offer and the finishing. GUI thread.

    // How the work on one input ended: go on with the next input, leave the
    // loop (later inputs are skipped), or stop the whole step as cancelled.
    enum class VCFFileOutcome { next, leaveLoop, cancelled };
    using VCFFileDone = std::function<void(VCFFileOutcome)>;
    // The constants of one VCF step.
    struct VCFStepDefinition {
        QString tag;                        // operation tag of a single action
        int totalSteps = 1;                 // of the single action's operation
        QString firstStepLabel;
        std::optional<QString> currentTask; // set at the start (in a workflow too)
        QString headerTitle;                // opening "── <title> (<n> Dateien) ───"
        int openingRuleLength = 22;
        std::optional<QString> descriptionLine; // logged after "  Ausgabe: "
        QString progressKey;                // l10n format: number, total, file name
        QString closingText;                // closing "── <text> ───"
        int closingRuleLength = 43;
        QString runName;                    // run summary title and sample, record sample
        // The statistics step's departures: checks before the tool lookup, the
        // completion offer only without a stored error, no run summary and, in
        // a workflow, no run-history line.
        bool statistics = false;
        // Run summary rows after "BAM/VCF" (label, value), read at the closing.
        std::function<QList<std::pair<QString, QString>>()> summarySettings;
    };
    // One input as the per-file work gets it; `token` is the step's.
    struct VCFFileInput {
        QString bcftools;
        QString vcf;
        int number = 0;
        int total = 0;
        CancellationToken token;
    };
    // The per-file work of a step: runs after the "  [i/N] In:  <name>" line and
    // calls `done` exactly once (the frame goes on from there).
    using VCFFileWork = std::function<void(const VCFFileInput&, VCFFileDone)>;
    // Runs a step through the frame. Never fails: failures are the last error
    // (AppModel), a cancel (`token` or the operation's) ends it as cancelled.
    // `done` (may be empty) runs at the very end with whether it was cancelled.
    void runVCFStep(const VCFStepDefinition& definition, const std::optional<PipelineRunIdentity>& identity,
                    const CancellationToken& token, VCFFileWork work, std::function<void(bool cancelled)> done);
    // The step's task is cancelled or the operation is being cancelled.
    bool vcfStepCancelling(const CancellationToken& token) const;
    // Marks the operation failed and keeps `message` as the last error;
    // logs "❌ <message>" when `log` is true.
    void reportVCFStepError(const QString& message, bool log);

private:
    struct VCFStepRun;
    void openVCFStep(const std::shared_ptr<VCFStepRun>& run);
    void resolveVCFStepInputs(const std::shared_ptr<VCFStepRun>& run);
    void processVCFStepFile(const std::shared_ptr<VCFStepRun>& run, qsizetype index);
    void closeVCFStep(const std::shared_ptr<VCFStepRun>& run);
    void finishVCFStep(const std::shared_ptr<VCFStepRun>& run);

public:
    // ---- VCF filter pass (App/Models/Pipeline/PipelineModel_VCF_FilterPass.cpp) ---------------
    // Builds the main command of one input: bcftools path, input VCF, working
    // VCF to write, the input's header text (none when it could not be read whole).
    using VCFFilterCommandMaker = std::function<PipelineCommand(
        const QString& bcftools, const QString& inputVCF, const QString& workingVCF, const std::optional<QString>& header)>;
    // Indexes a finished working VCF with tabix, checks the pair and publishes
    // it over `destination` and its ".tbi" (an earlier pair is replaced only by
    // a successful publication). `word` ("Filter", "Annotation") names what is
    // not published in the messages; `announce` logs "  → tabix -p vcf <name>".
    // Failures are reported (last error) and leave the loop; a cancel deletes
    // the working pair and stops as cancelled. The working folder stays the
    // caller's to remove.
    void indexAndPublishVCF(const QString& workingVCF, const QString& destination, int number, int total,
                            const QString& word, bool announce, const CancellationToken& token, VCFFileDone done);

private:
    // The generic rewriting pass: every primary VCF through `makeCommand` into
    // a private working folder ("vcf-filter"), then indexAndPublishVCF() as
    // "<input name with .vcf.gz replaced by outputSuffix>" beside the input.
    void runVCFFilterPass(const QString& tag, const QString& taskLabel, const QString& headerTitle,
                          const QString& filterDescLine, const QString& outputSuffix, const QString& runDesc,
                          const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                          VCFFilterCommandMaker makeCommand, std::function<void(bool cancelled)> done);
    void filterOneVCF(const QString& outputSuffix, const VCFFilterCommandMaker& makeCommand, const VCFFileInput& input,
                      VCFFileDone done);

public:
    // ---- Hard filter, soft filter, normalisation (App/Models/Pipeline/PipelineModel_VCF_Filters.cpp) ----
    // QUAL>=20 and depth>=10 (the depth field the header declares) into
    // "_filtered.vcf.gz": the workflow step "vcfFilter" and a single action.
    void filterVCF(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                   std::function<void(bool cancelled)> done = {});
    void filterVCF();
    // Every call kept, the weak ones tagged "LowQual", into "_softfiltered.vcf.gz".
    void softFilterVCF(const CancellationToken& token, std::function<void(bool cancelled)> done = {});
    void softFilterVCF();
    // Left-aligned against the loaded alignment file's reference, multi-allelic
    // records split, into "_normalized.vcf.gz". Without a reference only the
    // last error "Referenzgenom benötigt. ..." is set (no log line, no operation).
    void normalizeVCF(const CancellationToken& token, std::function<void(bool cancelled)> done = {});
    void normalizeVCF();

    // ---- VCF statistics (App/Models/Pipeline/PipelineModel_VCF_Stats.cpp) -------------------
    // bcftools stats over every primary VCF: the report is kept whole as
    // "<name>_stats.txt" beside the VCF (atomically; a failed or refused run
    // leaves an earlier report as it was) and summarised in the log. The
    // workflow step "vcfVarQC" and a single action.
    void varQC(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
               std::function<void(bool cancelled)> done = {});
    void varQC();

private:
    void statisticsOfOneVCF(const VCFFileInput& input, VCFFileDone done);

public:
    // ---- Contig naming styles (App/Models/Pipeline/PipelineModel_VCF_ContigStyles.cpp) ----------
    // The contig style of an indexed, bgzip-compressed VCF from "bcftools index
    // --stats": true when the first contig the index lists begins with "chr",
    // false for any other name, none when it cannot be told (no index, no
    // records, tool failure, cancel; a path that is no regular file is not run
    // at all). Logs nothing. `done` on this model's thread.
    void referenceUsesChrPrefix(const QString& file, const QString& bcftools, const CancellationToken& token,
                                std::function<void(std::optional<bool>)> done);
    struct RenameMaps {
        QString chr2num;
        QString num2chr;
    };
    // Writes "_veltor_chr2num.txt" and "_veltor_num2chr.txt" (ContigNaming's
    // maps) into the existing `folder`, each replaced atomically; throws the
    // first write's error (the chr2num map then stays). Logs nothing.
    RenameMaps writeRenameMaps(const QString& folder);

    // ---- Harmonised annotation (App/Models/Pipeline/PipelineModel_VCF_Harmonized.cpp) ----------
    // Copies `columns` of the database VCF `ref` into `input` with bcftools
    // annotate, renaming the input's contigs into the database's style and the
    // result back when the styles differ (the database's style from
    // referenceUsesChrPrefix; undetermined: annotated directly). Indexes the
    // input beside it when it has no ".tbi"/".csi". Every file is made in a
    // private working folder; only the indexed result is published, as
    // <outDir>/<stem>.vcf.gz with its ".tbi", so a failure or cancel leaves no
    // partial file in `outDir`. Failures are "  [Warnung] ..." log lines (none
    // for a cancel); `done` gets the result or none, on this model's thread.
    void annotateHarmonized(const QString& input, const QString& ref, const QString& columns, bool geneVcfUsesChrPrefix,
                            const QString& chr2num, const QString& num2chr, const QString& outDir, const QString& stem,
                            const QString& bcftools, const std::optional<QString>& tabix,
                            const CancellationToken& token, std::function<void(std::optional<QString>)> done);

private:
    struct HarmonizedRun;
    void harmonizedIndexInput(const std::shared_ptr<HarmonizedRun>& run);
    void harmonizedAnnotate(const std::shared_ptr<HarmonizedRun>& run, std::optional<bool> databaseUsesChrPrefix);
    void finishHarmonized(const std::shared_ptr<HarmonizedRun>& run, std::optional<QString> result);
    // The direct annotation into the working folder's result file and its index.
    void annotateVCFDirectly(const std::shared_ptr<HarmonizedRun>& run, std::function<void(bool)> done);
    // Indexes `file` ("index <label>"); `done` gets runBCFTools' answer.
    void indexVCF(const std::shared_ptr<HarmonizedRun>& run, const QString& file, const QString& label,
                  std::function<void(bool)> done);
    // Logs the "$ " line, runs the command and answers true only for a
    // successful run with nothing cancelled; a failure is one warning line.
    void runBCFTools(const PipelineCommand& command, const CancellationToken& token, std::function<void(bool)> done);
    void harmonizedWarning(const QString& line);

public:
    // ---- dbSNP identifier annotation (App/Models/Pipeline/PipelineModel_VCF_DbSNP.cpp) --------
    // For every primary VCF: rsIDs from the installed dbSNP ("GCF_000001405.40.gz"
    // in the reference library folder; a sample whose contig naming differs is
    // renamed into dbSNP's and back, another assembly is reported and gets no
    // rsIDs), fallback "CHROM:POS:REF:ALT" identifiers for the rest, the
    // annotated VCF published with its index as "<name>.annotated.vcf.gz" beside
    // the input, then its variant table. The workflow step "vcfAnnotate" and a
    // single action. GUI thread; header reading and the table run on workers.
    static constexpr const char* dbsnpFileName = "GCF_000001405.40.gz";
    // What the download model knows of the annotation databases, until that
    // model exists: a settable probe; unset, neither counts as installed.
    struct AnnotationDatabases {
        bool dbsnpInstalled = false;
        bool clinvarInstalled = false;
    };
    void setAnnotationDatabaseProbe(std::function<AnnotationDatabases()> probe);
    AnnotationDatabases annotationDatabases() const;
    void annotateVCF(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                     std::function<void(bool cancelled)> done = {});
    void annotateVCF();

private:
    struct VCFAnnotationFile;
    void annotateOneVCF(const VCFFileInput& input, VCFFileDone done);
    void annotateWithDbsnp(const std::shared_ptr<VCFAnnotationFile>& file, const QString& dbsnp);
    void runDbsnpCommands(const std::shared_ptr<VCFAnnotationFile>& file, const QList<PipelineCommand>& commands,
                          qsizetype index);
    void setFallbackIDs(const std::shared_ptr<VCFAnnotationFile>& file, const QString& source);
    std::function<AnnotationDatabases()> m_annotationDatabases;
    // The worker of the current input's header reading or table validation;
    // its destructor cancels and waits, so no work outlives the model.
    BackgroundTask m_vcfAnnotationWork;

    // ---- Variant table export (App/Models/Pipeline/PipelineModel_VCF_VariantTable.cpp) -------
    // bcftools query into a file in the working folder, streamed through the
    // nine-column check into "<name>.variants.tsv" beside the input.
    void exportVariantTable(const std::shared_ptr<VCFAnnotationFile>& file);
    void validateVariantTable(const std::shared_ptr<VCFAnnotationFile>& file, const QString& queryOutput);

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

    // The engine reaches the models through the host; both are destroyed
    // first (explicitly, in the destructor), while the model is still whole.
    std::unique_ptr<PipelineWorkflowHost> m_host;
    std::unique_ptr<WorkflowEngine> m_engine;
    // The calling commands in flight; declared last so they are cancelled and
    // waited for before anything else of the model goes.
    WorkflowTaskGroup m_callingCommands;
};

} // namespace veltor
