#pragma once

#include "App/Models/AppSection.h"
#include "App/Models/OperationModel.h"
#include "App/Models/RefVeltor.h"
#include "App/Models/Workspace/CustomReferenceVeltorRecord.h"
#include "App/Models/Workspace/FastpSummary.h"
#include "Models/BAMFile.h"
#include "Services/Alignment/IdxstatsParser.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/Async.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Coverage/VeltorProjectCoverage.h"
#include "Services/Liftover/LiftoverDirection.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/StorageReservePreflight.h"
#include "Services/Suite/Foundation/ReferenceNStats.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class AppModel;
class AppState;
class DefaultsStore;
class LogModel;
class OperationModel;
class PipelineModel;
class ToolsModel;
class WorkspaceOwnedToolRun;

// The user's working context as an observable model (GUI thread): the loaded
// alignment file, the output, temporary and reference-library folders, the
// user's and the open project's own reference assemblies, the reference
// choices offered everywhere, the active preset and the liftover input. The
// folders, the active preset and the user's assemblies are written to the
// defaults store whenever they are assigned and read back at creation.
//
// Observable properties notify only when the value changes (the alignment file
// on every assignment); the extra steps of an assignment run either way.
class WorkspaceModel : public QObject {
    Q_OBJECT

public:
    using CustomReferenceVeltorRecord = veltor::CustomReferenceVeltorRecord;

    // The defaults keys of the working context.
    static constexpr const char* outputDirectoryKey = "outputDirectory";
    static constexpr const char* referenceLibraryPathKey = "referenceLibraryPath";
    static constexpr const char* tempDirectoryKey = "tempDirectory";
    static constexpr const char* activePresetIdKey = "activePresetId";
    static constexpr const char* customReferenceVeltorsKey = "customReferenceVeltors";

    // Reads the working context from `defaults`, which must outlive the model
    // (the application passes VeltorRuntime::defaults(), which is the test
    // root's own store under test isolation).
    explicit WorkspaceModel(DefaultsStore& defaults, QObject* parent = nullptr);
    // Cancels the workspace's tool runs and waits for their tools to end.
    ~WorkspaceModel() override;

    // ---- Neighbours (weak; an unset one is skipped) ----------------------------------
    void setLogModel(LogModel* log);
    void setAppModel(AppModel* app);
    void setOperationModel(OperationModel* operation);
    void setToolsModel(ToolsModel* tools);
    void setAppState(AppState* state);
    OperationModel* operationModel() const;
    AppModel* appModel() const;
    // What the workspace needs of the download model until that model exists.
    struct DownloadLink {
        std::function<bool()> isDownloading;        // any download job or helper active
        std::function<void()> clearResourceUpdates; // empties the resource-update list
    };
    void setDownloadLink(DownloadLink link) { m_download = std::move(link); }
    // Whether anything forbids a relaunch (the application state's snapshot of
    // its nine activity flags).
    void setRelaunchActivityProvider(std::function<bool()> provider) { m_relaunchActivity = std::move(provider); }
    // The open project session's revision; unset counts as no application
    // state (absent revision).
    void setProjectRevisionProvider(std::function<std::optional<QUuid>()> provider)
    {
        m_projectRevision = std::move(provider);
    }
    std::optional<QUuid> currentProjectRevision() const;
    // The reference-status warm-up after a change of the reference library:
    // called on this thread, it calls `done` on this thread when it has ended.
    using ReferenceStatusWarmup = std::function<void(std::function<void()> done)>;
    void setReferenceStatusWarmup(ReferenceStatusWarmup warmup) { m_referenceWarmup = std::move(warmup); }

    // ---- The loaded alignment file ---------------------------------------------------------
    const std::optional<BAMFile>& bamFile() const { return m_bamFile; }
    // Every assignment notifies, gives bamSelectionRevision a new value and,
    // outside test isolation, records the file as the restorable input "bam".
    void setBamFile(const std::optional<BAMFile>& value);
    // Unloads the alignment file; does nothing while an operation runs or
    // when the operation model is gone.
    void clearBAMFile();
    // One selection of the alignment file: background work snapshots it at its
    // start and compares before it applies results.
    const QUuid& bamSelectionRevision() const { return m_bamSelectionRevision; }

    // The N statistics of the loaded file's reference; every assignment notifies.
    const std::optional<ReferenceNStats>& referenceNStats() const { return m_referenceNStats; }
    void setReferenceNStats(const std::optional<ReferenceNStats>& value);

    bool effectiveCoverageLogged() const { return m_effectiveCoverageLogged; }
    void setEffectiveCoverageLogged(bool value);

    // ---- Reference readiness -----------------------------------------------------------------
    // Raised by one whenever reference files changed anywhere; re-evaluates
    // referenceVeltorReady.
    qint64 referenceChangeCounter() const { return m_referenceChangeCounter; }
    void setReferenceChangeCounter(qint64 value);
    void noteReferenceFilesChanged() { setReferenceChangeCounter(m_referenceChangeCounter + 1); }
    bool referenceStatusRefreshing() const { return m_referenceStatusRefreshing; }
    void setReferenceStatusRefreshing(bool value);
    const std::optional<QDateTime>& lastReferenceStatusCheck() const { return m_lastReferenceStatusCheck; }
    void setLastReferenceStatusCheck(const std::optional<QDateTime>& value);
    // Whether the library holds "hs38d1.fa" with "hs38d1.fa.fai", or "hs38.fa"
    // with "hs38.fa.fai" (none of them a folder).
    bool referenceVeltorReady() const { return m_referenceVeltorReady; }
    void refreshReferenceVeltorReady();

    // ---- Sample and liftover inputs ------------------------------------------------------
    const std::optional<QString>& sampleNameOverride() const { return m_sampleNameOverride; }
    void setSampleNameOverride(const std::optional<QString>& value);
    // The sample name used for output files: the cleaned override when it
    // leaves something, else the name derived from the loaded alignment file,
    // else "sample".
    QString effectiveSampleName() const;
    const std::optional<QString>& liftoverInputVCF() const { return m_liftoverInputVCF; }
    void setLiftoverInputVCF(const std::optional<QString>& value);
    LiftoverDirection liftoverDirection() const { return m_liftoverDirection; }
    void setLiftoverDirection(LiftoverDirection value);

    // ---- Folders --------------------------------------------------------------------------
    // Every assignment gives outputDirectoryRevision a new value and writes
    // (or removes) "outputDirectory".
    const std::optional<QString>& outputDirectory() const { return m_outputDirectory; }
    void setOutputDirectory(const std::optional<QString>& value);
    const QUuid& outputDirectoryRevision() const { return m_outputDirectoryRevision; }
    // The configured output folder, else the loaded alignment file's folder.
    std::optional<QString> effectiveOutputDir() const;
    // Refused silently (the previous folder comes back, nothing is written)
    // while canChangeInstallationDirectories() is false. A real change starts
    // a reference-status refresh.
    const std::optional<QString>& referenceLibraryPath() const { return m_referenceLibraryPath; }
    void setReferenceLibraryPath(const std::optional<QString>& value);
    // The folder for temporary work; the runtime's temporary folder unless set.
    const QString& tempDirectory() const { return m_tempDirectory; }
    void setTempDirectory(const QString& value);
    // False while work runs that must not see its folders move.
    bool canChangeInstallationDirectories() const;

    // ---- Presets and references ------------------------------------------------------------
    // The workflow preset applied last; written as upper-case UUID text.
    const std::optional<QUuid>& activePresetId() const { return m_activePresetId; }
    void setActivePresetId(const std::optional<QUuid>& value);
    // The user's own reference FASTAs (persisted) and those the open project
    // brings (not persisted). Records whose file name is not one safe path
    // component are dropped.
    const QList<CustomReferenceVeltorRecord>& customReferenceVeltorRecords() const
    {
        return m_customReferenceVeltorRecords;
    }
    void setCustomReferenceVeltorRecords(const QList<CustomReferenceVeltorRecord>& value);
    const QList<CustomReferenceVeltorRecord>& projectCustomReferenceVeltorRecords() const
    {
        return m_projectCustomReferenceVeltorRecords;
    }
    void setProjectCustomReferenceVeltorRecords(const QList<CustomReferenceVeltorRecord>& value);
    // The user's records not replaced by a project record of the same file
    // name, followed by the project's records.
    QList<CustomReferenceVeltorRecord> activeCustomReferenceVeltorRecords() const;
    // The five built-in downloads.
    static const QList<RefVeltor>& builtInRefVeltors();
    // The built-in choices followed by one per active custom record.
    QList<RefVeltor> availableRefVeltors() const;

    // ---- Workspace tool runs -----------------------------------------------------------------
    // Runs one tool command on a worker thread, blocking: the argument vector
    // (the tool's absolute path first), the run's token and the process callback.
    using ToolCommandRunner = std::function<ProcessRunner::Result(
        const QStringList& command, const CancellationToken& token, const ProcessRunner::ProcessRef& processRef)>;
    // The production runner: ProcessRunner::run with no working folder, the
    // default tool environment and output cap, exit code 0 accepted, no timeout.
    static ProcessRunner::Result runWorkspaceToolCommand(const QStringList& command, const CancellationToken& token,
                                                         const ProcessRunner::ProcessRef& processRef);
    // What a workspace tool action opens when no workflow runs.
    struct ToolOperationRequest {
        AppSection section = AppSection::analyze;
        QString tag;
        int totalSteps = 1;
        QString firstStepLabel;
        QList<double> stepWeights;
        QStringList stepLabels;
        std::optional<QString> operationTitle;
    };
    // Starts a workspace tool run: joins a running workflow's operation, or
    // opens the action's own; none (silently) while the operation model is
    // missing, cancelling, busy or shows another operation. `inputIsCurrent`
    // tests that the input the run works on is still the selected one.
    std::shared_ptr<WorkspaceOwnedToolRun> beginWorkspaceToolRun(const ToolOperationRequest& request,
                                                                 std::function<bool()> inputIsCurrent);
    // The body of a run: does its work and calls `done` once, on this thread.
    using ToolRunBody = std::function<void(std::function<void()> done)>;
    // Runs `body` when the run is still current, then always finishes the run
    // and calls `completion` (on this thread). A run that owns its operation
    // is registered as the operation's cancellable task. Returns a future that
    // completes when all that has happened.
    QFuture<void> performWorkspaceToolRun(const std::shared_ptr<WorkspaceOwnedToolRun>& run, ToolRunBody body,
                                          std::function<void()> completion = {});

    // ---- Helpers -------------------------------------------------------------------------------
    // Checks the volumes of the effective output folder and the temporary folder
    // against the reserve: `minimumFreeGB`, else the preference
    // "minimumFreeStorageGB" (outside 1...1024: 20).
    StorageReservePreflightResult
    storageReservePreflight(std::optional<qint64> minimumFreeGB = std::nullopt,
                            const StorageReservePreflight::CapacityFunction& availableCapacity =
                                StorageReservePreflight::rawAvailableCapacity) const;

    // The size in bytes of the folder tree at a path; called on a worker thread.
    using DirectorySizeFunction = std::function<qint64(const QString&)>;
    // When the preference "maxCacheEnabled" is on, measures the effective
    // output folder and the temporary folder (each once) on a worker thread and,
    // when together they hold more than "maxCacheSizeGB" GiB, queues the error
    // alert "storage.cacheWarningExceededFormat" on the application model.
    // A folder that cannot be measured counts as 0 bytes. Returns the started
    // work, or none when the warning is switched off or there is no
    // application model; callers may ignore it.
    std::optional<QFuture<void>> checkCacheWarningThreshold(DirectorySizeFunction directorySize = {});

    // What the shell's file-open panel is asked to show: one file, no folders.
    struct FilePanelRequest {
        QString message;
        // Name filters such as "*.bam"; empty: every file.
        QStringList nameFilters;
        std::optional<QString> initialDirectory;
    };
    // Shows the panel and calls `chosen` once on this thread with the chosen
    // file, or none when the user cancelled. The panel itself refuses paths
    // with whitespace while it is open.
    using FilePanelHook =
        std::function<void(const FilePanelRequest& request, std::function<void(std::optional<QUrl>)> chosen)>;
    void setFilePanelHook(FilePanelHook hook) { m_filePanel = std::move(hook); }
    // Asks the user for one file through the shell's panel. `allowedTypes` are
    // MIME type names (e.g. "application/gzip"); when empty, `allowedExtensions`
    // (without the dot) filter the panel; neither: no filter. A chosen path with
    // whitespace (as written or resolved) is refused with the alert
    // "path.whitespaceNotAllowedFormat" and gives none; so does a missing panel.
    void pickFile(const QString& message, const QStringList& allowedTypes, const QStringList& allowedExtensions,
                  const std::optional<QString>& initialDirectory, std::function<void(std::optional<QUrl>)> chosen);
    // The panel's name filters for these type names and extensions.
    static QStringList fileNameFilters(const QStringList& allowedTypes, const QStringList& allowedExtensions);

    // Reads a fastp JSON report; none when it is unreadable or incomplete.
    static std::optional<FastpSummary> parseFastpJSON(const QString& path);
    // The file's size as short text ("1.50 GB", "2 KB", "1023 B"; "n/a").
    static QString fileSizeMB(const QString& path);
    static QString workspaceToolLaunchFailureMessage(const QString& tool, const std::exception& error);
    static QString workspaceToolFailureMessage(const QString& tool, const ProcessRunner::Result& result);

    // ---- Workflow step operations (alignment-file conversions and extractions) ----
    // Each ends through `done` on this model's thread.
    void convertToCRAM(PipelineStepCompletion done);
    void convertFromCRAM(PipelineStepCompletion done);
    void liftoverVCF(PipelineStepCompletion done);
    void extractMTFASTA(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractMTBAM(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractMTVCF(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractYBAM(const PipelineRunIdentity& identity, PipelineStepCompletion done);
    void extractYVCF(const PipelineRunIdentity& identity, PipelineStepCompletion done);

    // ---- Liftover: chain files and reference FASTAs --------------------------------------
    // Computed from the file system and the download links on every read.
    enum class ReferenceDownloadOutcome { success, failed, cancelled };
    struct ChainDownloadRequest {
        QString url;
        QString destination;
        QString label; // the download list's key
        int sizeMB = 1;
        QString resumeKey;
        QString downloadID;
        bool forceUpdate = false;
        bool recordsCompletion = true;
    };
    struct ChainDownloadEntry {
        double progress = 0; // 0...1
        bool running = false;
    };
    // What the chains need of the download model until that model exists. An
    // unset `download` means downloads are not available (reported as such);
    // `done` is called once on this thread.
    struct ChainDownloadLink {
        std::function<void(const ChainDownloadRequest&, std::function<void(ReferenceDownloadOutcome)> done)> download;
        std::function<std::optional<ChainDownloadEntry>(const QString& label)> entry;
        std::function<bool(const QString& resumeKey)> isResumable;
    };
    void setChainDownloadLink(ChainDownloadLink link) { m_chainDownload = std::move(link); }
    // The host of the liftover download service (HTTPS).
    void setLiftoverDownloadHost(const QString& host) { m_liftoverDownloadHost = host; }
    // The chain's place in the library root; none without a library folder.
    std::optional<QString> chainFile(LiftoverDirection direction) const;
    // Something exists under the chain's name.
    bool chainInstalled(LiftoverDirection direction) const;
    bool chainDownloading(LiftoverDirection direction) const;
    double chainProgress(LiftoverDirection direction) const;
    bool isChainResumable(LiftoverDirection direction) const;
    // Downloads the chain into the library root; `done` (optional) gets the
    // outcome on this thread. Raises referenceChangeCounter after every attempt
    // that reached (or missed) the download link.
    void downloadChainResult(LiftoverDirection direction, bool forceUpdate,
                             std::function<void(ReferenceDownloadOutcome)> done = {});
    void downloadChain(LiftoverDirection direction) { downloadChainResult(direction, false); }
    // Deletes the installed chain: only a regular file directly in the library
    // root; a folder or a link under its name is refused and reported.
    void removeChain(LiftoverDirection direction);
    // Whether the library folder may receive a download now; reports why not.
    bool liftoverRootIsReachable();
    // The reference FASTA of each assembly (see the candidate lists).
    std::optional<QString> hg19ReferenceFile() const;
    std::optional<QString> hg38ReferenceFile() const;

    // ---- Liftover: VCF ---------------------------------------------------------------------
    // Asks for the input VCF through the file panel; a valid choice becomes liftoverInputVCF.
    void selectLiftoverVCF();
    // Lifts liftoverInputVCF in liftoverDirection beside itself. Reports its
    // failures itself; `finished` (optional) learns whether the lifted pair
    // was published and whether the run went stale (or was cancelled). The
    // future completes when the run has ended.
    QFuture<void> liftoverVCFUsing(ToolCommandRunner runner,
                                   std::function<void(bool published, bool stale)> finished = {});
    static QString liftoverOutputBasename(const QString& inputPath);
    // Offers the folder of a finished liftover to the user (the completion
    // behaviour of the application state, until that exists).
    void setOpenFolderOffer(std::function<void(const QString& folder)> offer) { m_openFolderOffer = std::move(offer); }

    // ---- Coverage with mosdepth --------------------------------------------------------------
    // Why the loaded file's read depth cannot be measured now (localised), or
    // none when it can. Follows bamFileChanged, outputDirectoryChanged and the
    // tools model's toolsChanged.
    std::optional<QString> mosdepthUnavailableReason() const;
    // Measures the loaded file's read depth with mosdepth as the foreground
    // operation "mosdepth": publishes "<sample>_mosdepth.mosdepth.summary.txt"
    // and "..global.dist.txt" in the output folder together and stores the
    // summary with fingerprints of its inputs on the loaded file. Returns at
    // once; every outcome goes to the operation model, the error alert and the
    // activity log. A run whose inputs moved on publishes nothing. The future
    // completes when the run has ended (at once when it did not start).
    QFuture<void> runMosdepth();
    // The coverage a project saves: none unless the loaded file carries a summary.
    std::optional<VeltorProjectCoverage> projectMosdepthCoverage() const;
    // Replaces the loaded file's coverage by the project's when it still
    // matches the files on disk, else clears it; assigns the file either way.
    void restoreProjectMosdepthCoverage(const std::optional<VeltorProjectCoverage>& coverage);
    // Copies the coverage of `previous` into a freshly read record of the same,
    // unchanged files; leaves `into` alone otherwise. Reads the file system.
    static void preserveMosdepthCoverage(const std::optional<BAMFile>& previous, BAMFile& into);

    // ---- Alignment index and mitochondrial consensus ---------------------------------------
    // Indexes the loaded BAM or CRAM file beside it (".bai", ".crai") in its own
    // operation, unless a usable index newer than the file is there already.
    // Refusals are alerts; a busy operation model gives silence. Returns a
    // future that completes when the work has ended (at once when none starts).
    QFuture<void> indexCurrentBAM();
    // Whether `indexPath` names a regular, readable, non-empty file whose
    // modification time (seconds since 2001-01-01) is not older than
    // `notOlderThan`, when given. Reads attributes only.
    static bool hasUsableBAMIndex(const QString& indexPath, std::optional<double> notOlderThan);
    // Builds the sample's mitochondrial consensus FASTA (<sample>_chrM.fasta in
    // the output folder, with its provenance sidecar) from the reference's
    // mitochondrial contig and <sample>_chrM.vcf.gz, in its own operation.
    // Failures go to the last error; the future completes when the work ended.
    QFuture<void> extractMTFASTA();
    // The same with a run identity (its sample name) and as a link of a chain
    // or a workflow step, which joins the open operation; `ended` (optional)
    // gets the outcome on this thread.
    QFuture<void> extractMTFASTA(const std::optional<PipelineRunIdentity>& identity, bool asChainStep,
                                 std::function<void(bool cancelled)> ended);

    // ---- BAM/CRAM conversion ------------------------------------------------------------------
    // Converts the loaded BAM to CRAM (against its reference FASTA), or the
    // loaded CRAM to BAM, beside it: "<sample>.cram" with ".crai", or
    // "<sample>.bam" with ".bai", published together or not at all. Runs in
    // its own operation, or inside a running workflow's. Reports its failures
    // itself; the loaded file stays loaded and unchanged. The future completes
    // when the run has ended (at once when none starts).
    QFuture<void> convertToCRAM();
    QFuture<void> convertFromCRAM();
    // The same with another tool runner; `finished` (optional) learns whether
    // the pair was published and whether the run went stale (or was cancelled).
    QFuture<void> convertToCRAMUsing(ToolCommandRunner runner,
                                     std::function<void(bool published, bool stale)> finished = {});
    QFuture<void> convertFromCRAMUsing(ToolCommandRunner runner,
                                       std::function<void(bool published, bool stale)> finished = {});

    // ---- Flagstat of the loaded file ---------------------------------------------------------
    // Runs samtools flagstat on the loaded, indexed file as the foreground
    // operation "bam_flagstat" and stores the counts in its record. Does
    // nothing (silently) without samtools, without an indexed file, or while
    // another operation is shown or the model is busy. The future completes
    // when the run has ended.
    QFuture<void> runFlagstat();

    // ---- Alignment file loading and background header reading ----------------------------
    // WorkspaceModel_BAMLoading.cpp, WorkspaceModel_HeaderMetadata.cpp.
    using ProgressOwner = OperationModel::ProgressOwner;
    using OperationOutcome = OperationModel::OperationOutcome;
    // The pipeline model whose HLA-report flag and deep-overview link follow the
    // loaded file (weak; unset: skipped).
    void setPipelineModel(PipelineModel* pipeline);
    // Whether a picked file may be used: its path (as written or resolved) has
    // no whitespace (else the operation is marked failed and the last error
    // set) and its name, lower-cased, ends with "." + one of `allowed` (else the
    // pending error alert names the expected extensions). False without an
    // application model.
    bool validateFileExtension(const QUrl& url, const QStringList& allowed, const QString& typeName);
    // Recomputes the pipeline model's HLA-report flag; nothing without it.
    void refreshHLAReportMissing();
    // Asks for an alignment file through the file panel and loads it; nothing
    // while an operation runs. The future completes when the load and its
    // header read have ended (or nothing started).
    QFuture<void> pickBAMFile();
    // Puts the file into the workspace as a fresh record and starts its header
    // read in a detached task; refused silently while an operation runs, with
    // an alert for a wrong name, a path with whitespace or anything that is no
    // regular file (FIFO, device, folder, dangling link). The future completes
    // when the detached header read has ended (callers may ignore it).
    QFuture<void> loadBAMFile(const QUrl& url);
    // Takes over a BAM the alignment just produced. Inside a running operation
    // the header read joins it and the future completes after the read; without
    // one the read is detached like loadBAMFile's.
    QFuture<void> adoptAlignedBAM(const QUrl& url);
    // Reads the loaded file's header with samtools in the background and stores
    // the filled record; `metadataOnly` (project restore) keeps the current
    // reference choice and coverage and runs no statistics. A read that went
    // stale (other file, project or operation, file changed on disk) publishes
    // nothing. The future completes when the read has ended or was not started.
    QFuture<void> refreshBAMMetadataInBackground(const QUrl& url, bool isCRAM, bool metadataOnly,
                                                 std::optional<QUuid> projectRevision,
                                                 std::optional<ProgressOwner> parentOwner);
    // An operation model exists and a workflow runs in it.
    bool isWorkflowActive() const;
    // The samples the body statistics take from the file.
    static constexpr int bodyStatsSampleSize = 10000;
    // Body statistics of an alignment file: the file, samtools, the CRAM flag,
    // the reference FASTA and the sample size; called on a worker thread, none
    // when they cannot be computed. Unset: no body statistics are gathered.
    using BodyStatsComputation = std::function<std::optional<BAMBodyStats>(
        const QString& alignment, const QString& samtools, bool isCRAM, const std::optional<QString>& reference,
        int sampleSize, const CancellationToken& token)>;
    void setBodyStatsComputation(BodyStatsComputation computation) { m_bodyStatsComputation = std::move(computation); }
    // The validation of a reference FASTA: its summary line and warnings.
    struct ReferenceValidationReport {
        QString logSummary;
        QStringList warnings;
    };
    // Validates a reference FASTA on a worker thread. Unset: no validation.
    using ReferenceValidation =
        std::function<std::optional<ReferenceValidationReport>(const QString& fasta, const CancellationToken& token)>;
    void setReferenceValidation(ReferenceValidation validation) { m_referenceValidation = std::move(validation); }
    // The log line of body statistics ("📐 BAM-Stats: ...").
    static QString bodyStatsLogSummary(const BAMBodyStats& stats);
    // The shell's folder panel: shows `message`, refuses paths with whitespace
    // while it is open, and calls `chosen` once on this thread with the folder
    // or none. Unset: selectBioToolsDirectory shows nothing.
    using FolderPanelHook =
        std::function<void(const QString& message, std::function<void(std::optional<QString>)> chosen)>;
    void setFolderPanelHook(FolderPanelHook hook) { m_folderPanel = std::move(hook); }
    // Lets the user choose the folder of the managed tool installations; not
    // while canChangeInstallationDirectories() is false, and the choice is
    // applied (in a later main-thread task) only when it still is true.
    void selectBioToolsDirectory();

    // ---- Alignment-file header and idxstats ------------------------------------------------
    // Fills the header-derived fields of `into` from the SAM header text of
    // the file (all header lines as "samtools view -H" prints them): contig
    // count, naming style, mitochondrial contig (left as it was when none),
    // whether it is aligned, build and label; logs one summary line and, with a
    // reference library folder, picks the matching reference FASTA into
    // `referenceFile` (left as it was when none matches, which is logged).
    // Synchronous, reads only the library's index files; never fails.
    void parseHeader(const QString& header, BAMFile& into);
    // The statistics of "samtools idxstats" output (see IdxstatsParser::parse);
    // throws VeltorError::ValidationFailed on empty or malformed output.
    static IdxstatsSummary parseIdxStats(const QString& output);
    // Logs "🎯 Echte Coverage: ..." once per loaded file, as soon as the
    // reference's N statistics, the file's body statistics and a mapped-read
    // count above 0 are all known; sets effectiveCoverageLogged. Never fails.
    void tryLogEffectiveCoverage();
    // Runs "samtools idxstats" on the loaded, indexed file `url` under
    // `operation` and `owner` and stores the statistics in the record (each
    // field an in-place change, so bamSelectionRevision moves on). Before each
    // step and before publishing it checks that the task, operation, owner,
    // cancellation epoch, loaded file, selection revision, project revision
    // (when given) and the file's identity still hold; a stale run ends as
    // cancelled, silently. Failures are reported (last error, log) and end as
    // failed; so does an output too long to have been captured whole. `done`
    // (optional) gets the outcome on this thread, before the future finishes
    // (before this returns when the run is stale at its start, and then no
    // process is started and nothing is logged).
    // `task` is the caller's task; `runner` defaults to runWorkspaceToolCommand.
    QFuture<void> refreshMetadataIdxStats(const QString& samtools, const QUrl& url, OperationModel* operation,
                                          const OperationModel::ProgressOwner& owner,
                                          const std::optional<QUuid>& projectRevision,
                                          std::function<void(OperationModel::OperationOutcome)> done = {},
                                          CancellationToken task = CancellationToken::none(),
                                          ToolCommandRunner runner = {});
    // Computes a reference FASTA's N statistics on a worker thread (cached or
    // counted); none when they cannot be had. Must honour `token`.
    using ReferenceNStatsCompute =
        std::function<std::optional<ReferenceNStats>(const QString& fasta, const CancellationToken& token)>;
    // The reference library's N counter; unset: no statistics can be had.
    void setReferenceNStatsCompute(ReferenceNStatsCompute compute) { m_referenceNStatsCompute = std::move(compute); }
    // Obtains the N statistics of `reference` (the loaded file's reference
    // FASTA) through `compute` (default: the one set above) and stores them in
    // referenceNStats, then tries the coverage line. Dropped silently unless
    // the task is live, `bamURL` is still loaded with `reference` as its
    // reference, the project revision (when given) holds and both files keep
    // the identities the caller captured, before and after the computation.
    QFuture<void> refreshBAMReferenceNStats(const QUrl& reference, const QUrl& bamURL,
                                            const std::optional<QUuid>& projectRevision,
                                            const std::optional<VariantReadinessFileIdentity>& bamIdentity,
                                            const std::optional<VariantReadinessFileIdentity>& referenceIdentity,
                                            ReferenceNStatsCompute compute = {},
                                            CancellationToken task = CancellationToken::none());
    // ---- Mitochondrial and Y region extraction (WorkspaceModel_RegionExtraction.cpp) ----
    // The pipeline model's region extraction and region calling, as the
    // application state forwards them; `done` runs when the callee has ended.
    // Unset: the extraction steps fail as not available.
    struct RegionOperations {
        std::function<void(const QStringList& regions, const QString& suffix, const QString& task,
                           const std::optional<QString>& sampleID, const QString& operationTag,
                           std::function<void()> done)>
            extractRegions;
        std::function<void(const QString& region, const QString& ploidy, const QString& suffix, const QString& task,
                           bool skipIndels, const std::optional<QString>& sampleID, std::function<void()> done)>
            callVariants;
    };
    void setRegionOperations(RegionOperations operations) { m_regionOperations = std::move(operations); }
    // The interface entries: a mitochondrial BAM or VCF of the loaded file
    // (no run identity, not a chain step). The future completes when it ended.
    QFuture<void> extractMTBAM();
    QFuture<void> extractMTVCF();

signals:
    void bamFileChanged();
    void referenceNStatsChanged();
    void effectiveCoverageLoggedChanged();
    void referenceChangeCounterChanged();
    void referenceStatusRefreshingChanged();
    void lastReferenceStatusCheckChanged();
    void referenceVeltorReadyChanged();
    void sampleNameOverrideChanged();
    void liftoverInputVCFChanged();
    void liftoverDirectionChanged();
    void outputDirectoryChanged();
    void referenceLibraryPathChanged();
    void tempDirectoryChanged();
    void activePresetIdChanged();
    // The custom records changed, and with them availableRefVeltors().
    void customReferenceVeltorRecordsChanged();
    void projectCustomReferenceVeltorRecordsChanged();
    void availableRefVeltorsChanged();

private:
    void persistCustomReferenceVeltors();
    void startReferenceStatusRefresh();
    // Keeps the tool runs' background work so the destructor can wait for it.
    friend class WorkspaceOwnedToolRun;
    void trackToolWork(const CancellationToken& token, const QFuture<void>& work);

    DefaultsStore& m_defaults; // not owned
    QPointer<LogModel> m_log;
    QPointer<AppModel> m_appModel;
    QPointer<OperationModel> m_operation;
    DownloadLink m_download;
    QPointer<ToolsModel> m_tools;
    QPointer<AppState> m_appState;
    std::function<bool()> m_relaunchActivity;
    std::function<std::optional<QUuid>()> m_projectRevision;
    ReferenceStatusWarmup m_referenceWarmup;
    FilePanelHook m_filePanel;

    std::optional<BAMFile> m_bamFile;
    QUuid m_bamSelectionRevision = QUuid::createUuid();
    std::optional<ReferenceNStats> m_referenceNStats;
    bool m_effectiveCoverageLogged = false;
    qint64 m_referenceChangeCounter = 0;
    bool m_referenceStatusRefreshing = false;
    std::optional<QDateTime> m_lastReferenceStatusCheck;
    bool m_referenceVeltorReady = false;
    std::optional<QString> m_sampleNameOverride;
    std::optional<QString> m_liftoverInputVCF;
    LiftoverDirection m_liftoverDirection = LiftoverDirection::hg38ToHg19;
    std::optional<QString> m_outputDirectory;
    QUuid m_outputDirectoryRevision = QUuid::createUuid();
    bool m_restoringReferenceDirectory = false;
    std::optional<QString> m_referenceLibraryPath;
    QString m_tempDirectory;
    std::optional<QUuid> m_activePresetId;
    QList<CustomReferenceVeltorRecord> m_customReferenceVeltorRecords;
    QList<CustomReferenceVeltorRecord> m_projectCustomReferenceVeltorRecords;

    // Alignment index and mitochondrial consensus (their .cpp files define the runs).
    struct BAMIndexRun;
    struct MTFASTARun;
    bool ownsBAMIndexRun(const BAMIndexRun& run) const;
    void createBAMIndex(const std::shared_ptr<BAMIndexRun>& run);
    void indexRunFinished(const std::shared_ptr<BAMIndexRun>& run, std::exception_ptr error, bool pairValid,
                          const ProcessRunner::Result* result);
    void closeBAMIndexRun(const std::shared_ptr<BAMIndexRun>& run);
    void createMTFASTA(const std::shared_ptr<MTFASTARun>& run);
    bool ownsMTFASTARun(const MTFASTARun& run) const;
    bool isMTFASTARunCurrent(const MTFASTARun& run) const;
    void runMTFASTACommand(const std::shared_ptr<MTFASTARun>& run, const QStringList& command,
                           std::function<void(Outcome<ProcessRunner::Result>)> done);
    void mtFASTAIndexed(const std::shared_ptr<MTFASTARun>& run, Outcome<ProcessRunner::Result> outcome);
    void mtFASTAExtractRegion(const std::shared_ptr<MTFASTARun>& run);
    void mtFASTARegionExtracted(const std::shared_ptr<MTFASTARun>& run, Outcome<ProcessRunner::Result> outcome);
    void mtFASTAConsensusBuilt(const std::shared_ptr<MTFASTARun>& run, Outcome<ProcessRunner::Result> outcome);
    // After a tool of the run ended: false (the run reported or closed) when it
    // failed to run or the run went stale; else its error output is logged.
    bool mtFASTAToolEnded(const std::shared_ptr<MTFASTARun>& run, const QString& tool,
                          Outcome<ProcessRunner::Result>& outcome);
    bool mtFASTAToolRunError(const std::shared_ptr<MTFASTARun>& run, const QString& tool, std::exception_ptr error);
    void closeMTFASTARun(const std::shared_ptr<MTFASTARun>& run);
    // The application's error report: marks the operation failed, sets the last
    // error and, with `log`, writes it to the activity log after "❌ ".
    void reportAlignmentFileError(const QString& message, bool log);
    void logAlignmentFileLine(const QString& line);

    struct ToolWork {
        CancellationToken token;
        QFuture<void> future;
    };
    QList<ToolWork> m_toolWork;

    // ---- Liftover ----
    struct LiftoverRun;
    std::array<std::optional<QString>, 3> liftoverReferences(LiftoverDirection direction) const;
    void reportLiftoverError(const QString& message, bool log);
    void liftoverLog(const QString& line);
    void performLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done);
    void runLiftoverPipeline(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done);
    void indexAndPublishLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done);
    void handleLiftoverRejects(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done);
    void finishLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done);
    ChainDownloadLink m_chainDownload;
    QString m_liftoverDownloadHost;
    std::function<void(const QString&)> m_openFolderOffer;

    // ---- BAM/CRAM conversion ----
    struct ConversionRun;
    QFuture<void> runBAMConversion(bool toCRAM, ToolCommandRunner runner,
                                   std::function<void(bool published, bool stale)> finished);
    void performConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done);
    void indexConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done);
    void publishConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done);
    void conversionPublished(const std::shared_ptr<ConversionRun>& conversion);
    void conversionStartFailed(const std::shared_ptr<ConversionRun>& conversion, std::exception_ptr error);
    void conversionStep(bool toCRAM, PipelineStepCompletion done);
    void conversionStepFinished(bool toCRAM, bool published, bool stale, const std::optional<QString>& earlierError,
                                PipelineStepCompletion done);

    // ---- Flagstat of the loaded file ----
    struct FlagstatRun;
    void readFlagstat(const std::shared_ptr<FlagstatRun>& flagstat, std::function<void()> done);

    // ---- Alignment file loading and background header reading ----
    struct BAMMetadataRead;
    // The loaded file's entry and, for a link, what it names: replacing a
    // linked file's target must count as a change too.
    struct LoadedFileIdentity {
        std::optional<VariantReadinessFileIdentity> entry;
        std::optional<VariantReadinessFileIdentity> content;
        bool operator==(const LoadedFileIdentity&) const = default;
        static LoadedFileIdentity capture(const QString& path);
    };
    void startDetachedMetadataRead(const QUrl& url, const QString& lowerExtension,
                                   const std::shared_ptr<QPromise<void>>& ended);
    bool metadataReadIsCurrent(const BAMMetadataRead& read) const;
    // Whether `operation` is still this model's, not cancelling, shows `owner`
    // and is at process cancellation epoch `epoch`: the operation's part of the
    // staleness test of a read or run this model started under it.
    bool operationStillShows(const OperationModel* operation, const ProgressOwner& owner, quint64 epoch) const;
    void readBAMMetadata(const std::shared_ptr<BAMMetadataRead>& read);
    void bamMetadataRunEnded(const std::shared_ptr<BAMMetadataRead>& read, Outcome<ProcessRunner::Result> outcome);
    void storeBAMMetadata(const std::shared_ptr<BAMMetadataRead>& read, BAMFile record);
    void runMetadataFollowUps(const std::shared_ptr<BAMMetadataRead>& read, const BAMFile& stored);
    void startMetadataStatisticsTasks(const BAMFile& stored, const QUrl& url, const QString& samtools,
                                      std::optional<QUuid> projectRevision,
                                      LoadedFileIdentity bamIdentity);
    bool metadataInputIsCurrent(const QUrl& url, const std::optional<QUuid>& projectRevision,
                                const LoadedFileIdentity& bamIdentity) const;
    void finishBAMMetadataRead(const std::shared_ptr<BAMMetadataRead>& read);
    // Replaces the loaded record by an edited copy (renews the selection revision).
    void updateLoadedBAMFile(const std::function<void(BAMFile&)>& edit);
    QPointer<PipelineModel> m_pipeline;
    BodyStatsComputation m_bodyStatsComputation;
    ReferenceValidation m_referenceValidation;
    FolderPanelHook m_folderPanel;

    // ---- Alignment-file header and idxstats ----
    struct IdxStatsRun;
    bool isIdxStatsRunCurrent(const IdxStatsRun& run) const;
    void idxStatsRunEnded(const std::shared_ptr<IdxStatsRun>& run, Outcome<ProcessRunner::Result> outcome);
    void finishIdxStatsRun(const std::shared_ptr<IdxStatsRun>& run, OperationModel::OperationOutcome outcome);
    struct ReferenceNStatsRun;
    bool isReferenceNStatsRunCurrent(const ReferenceNStatsRun& run) const;
    ReferenceNStatsCompute m_referenceNStatsCompute;
    // ---- Mitochondrial and Y region extraction ----
    RegionOperations m_regionOperations;
    // The start gate of the four extractions: false (silently) while another
    // operation is busy outside a running workflow.
    bool regionExtractionMayStart(bool asChainStep) const;
    // The BAM extract (vcf false) or the haploid VCF of the mitochondrion or Y.
    void startRegionExtraction(bool vcf, bool mitochondrial, const std::optional<PipelineRunIdentity>& identity,
                               bool asChainStep, PipelineStepCompletion done);
};

} // namespace veltor
