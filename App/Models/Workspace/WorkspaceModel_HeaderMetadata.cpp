#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "Platform/ChildProcess.h"
#include "Platform/FileQueries.h"
#include "Services/Alignment/AlignmentFileChoice.h"
#include "Services/Alignment/MarkdupReportParser.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Process/MainThreadProcessBinding.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QFileInfo>

namespace veltor {

// One header read, fixed when it starts; shared with the process-start
// callback, which only ever touches it on the main thread.
struct WorkspaceModel::BAMMetadataRead {
    QUrl url;
    QString path;
    bool isCRAM = false;
    bool metadataOnly = false;
    QString samtools;
    QPointer<OperationModel> operation;
    ProgressOwner owner;
    bool ownsOperation = false;
    QUuid selectionRevision;
    std::optional<QUuid> projectRevision;
    LoadedFileIdentity identity;
    quint64 epoch = 0;
    CancellationToken token; // the read's own task; a cancel of its own operation cancels it
    QPromise<void> finished;
    OperationOutcome outcome = OperationOutcome::cancelled;
    std::shared_ptr<ChildProcess> process; // the started samtools, once registered
    bool isFinished = false;
};

namespace {

// The captured output a SAM header may fill; a larger one is not read on.
constexpr qint64 maximumHeaderBytes = 16LL * 1024 * 1024;

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QFuture<void> noRead()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

WorkspaceModel::LoadedFileIdentity WorkspaceModel::LoadedFileIdentity::capture(const QString& path)
{
    LoadedFileIdentity identity{VariantReadinessFileIdentity::capture(path), std::nullopt};
    if (identity.entry && identity.entry->isSymbolicLink)
        identity.content = VariantReadinessFileIdentity::capture(FileQueries::resolvingSymlinks(path));
    return identity;
}

// ---- Entry --------------------------------------------------------------------------------------

bool WorkspaceModel::isWorkflowActive() const
{
    const OperationModel* operation = m_operation.data();
    return operation && operation->pipelineRunState() && operation->pipelineRunState()->isRunning;
}

QFuture<void> WorkspaceModel::refreshBAMMetadataInBackground(const QUrl& url, bool isCRAM, bool metadataOnly,
                                                             std::optional<QUuid> projectRevision,
                                                             std::optional<ProgressOwner> parentOwner)
{
    OperationModel* operation = m_operation.data();
    if (!operation)
        return noRead();
    if (!m_bamFile || m_bamFile->url != url)
        return noRead();
    if (projectRevision && currentProjectRevision() != projectRevision)
        return noRead();
    std::optional<ProgressOwner> parent = parentOwner;
    if (!parent && isWorkflowActive())
        parent = operation->currentProgressOwner();
    if (!metadataOnly && parent) {
        if (operation->currentProgressOwner() != parent || operation->isCancelling())
            return noRead();
    } else if (operation->isProcessing() || operation->activeOperation()) {
        return noRead();
    }

    const ToolsModel* tools = m_tools.data();
    if (!tools || !tools->tools().samtools || tools->tools().samtools->isEmpty()) {
        if (AppModel* app = m_appModel.data())
            app->setPendingErrorAlert(l10n("error.tool.samtoolsNotFound"));
        return noRead();
    }
    const QString samtools = *tools->tools().samtools;

    const bool ownsOperation = !parent;
    if (ownsOperation) {
        const QString tag =
            QStringLiteral("bam-metadata-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (operation->activeOperation() || operation->isProcessing())
            return noRead();
        operation->setActiveOperation(AppSection::settings, tag, 1, QStringLiteral("Prüfe BAM-Metadaten…"), {}, {},
                                      std::nullopt);
        operation->setBamTask(QStringLiteral("Prüfe BAM-Metadaten..."));
        operation->setCurrentTask(operation->bamTask());
    }
    const std::optional<ProgressOwner> owner = operation->currentProgressOwner();
    if (!owner)
        return noRead();

    auto read = std::make_shared<BAMMetadataRead>();
    read->url = url;
    read->path = localPath(url);
    read->isCRAM = isCRAM;
    read->metadataOnly = metadataOnly;
    read->samtools = samtools;
    read->operation = operation;
    read->owner = *owner;
    read->ownsOperation = ownsOperation;
    read->selectionRevision = m_bamSelectionRevision;
    read->projectRevision = projectRevision ? projectRevision : currentProjectRevision();
    read->identity = LoadedFileIdentity::capture(read->path);
    read->finished.start();
    const QFuture<void> finished = read->finished.future();
    if (ownsOperation)
        operation->registerCancellableOperationTask(read->token, finished);
    readBAMMetadata(read);
    return finished;
}

// ---- The read -----------------------------------------------------------------------------------

bool WorkspaceModel::operationStillShows(const OperationModel* operation, const ProgressOwner& owner,
                                         quint64 epoch) const
{
    return operation && !operation->isCancelling() && m_operation.data() == operation
        && operation->currentProgressOwner() == std::optional<ProgressOwner>(owner)
        && operation->processCancellationEpoch() == epoch;
}

bool WorkspaceModel::metadataReadIsCurrent(const BAMMetadataRead& read) const
{
    if (read.token.isCancelled())
        return false;
    if (!operationStillShows(read.operation.data(), read.owner, read.epoch))
        return false;
    if (!m_bamFile || m_bamFile->url != read.url)
        return false;
    if (m_bamSelectionRevision != read.selectionRevision)
        return false;
    if (read.projectRevision && currentProjectRevision() != read.projectRevision)
        return false;
    return LoadedFileIdentity::capture(read.path) == read.identity;
}

void WorkspaceModel::readBAMMetadata(const std::shared_ptr<BAMMetadataRead>& read)
{
    OperationModel* operation = read->operation.data();
    read->epoch = operation ? operation->processCancellationEpoch() : 0;
    read->outcome = OperationOutcome::cancelled;
    if (!metadataReadIsCurrent(*read))
        return finishBAMMetadataRead(read);

    logAlignmentFileLine(QStringLiteral("  samtools: ") + read->samtools);
    // samtools would wait forever on a FIFO and stream a device endlessly: only
    // a regular file (a link counts by what it names) is handed over.
    if (const auto problem = AlignmentFileChoice::fileKindProblem(read->path)) {
        reportAlignmentFileError(AlignmentFileChoice::fileKindMessage(*problem, read->path), true);
        read->outcome = OperationOutcome::failed;
        return finishBAMMetadataRead(read);
    }

    const QStringList command{read->samtools, QStringLiteral("view"), QStringLiteral("-H"), QStringLiteral("--no-PG"),
                              read->path};
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command));

    QPointer<WorkspaceModel> self(this);
    const std::weak_ptr<BAMMetadataRead> weakRead = read;
    // Called on the runner's thread: only hops to the main thread, where a
    // process that starts for a read already ended or cancelled is stopped.
    const ProcessRunner::ProcessRef processStarted =
        bindProcessOnMainThread([self, weakRead](const std::shared_ptr<ChildProcess>& process) {
            const std::shared_ptr<BAMMetadataRead> read = weakRead.lock();
            OperationModel* operation = read ? read->operation.data() : nullptr;
            if (!self || !read || read->isFinished || !self->operationStillShows(operation, read->owner, read->epoch))
                return false;
            read->process = process;
            if (read->ownsOperation)
                operation->setActiveProcess(process);
            else
                operation->registerActiveProcess(process, std::nullopt);
            return true;
        });

    const QFuture<void> work = runInBackground(
        this, read->token,
        [command, processStarted](const CancellationToken& token) {
            ProcessRunner::Options options;
            options.processRef = processStarted;
            options.acceptedExitCodes = {0};
            options.maxBufferedOutputBytes = maximumHeaderBytes;
            return ProcessRunner::run(command, token, options);
        },
        [this, read](Outcome<ProcessRunner::Result> outcome) { bamMetadataRunEnded(read, std::move(outcome)); });
    trackToolWork(read->token, work);
}

void WorkspaceModel::bamMetadataRunEnded(const std::shared_ptr<BAMMetadataRead>& read,
                                         Outcome<ProcessRunner::Result> outcome)
{
    if (!outcome.ok()) {
        if (!outcome.cancelled() && metadataReadIsCurrent(*read)) {
            logAlignmentFileLine(QStringLiteral("[Ausnahme] samtools view -H: ") + outcome.errorText());
            reportAlignmentFileError(QStringLiteral("samtools")
                                         + QStringLiteral(" konnte nicht gestartet werden. Details stehen im Log; "
                                                          "bitte Toolpfad, Eingaben und Referenzdateien prüfen."),
                                     true);
            read->outcome = OperationOutcome::failed;
        }
        return finishBAMMetadataRead(read);
    }
    const ProcessRunner::Result& result = outcome.value();
    if (!metadataReadIsCurrent(*read))
        return finishBAMMetadataRead(read);

    const bool failed = result.exitCode != 0 || result.wasCancelled || result.terminatedBySignal || result.timedOut
        || result.stdoutText.isEmpty();
    if (failed) {
        if (!result.stdoutText.isEmpty() || result.exitCode != 0) {
            logAlignmentFileLine(QStringLiteral("[Fehler] samtools view -H exit ") + QString::number(result.exitCode)
                                 + QStringLiteral(": ") + result.combined());
            reportAlignmentFileError(
                TechnicalToolFailurePresentation::failureMessage(QStringLiteral("samtools"), result), true);
        } else {
            logAlignmentFileLine(QStringLiteral("⚠️ Header leer, möglicherweise keine gültige BAM/CRAM-Datei."));
            if (AppModel* app = m_appModel.data()) {
                if (OperationModel* operation = m_operation.data())
                    operation->markOperationFailed();
                app->setLastError(QStringLiteral("Header leer. Ist die Datei eine gültige BAM/CRAM?"));
            }
        }
        read->outcome = OperationOutcome::failed;
        return finishBAMMetadataRead(read);
    }
    // A header cut at the capture limit would give a wrong contig count and
    // reference choice: it is refused rather than stored.
    if (result.outputTruncated) {
        const QString message = l10n("alignmentFile.header.truncated");
        logAlignmentFileLine(QStringLiteral("[Fehler] samtools view -H: ") + message);
        reportAlignmentFileError(message, true);
        read->outcome = OperationOutcome::failed;
        return finishBAMMetadataRead(read);
    }

    BAMFile record(read->url, read->isCRAM);
    if (read->metadataOnly && m_bamFile)
        record.referenceFile = m_bamFile->referenceFile;
    parseHeader(result.stdoutText, record);
    const AlignmentFileChoice::HeaderLineCounts counts = AlignmentFileChoice::countHeaderLines(result.stdoutText);
    if (LogModel* log = m_log.data())
        log->log(QStringLiteral("BAM header parsed: sequences=") + QString::number(counts.sequences)
                     + QStringLiteral(", readGroups=") + QString::number(counts.readGroups),
                 LogLevel::debug, false, true);
    if (!metadataReadIsCurrent(*read))
        return finishBAMMetadataRead(read);
    storeBAMMetadata(read, std::move(record));
}

void WorkspaceModel::storeBAMMetadata(const std::shared_ptr<BAMMetadataRead>& read, BAMFile record)
{
    record.isIndexed = PipelineArtifactRegistry::hasExistingIndex(
        PipelineArtifact{record.isCRAM ? PipelineArtifactKind::cram : PipelineArtifactKind::bam, read->path});
    if (read->metadataOnly) {
        if (m_bamFile && m_bamFile->referenceFile)
            record.referenceFile = m_bamFile->referenceFile;
        preserveMosdepthCoverage(m_bamFile, record);
    }
    setBamFile(record);
    read->outcome = OperationOutcome::success;

    for (const QString& candidate : AlignmentFileChoice::markdupReportCandidates(read->path)) {
        if (!FileQueries::exists(candidate))
            continue;
        const std::optional<MarkdupReport> report = MarkdupReportParser::parseFile(candidate);
        if (!report)
            continue;
        updateLoadedBAMFile([&report](BAMFile& file) { file.markdupReport = report; });
        logAlignmentFileLine(QStringLiteral("📊 Markdup-Report gefunden: ") + report->summaryValue());
        break;
    }
    refreshHLAReportMissing();

    logAlignmentFileLine(QStringLiteral("✅ BAM-Metadaten geprüft: ") + QFileInfo(read->path).fileName());
    logAlignmentFileLine(QStringLiteral("   Aufbau: ")
                         + AlignmentFileChoice::assemblyLabel(record.referenceVeltor, record.build));
    logAlignmentFileLine(QStringLiteral("   Chromosomen: ") + QString::number(record.sequenceCount)
                         + QStringLiteral(", Indexiert: ")
                         + (record.isIndexed ? QStringLiteral("Ja") : QStringLiteral("Nein")));
    if (!record.isIndexed)
        logAlignmentFileLine(QStringLiteral("⚠️ Kein Index (.bai/.crai), Statistiken nicht berechenbar."));

    if (read->metadataOnly || isWorkflowActive())
        return finishBAMMetadataRead(read);
    runMetadataFollowUps(read, record);
}

// ---- Statistics after a full read ---------------------------------------------------------------

bool WorkspaceModel::metadataInputIsCurrent(const QUrl& url, const std::optional<QUuid>& projectRevision,
                                            const LoadedFileIdentity& bamIdentity) const
{
    if (!m_bamFile || m_bamFile->url != url)
        return false;
    if (projectRevision && currentProjectRevision() != projectRevision)
        return false;
    return LoadedFileIdentity::capture(localPath(url)) == bamIdentity;
}

void WorkspaceModel::runMetadataFollowUps(const std::shared_ptr<BAMMetadataRead>& read, const BAMFile& stored)
{
    const LoadedFileIdentity bamIdentity = LoadedFileIdentity::capture(read->path);
    if (!stored.isIndexed) {
        startMetadataStatisticsTasks(stored, read->url, read->samtools, read->projectRevision, bamIdentity);
        return finishBAMMetadataRead(read);
    }
    QPointer<WorkspaceModel> self(this);
    refreshMetadataIdxStats(
        read->samtools, read->url, read->operation.data(), read->owner, read->projectRevision,
        [self, read, stored, bamIdentity](OperationOutcome result) {
            if (!self)
                return;
            read->outcome = result;
            if (result == OperationOutcome::cancelled)
                return self->finishBAMMetadataRead(read);
            const OperationModel* operation = self->m_operation.data();
            if (self->metadataInputIsCurrent(read->url, read->projectRevision, bamIdentity) && operation
                && !operation->isCancelling()
                && operation->currentProgressOwner() == std::optional<ProgressOwner>(read->owner))
                self->startMetadataStatisticsTasks(stored, read->url, read->samtools, read->projectRevision,
                                                   bamIdentity);
            self->finishBAMMetadataRead(read);
        },
        read->token);
}

void WorkspaceModel::startMetadataStatisticsTasks(const BAMFile& stored, const QUrl& url, const QString& samtools,
                                                  std::optional<QUuid> projectRevision, LoadedFileIdentity bamIdentity)
{
    QPointer<WorkspaceModel> self(this);
    const std::optional<QUrl> reference = stored.referenceFile;
    const std::optional<QString> referencePath =
        reference ? std::optional<QString>(localPath(*reference)) : std::nullopt;

    // Body statistics: sampled off the main thread, stored only on the same,
    // unchanged file with the same reference.
    if (m_bamFile && m_bamFile->url == url && m_bodyStatsComputation) {
        CancellationToken token;
        const QFuture<void> work = runInBackground(
            this, token,
            [compute = m_bodyStatsComputation, path = localPath(url), samtools, isCRAM = stored.isCRAM,
             referencePath](const CancellationToken& token) {
                return compute(path, samtools, isCRAM, referencePath, bodyStatsSampleSize, token);
            },
            [self, url, projectRevision, bamIdentity, reference](Outcome<std::optional<BAMBodyStats>> outcome) {
                if (!self || !outcome.ok() || !outcome.value())
                    return;
                if (!self->metadataInputIsCurrent(url, projectRevision, bamIdentity)
                    || self->m_bamFile->referenceFile != reference)
                    return;
                const BAMBodyStats stats = *outcome.value();
                self->updateLoadedBAMFile([&stats](BAMFile& file) { file.bodyStats = stats; });
                self->logAlignmentFileLine(bodyStatsLogSummary(stats));
                if (stats.readNamesContainSpaces) {
                    self->logAlignmentFileLine(QStringLiteral(
                        "⚠️ FTDNA BigY-Format erkannt: QNAMEs enthalten Leerzeichen (verstößt gegen SAM-Spec)."));
                    self->logAlignmentFileLine(QStringLiteral("   samtools markdup, picard etc. werden fehlschlagen. "
                                                              "Nutze 'BAM reparieren' im File-Info-Bereich."));
                }
                self->tryLogEffectiveCoverage();
            });
        trackToolWork(token, work);
    }

    if (!reference)
        return;

    // Reference validation: logged only while the same file keeps this reference.
    if (m_referenceValidation) {
        CancellationToken token;
        const QFuture<void> work = runInBackground(
            this, token,
            [validate = m_referenceValidation, fasta = *referencePath](const CancellationToken& token) {
                return validate(fasta, token);
            },
            [self, url, projectRevision, bamIdentity,
             reference](Outcome<std::optional<ReferenceValidationReport>> outcome) {
                if (!self || !outcome.ok() || !outcome.value())
                    return;
                if (!self->metadataInputIsCurrent(url, projectRevision, bamIdentity)
                    || self->m_bamFile->referenceFile != reference)
                    return;
                self->logAlignmentFileLine(outcome.value()->logSummary);
                for (const QString& warning : outcome.value()->warnings)
                    self->logAlignmentFileLine(QStringLiteral("  \u26A0 ") + warning);
            });
        trackToolWork(token, work);
    }

    const std::optional<VariantReadinessFileIdentity> referenceIdentity =
        VariantReadinessFileIdentity::capture(*referencePath);
    refreshBAMReferenceNStats(*reference, url, projectRevision, bamIdentity.entry, referenceIdentity);
}

QString WorkspaceModel::bodyStatsLogSummary(const BAMBodyStats& stats)
{
    QString line = QStringLiteral("📐 BAM-Stats: Leselänge ") + QString::asprintf("%.1f", stats.meanReadLength)
        + QStringLiteral(" bp");
    if (stats.isPaired && stats.meanInsertSize > 0)
        line += QStringLiteral(", Insert ")
            + QString::asprintf("%.0f ± %.0f", stats.meanInsertSize, stats.insertSizeStdDev) + QStringLiteral(" bp");
    line +=
        QStringLiteral(", Sequenzer: ") + (stats.sequencer.isEmpty() ? QStringLiteral("unbekannt") : stats.sequencer);
    return line + QStringLiteral(" (") + QString::number(stats.readsAnalyzed) + QStringLiteral(" Reads)");
}

void WorkspaceModel::updateLoadedBAMFile(const std::function<void(BAMFile&)>& edit)
{
    if (!m_bamFile)
        return;
    BAMFile copy = *m_bamFile;
    edit(copy);
    setBamFile(copy);
}

void WorkspaceModel::finishBAMMetadataRead(const std::shared_ptr<BAMMetadataRead>& read)
{
    if (read->isFinished)
        return;
    read->isFinished = true;
    OperationModel* operation = read->operation.data();
    if (operation && read->process) {
        operation->removeActiveProcess(read->process);
        if (operation->activeProcess() == read->process)
            operation->setActiveProcess(nullptr);
    }
    if (read->ownsOperation && operation && m_operation.data() == operation
        && operation->currentProgressOwner() == std::optional<ProgressOwner>(read->owner)) {
        operation->setBamTask(QString());
        operation->setCurrentTask(QString());
        operation->finishOperation(read->owner.tag, read->outcome);
    }
    read->finished.finish();
}

} // namespace veltor
