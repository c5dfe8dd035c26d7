#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/AlignmentFileOperations_p.h"
#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"
#include "Platform/PosixError.h"
#include "Services/Alignment/AlignmentConversion.h"
#include "Services/Alignment/AlignmentIndex.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Workflow/PipelineError.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <sys/stat.h>

namespace veltor {

namespace {

using Target = AlignmentConversion::Target;

// Both steps' heartbeat: a stall warned about, ticks logged, intervals
// growing from 10 s to at most 120 s.
ProgressHeartbeatRequest conversionHeartbeat(const QString& label)
{
    ProgressHeartbeatRequest beat;
    beat.label = label;
    beat.warnOnStall = true;
    beat.logTicks = true;
    beat.heartbeatIntervals = QList<quint64>{10, 20, 30, 60};
    beat.maxAdaptiveInterval = 120;
    return beat;
}

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The size of a regular file (links followed); none for anything else.
std::optional<qint64> regularFileSize(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return qint64(status.st_size);
}

// The size of an input samtools is to read; throws PosixError for a missing
// file (the call's errno) or anything but a regular file (EINVAL).
qint64 inputFileSize(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw PosixError(errno, path);
    if (!S_ISREG(status.st_mode))
        throw PosixError(EINVAL, path);
    return qint64(status.st_size);
}

// The fixed texts of one direction.
struct ConversionTexts {
    QString tag;
    QString firstStep;
    QString viewLabel;
    QString indexLabel;
    QString indexWarning;
    QString indexFailed;
    QString outputMissing;
    QString startFailed;
    QString summaryTitle;
    QString component;
};

const ConversionTexts& textsFor(Target target)
{
    static const ConversionTexts toCRAM{
        QStringLiteral("bam_to_cram"),
        QStringLiteral("BAM → CRAM"),
        QStringLiteral("samtools view (BAM → CRAM)"),
        QStringLiteral("samtools index (CRAI)"),
        QStringLiteral("⚠️ CRAI-Index: "),
        QStringLiteral("CRAI-Index konnte nicht erstellt werden. Ohne Index kann die Datei nicht für nachfolgende "
                       "Schritte genutzt werden."),
        QStringLiteral("CRAM oder CRAI wurde trotz erfolgreichem samtools-Lauf nicht erzeugt."),
        QStringLiteral("[Fehler] samtools view (BAM → CRAM) Start: "),
        QStringLiteral("BAM → CRAM Konvertierung"),
        QStringLiteral("bam-to-cram"),
    };
    static const ConversionTexts toBAM{
        QStringLiteral("cram_to_bam"),
        QStringLiteral("CRAM → BAM"),
        QStringLiteral("samtools view (CRAM → BAM)"),
        QStringLiteral("samtools index (BAI)"),
        QStringLiteral("⚠️ BAI-Index: "),
        QStringLiteral("BAI-Index konnte nicht erstellt werden. Ohne Index kann die Datei nicht für nachfolgende "
                       "Schritte genutzt werden."),
        QStringLiteral("BAM oder BAI wurde trotz erfolgreichem samtools-Lauf nicht erzeugt."),
        QStringLiteral("[Fehler] samtools view (CRAM → BAM) Start: "),
        QStringLiteral("CRAM → BAM Konvertierung"),
        QStringLiteral("cram-to-bam"),
    };
    return target == Target::cram ? toCRAM : toBAM;
}

// What the conversion depends on, taken when it starts.
struct ConversionSnapshot {
    QUuid selectionRevision;
    std::optional<QUrl> input;
    std::optional<QUrl> reference;
    QString sampleName;
    std::optional<VariantReadinessFileIdentity> inputIdentity;
    std::optional<VariantReadinessFileIdentity> referenceIdentity;
};

std::optional<VariantReadinessFileIdentity> identityOf(const std::optional<QUrl>& url)
{
    return url ? VariantReadinessFileIdentity::capture(localPath(*url)) : std::nullopt;
}

} // namespace

// One conversion, from its start to its end; its working folder goes with it.
struct WorkspaceModel::ConversionRun {
    std::shared_ptr<WorkspaceOwnedToolRun> run;
    ToolCommandRunner runner;
    Target target = Target::cram;
    QString samtools;
    QString source;
    std::optional<QString> reference;
    QString sampleName;
    QString folder;
    AlignmentConversion::Pair final;
    AlignmentConversion::Pair working;
    QString workingFolder;
    int threads = 1;
    std::optional<qint64> expectedSize;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    bool staleAtEnd = true; // a body that never ran: the run was stale at its start

    const ConversionTexts& texts() const { return textsFor(target); }
    void stopHeartbeat()
    {
        if (heartbeat)
            heartbeat->cancel();
        heartbeat.reset();
    }
    // Every way out: the working files go with their folder, whatever happened.
    void removeWorkingFolder()
    {
        if (!workingFolder.isEmpty())
            PipelineWorkingDirectory::removeOwned(workingFolder, [](const QString&) {});
        workingFolder.clear();
    }
    ~ConversionRun()
    {
        stopHeartbeat();
        removeWorkingFolder();
    }
};

QFuture<void> WorkspaceModel::convertToCRAM()
{
    return convertToCRAMUsing(runWorkspaceToolCommand);
}

QFuture<void> WorkspaceModel::convertFromCRAM()
{
    return convertFromCRAMUsing(runWorkspaceToolCommand);
}

QFuture<void> WorkspaceModel::convertToCRAMUsing(ToolCommandRunner runner,
                                                 std::function<void(bool published, bool stale)> finished)
{
    return runBAMConversion(true, std::move(runner), std::move(finished));
}

QFuture<void> WorkspaceModel::convertFromCRAMUsing(ToolCommandRunner runner,
                                                   std::function<void(bool published, bool stale)> finished)
{
    return runBAMConversion(false, std::move(runner), std::move(finished));
}

void WorkspaceModel::convertToCRAM(PipelineStepCompletion done)
{
    conversionStep(true, std::move(done));
}

void WorkspaceModel::convertFromCRAM(PipelineStepCompletion done)
{
    conversionStep(false, std::move(done));
}

void WorkspaceModel::conversionStep(bool toCRAM, PipelineStepCompletion done)
{
    const std::optional<QString> earlierError = m_appModel ? m_appModel->lastError() : std::nullopt;
    QPointer<WorkspaceModel> self(this);
    runBAMConversion(toCRAM, runWorkspaceToolCommand, [self, toCRAM, done, earlierError](bool published, bool stale) {
        if (self)
            self->conversionStepFinished(toCRAM, published, stale, earlierError, done);
        else
            done(std::make_exception_ptr(CancellationError()));
    });
}

// The workflow step fails with the conversion's own report, or says that none came.
void WorkspaceModel::conversionStepFinished(bool toCRAM, bool published, bool stale,
                                            const std::optional<QString>& earlierError, PipelineStepCompletion done)
{
    if (published)
        return done(nullptr);
    if (stale)
        return done(std::make_exception_ptr(CancellationError()));
    const AppModel* app = m_appModel.data();
    const std::optional<QString> error = app ? app->lastError() : std::nullopt;
    const QString message = error && error != earlierError
        ? *error
        : l10n(toCRAM ? "conversion.error.toCRAMNotRun" : "conversion.error.toBAMNotRun");
    done(std::make_exception_ptr(PipelineError(PipelineError::StepFailed{message})));
}

QFuture<void> WorkspaceModel::runBAMConversion(bool toCRAM, ToolCommandRunner runner,
                                               std::function<void(bool published, bool stale)> finished)
{
    auto report = [finished](bool published, bool stale) {
        if (finished)
            finished(published, stale);
    };
    const Target target = toCRAM ? Target::cram : Target::bam;
    const ConversionTexts& texts = textsFor(target);
    ToolOperationRequest request;
    request.section = AppSection::fastq;
    request.tag = texts.tag;
    request.totalSteps = 2;
    request.firstStepLabel = texts.firstStep;

    auto snapshot = std::make_shared<ConversionSnapshot>();
    snapshot->selectionRevision = m_bamSelectionRevision;
    if (m_bamFile) {
        snapshot->input = m_bamFile->url;
        snapshot->reference = m_bamFile->referenceFile;
    }
    snapshot->sampleName = effectiveSampleName();
    snapshot->inputIdentity = identityOf(snapshot->input);
    snapshot->referenceIdentity = identityOf(snapshot->reference);

    QPointer<WorkspaceModel> self(this);
    auto inputIsCurrent = [self, snapshot] {
        if (!self || self->m_bamSelectionRevision != snapshot->selectionRevision)
            return false;
        const std::optional<QUrl> input = self->m_bamFile ? std::optional<QUrl>(self->m_bamFile->url) : std::nullopt;
        const std::optional<QUrl> reference = self->m_bamFile ? self->m_bamFile->referenceFile : std::nullopt;
        return input == snapshot->input && reference == snapshot->reference
            && self->effectiveSampleName() == snapshot->sampleName
            && identityOf(snapshot->input) == snapshot->inputIdentity
            && identityOf(snapshot->reference) == snapshot->referenceIdentity;
    };
    const std::shared_ptr<WorkspaceOwnedToolRun> run = beginWorkspaceToolRun(request, inputIsCurrent);
    if (!run) {
        report(false, false);
        return QtFuture::makeReadyFuture();
    }
    auto conversion = std::make_shared<ConversionRun>();
    conversion->run = run;
    conversion->runner = std::move(runner);
    conversion->target = target;
    return performWorkspaceToolRun(
        run,
        [self, conversion](std::function<void()> done) {
            // Judged before the run ends its own operation, which makes any run look stale.
            auto end = [conversion, done] {
                conversion->staleAtEnd = !conversion->run->isCurrent();
                done();
            };
            if (!self)
                return end();
            self->performConversion(conversion, std::move(end));
        },
        [conversion, report] {
            // The working folder goes now, not whenever the last copy of the run lets go.
            conversion->stopHeartbeat();
            conversion->removeWorkingFolder();
            const bool published = conversion->run->outcome() == OperationModel::OperationOutcome::success;
            report(published, !published && conversion->staleAtEnd);
        });
}

void WorkspaceModel::performConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done)
{
    const Target target = conversion->target;
    const ToolsModel* tools = m_tools.data();
    const std::optional<QString> samtools = tools ? tools->tools().samtools : std::nullopt;
    if (!samtools || samtools->isEmpty()) {
        reportAlignmentFileError(QStringLiteral("samtools nicht gefunden."), false);
        return done();
    }
    if (!m_bamFile) {
        reportAlignmentFileError(QStringLiteral("Keine BAM-Datei geladen."), false);
        return done();
    }
    if (target == Target::cram && m_bamFile->isCRAM) {
        reportAlignmentFileError(QStringLiteral("BAM→CRAM ist mit einer CRAM-Eingabe nicht zulässig."), true);
        return done();
    }
    if (target == Target::bam && !m_bamFile->isCRAM) {
        reportAlignmentFileError(QStringLiteral("CRAM→BAM ist mit einer BAM-Eingabe nicht zulässig."), true);
        return done();
    }
    if (target == Target::cram && !m_bamFile->referenceFile) {
        reportAlignmentFileError(
            QStringLiteral("Referenzgenom fehlt. Für BAM→CRAM benötigt. Bitte unter Referenzen herunterladen."), false);
        return done();
    }
    conversion->samtools = *samtools;
    conversion->source = localPath(m_bamFile->url);
    if (m_bamFile->referenceFile)
        conversion->reference = localPath(*m_bamFile->referenceFile);
    conversion->sampleName = effectiveSampleName();
    conversion->folder = QFileInfo(conversion->source).absolutePath();
    conversion->threads = AlignmentConversion::threadCount(ExecutionResourceBudget::current().threadLimit());

    QStringList command;
    try {
        // A FIFO, device or folder in place of a file would leave samtools
        // waiting or failing obscurely: refused before anything starts.
        const std::optional<qint64> sourceSize = inputFileSize(conversion->source);
        if (conversion->reference)
            inputFileSize(*conversion->reference);
        conversion->expectedSize = AlignmentConversion::expectedOutputSize(target, sourceSize);
        conversion->final = AlignmentConversion::pair(target, conversion->folder, conversion->sampleName);
        // The converted pair is made in a private working folder and published
        // over the final names only once both files are complete.
        conversion->workingFolder =
            PipelineWorkingDirectory::prepare(m_tempDirectory, conversion->sampleName, conversion->texts().component);
        conversion->working = AlignmentConversion::pair(target, conversion->workingFolder, conversion->sampleName);
        command =
            AlignmentConversion::conversionCommand(target, conversion->samtools, conversion->threads,
                                                   conversion->reference, conversion->working.data, conversion->source);
    } catch (...) {
        conversionStartFailed(conversion, std::current_exception());
        return done();
    }
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command));
    if (AppState* state = m_appState.data()) {
        ProgressHeartbeatRequest beat = conversionHeartbeat(conversion->texts().viewLabel);
        beat.watchFile = conversion->working.data;
        beat.estimatedBytes = conversion->expectedSize;
        conversion->heartbeat = state->startHeartbeat(beat);
    }
    QPointer<WorkspaceModel> self(this);
    conversion->run->execute(
        command, conversion->runner, [self, conversion, done](Outcome<ProcessRunner::Result> outcome) {
            conversion->stopHeartbeat();
            if (!self || !conversion->run->isCurrent())
                return done();
            if (!outcome.ok()) {
                self->conversionStartFailed(conversion, outcome.error());
                return done();
            }
            const ProcessRunner::Result& result = outcome.value();
            if (!result.isSuccess()) {
                if (LogModel* log = self->m_log.data())
                    log->logOutput(result.combined());
                self->reportAlignmentFileError(
                    TechnicalToolFailurePresentation::failureMessage(QStringLiteral("samtools"), result), true);
                return done();
            }
            self->logAlignmentFileLine(QStringLiteral("✅ ") + QFileInfo(conversion->final.data).fileName());
            self->indexConversion(conversion, done);
        });
}

void WorkspaceModel::indexConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = conversion->run;
    run->advanceStep(2, QStringLiteral("Indexieren"));
    if (AppState* state = m_appState.data())
        conversion->heartbeat = state->startHeartbeat(conversionHeartbeat(conversion->texts().indexLabel));
    const QStringList command = AlignmentIndex::indexCommand(conversion->samtools, conversion->threads,
                                                             conversion->working.index, conversion->working.data);
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command));
    QPointer<WorkspaceModel> self(this);
    run->execute(command, conversion->runner, [self, conversion, done](Outcome<ProcessRunner::Result> outcome) {
        conversion->stopHeartbeat();
        if (!self || !conversion->run->isCurrent())
            return done();
        if (!outcome.ok()) {
            self->conversionStartFailed(conversion, outcome.error());
            return done();
        }
        const ProcessRunner::Result& result = outcome.value();
        if (!result.isSuccess()) {
            self->logAlignmentFileLine(conversion->texts().indexWarning + result.stderrText);
            self->reportAlignmentFileError(conversion->texts().indexFailed, true);
            return done();
        }
        // An empty file is no converted alignment and no index either.
        if (regularFileSize(conversion->working.data).value_or(0) < 1
            || regularFileSize(conversion->working.index).value_or(0) < 1) {
            self->reportAlignmentFileError(conversion->texts().outputMissing, true);
            return done();
        }
        self->publishConversion(conversion, done);
    });
}

void WorkspaceModel::publishConversion(const std::shared_ptr<ConversionRun>& conversion, std::function<void()> done)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = conversion->run;
    if (!run->isCurrent())
        return done();
    // The copy into place runs off this thread; a change that makes the run
    // stale meanwhile cancels it, and the publisher then restores the old pair.
    const std::weak_ptr<WorkspaceOwnedToolRun> weakRun = run;
    auto watch = [weakRun] {
        if (const std::shared_ptr<WorkspaceOwnedToolRun> owner = weakRun.lock(); owner && !owner->isCurrent())
            owner->cancel();
    };
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    *connections << connect(this, &WorkspaceModel::bamFileChanged, run.get(), watch)
                 << connect(this, &WorkspaceModel::sampleNameOverrideChanged, run.get(), watch);
    if (OperationModel* operation = run->operation()) {
        *connections << connect(operation, &OperationModel::isCancellingChanged, run.get(), watch)
                     << connect(operation, &OperationModel::activeOperationChanged, run.get(), watch);
    }
    const AlignmentConversion::Pair working = conversion->working;
    const AlignmentConversion::Pair final = conversion->final;
    QPointer<WorkspaceModel> self(this);
    const QFuture<void> work = runInBackground(
        run.get(), run->token(),
        [working, final](const CancellationToken& token) {
            ArtifactGroupPublisher::publish({working.data, working.index}, {final.data, final.index}, token);
            return true;
        },
        [self, conversion, done, connections](Outcome<bool> outcome) {
            for (const QMetaObject::Connection& connection : std::as_const(*connections))
                QObject::disconnect(connection);
            if (!self)
                return done();
            if (!outcome.ok()) {
                if (!outcome.cancelled() && !isCancellation(outcome.error()) && conversion->run->isCurrent())
                    self->conversionStartFailed(conversion, outcome.error());
                return done();
            }
            self->conversionPublished(conversion);
            done();
        });
    trackToolWork(run->token(), work);
}

void WorkspaceModel::conversionPublished(const std::shared_ptr<ConversionRun>& conversion)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = conversion->run;
    run->setOutcome(OperationModel::OperationOutcome::success);
    conversion->removeWorkingFolder();
    if (!run->isCurrent())
        return;
    const AppModel* app = m_appModel.data();
    const std::optional<QString> pendingError = app ? app->lastError() : std::nullopt;
    if (run->ownsOperation() && m_openFolderOffer && !pendingError) {
        const OperationModel* operation = run->operation();
        if (operation && !operation->isCancelling())
            m_openFolderOffer(conversion->folder);
    }
    LogModel* log = m_log.data();
    if (!log)
        return;
    const QString sourceName = QFileInfo(conversion->source).fileName();
    const QString outputName = QFileInfo(conversion->final.data).fileName();
    QList<LogModel::RunSummaryEntry> entries;
    if (conversion->target == Target::cram) {
        entries << LogModel::RunSummaryEntry(QStringLiteral("Eingabe-BAM"), sourceName)
                << LogModel::RunSummaryEntry(QStringLiteral("Referenzgenom"),
                                             QFileInfo(conversion->reference.value_or(QString())).fileName())
                << LogModel::RunSummaryEntry(QStringLiteral("Ausgabe-CRAM"), outputName);
    } else {
        entries << LogModel::RunSummaryEntry(QStringLiteral("Eingabe-CRAM"), sourceName)
                << LogModel::RunSummaryEntry(QStringLiteral("Ausgabe-BAM"), outputName);
        if (conversion->reference)
            entries << LogModel::RunSummaryEntry(QStringLiteral("Referenzgenom"),
                                                 QFileInfo(*conversion->reference).fileName());
    }
    const QString outcome = pendingError ? QStringLiteral("Fehler: ") + *pendingError : QStringLiteral("Erfolg");
    log->writeRunSummary(conversion->texts().summaryTitle, conversion->sampleName, conversion->folder, entries, outcome,
                         0);
}

void WorkspaceModel::conversionStartFailed(const std::shared_ptr<ConversionRun>& conversion, std::exception_ptr error)
{
    if (!conversion->run->isCurrent() || isCancellation(error))
        return;
    reportAlignmentFileError(alignmentToolLaunchFailure(QStringLiteral("samtools"), error), true);
    logAlignmentFileLine(conversion->texts().startFailed + describeError(error));
}

} // namespace veltor
