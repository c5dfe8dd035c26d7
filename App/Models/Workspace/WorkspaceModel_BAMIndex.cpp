#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/AlignmentFileOperations_p.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "Services/Alignment/AlignmentIndex.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/MainThreadProcessBinding.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <sys/stat.h>

namespace veltor {

// One index run, fixed at its start; lives as long as its continuations.
struct WorkspaceModel::BAMIndexRun {
    QString alignment;
    QString indexPath;
    VariantReadinessFileIdentity identity;
    QString samtools;
    QPointer<OperationModel> operation;
    OperationModel::ProgressOwner owner;
    CancellationToken token;
    QPromise<void> finished;
    QString workingFolder;
    QString workingIndex;
    OperationModel::OperationOutcome outcome = OperationModel::OperationOutcome::failed;
    bool processEnded = false;
};

namespace {

const char* const noIndexWrittenMessage =
    "Indexierung wurde ohne Indexdatei beendet. Bitte Dateirechte und samtools prüfen.";

QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Whether the path names a regular file (links followed): a FIFO or device
// would leave samtools waiting forever.
bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// How the tool run ended, carried back to the main thread.
struct IndexToolResult {
    ProcessRunner::Result result;
    bool pairValid = true;
};

} // namespace

bool WorkspaceModel::hasUsableBAMIndex(const QString& indexPath, std::optional<double> notOlderThan)
{
    return AlignmentIndex::isUsable(indexPath, notOlderThan);
}

void WorkspaceModel::reportAlignmentFileError(const QString& message, bool log)
{
    AppModel* app = m_appModel.data();
    if (!app)
        return;
    if (OperationModel* operation = m_operation.data())
        operation->markOperationFailed();
    app->setLastError(message);
    if (log)
        logAlignmentFileLine(QStringLiteral("❌ ") + message);
}

void WorkspaceModel::logAlignmentFileLine(const QString& line)
{
    if (LogModel* log = m_log.data())
        log->log(line, LogLevel::info, false, true);
}

QFuture<void> WorkspaceModel::indexCurrentBAM()
{
    OperationModel* operation = m_operation.data();
    if (!operation)
        return finishedFuture();
    if (operation->isProcessing() || operation->activeOperation())
        return finishedFuture();
    const auto alert = [this](const QString& text) {
        if (AppModel* app = m_appModel.data())
            app->setPendingErrorAlert(text);
    };
    if (!m_bamFile) {
        alert(QStringLiteral("Bitte zuerst eine BAM- oder CRAM-Datei auswählen."));
        return finishedFuture();
    }
    const ToolsModel* tools = m_tools.data();
    if (!tools || !tools->tools().samtools) {
        alert(l10n("error.tool.samtoolsNotFound"));
        return finishedFuture();
    }
    if (!m_log)
        return finishedFuture();
    const QString alignment = m_bamFile->url.toLocalFile();
    if (!AlignmentIndex::isIndexable(alignment)) {
        alert(QStringLiteral("Indexierung wird nur für BAM/CRAM unterstützt."));
        return finishedFuture();
    }
    const std::optional<VariantReadinessFileIdentity> identity = VariantReadinessFileIdentity::capture(alignment);
    const std::optional<double> modified = AlignmentIndex::modificationSeconds(alignment);
    if (!identity || identity->isDirectory || !modified || !isRegularFile(alignment)) {
        alert(workspaceToolLaunchFailureMessage(QStringLiteral("samtools"), PosixError(ENOENT, alignment)));
        return finishedFuture();
    }
    const QString indexPath = AlignmentIndex::indexPath(alignment);
    // Measured against the file's content (a link's target), not the link.
    if (hasUsableBAMIndex(indexPath, modified)) {
        logAlignmentFileLine(QStringLiteral("✅ Index existiert bereits: ") + QFileInfo(indexPath).fileName());
        m_bamFile->isIndexed = true;
        emit bamFileChanged();
        return finishedFuture();
    }

    const QString tag = QStringLiteral("bam_index_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString title = l10n("pipeline.bam.indexing");
    if (operation->activeOperation() || operation->isProcessing())
        return finishedFuture();
    operation->setActiveOperation(AppSection::analyze, tag, 1, title);
    const std::optional<OperationModel::ProgressOwner> owner = operation->currentProgressOwner();
    if (!owner)
        return finishedFuture();
    operation->setCurrentTask(title);
    operation->setBamTask(title);

    auto run = std::make_shared<BAMIndexRun>();
    run->alignment = alignment;
    run->indexPath = indexPath;
    run->identity = *identity;
    run->samtools = *tools->tools().samtools;
    run->operation = operation;
    run->owner = *owner;
    run->finished.start();
    const QFuture<void> finished = run->finished.future();
    operation->registerCancellableOperationTask(run->token, finished);
    QPointer<WorkspaceModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run] {
            if (self)
                self->createBAMIndex(run);
        },
        Qt::QueuedConnection);
    return finished;
}

bool WorkspaceModel::ownsBAMIndexRun(const BAMIndexRun& run) const
{
    if (run.token.isCancelled())
        return false;
    const OperationModel* operation = run.operation.data();
    if (!operation || operation->isCancelling() || m_operation.data() != operation)
        return false;
    if (operation->currentProgressOwner() != std::optional<OperationModel::ProgressOwner>(run.owner))
        return false;
    if (!m_bamFile || m_bamFile->url.toLocalFile() != run.alignment)
        return false;
    const std::optional<VariantReadinessFileIdentity> now = VariantReadinessFileIdentity::capture(run.alignment);
    return now && *now == run.identity;
}

void WorkspaceModel::createBAMIndex(const std::shared_ptr<BAMIndexRun>& run)
{
    if (!ownsBAMIndexRun(*run)) {
        run->outcome = OperationModel::OperationOutcome::cancelled;
        return closeBAMIndexRun(run);
    }
    QStringList command;
    try {
        run->workingFolder = PipelineWorkingDirectory::prepare(m_tempDirectory, QFileInfo(run->alignment).fileName(),
                                                               QStringLiteral("bam-index"));
        run->workingIndex = QDir(run->workingFolder).filePath(QFileInfo(run->indexPath).fileName());
        const int threads = std::max(ExecutionResourceBudget::current().threadLimit(), 1);
        command = AlignmentIndex::indexCommand(run->samtools, threads, run->workingIndex, run->alignment);
    } catch (...) {
        return indexRunFinished(run, std::current_exception(), false, nullptr);
    }
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command));

    OperationModel* operation = run->operation.data();
    const quint64 epoch = operation ? operation->processCancellationEpoch() : 0;
    const QPointer<OperationModel> guardedOperation(operation);
    const OperationModel::ProgressOwner owner = run->owner;
    const std::weak_ptr<BAMIndexRun> weakRun = run;
    // The runner calls this on its worker thread: hop to the main thread, where
    // a process that starts for a run already cancelled or taken over is stopped.
    ProcessRunner::ProcessRef launchGuard = bindProcessOnMainThread(
        [guardedOperation, owner, epoch, weakRun](const std::shared_ptr<ChildProcess>& process) {
            OperationModel* operation = guardedOperation.data();
            const std::shared_ptr<BAMIndexRun> run = weakRun.lock();
            if (!run || run->processEnded || !operation
                || operation->currentProgressOwner() != std::optional<OperationModel::ProgressOwner>(owner)
                || operation->processCancellationEpoch() != epoch)
                return false;
            operation->setActiveProcess(process);
            return true;
        });

    const bool isBAM = QFileInfo(run->alignment).suffix().toLower() == QStringLiteral("bam");
    // The destructor cancels and waits for the tool; the run's future then
    // ends as cancelled with the run.
    const QFuture<void> work = runInBackground(
        this, run->token,
        [command, launchGuard, isBAM, alignment = run->alignment,
         workingIndex = run->workingIndex](const CancellationToken& token) {
            ProcessRunner::Options options;
            options.processRef = launchGuard;
            options.acceptedExitCodes = {0};
            IndexToolResult outcome{ProcessRunner::run(command, token, options), true};
            // The index must describe this very file: a BAI whose reference
            // count or tables do not fit the BAM is no index for it.
            if (isBAM && outcome.result.isSuccess() && AlignmentIndex::isUsable(workingIndex, std::nullopt))
                outcome.pairValid = BGZFValidator::isValidBAMPair(alignment, workingIndex);
            token.throwIfCancelled();
            return outcome;
        },
        [this, run](Outcome<IndexToolResult> outcome) {
            run->processEnded = true;
            if (!outcome.ok())
                return indexRunFinished(run, outcome.error(), false, nullptr);
            indexRunFinished(run, nullptr, outcome.value().pairValid, &outcome.value().result);
        });
    trackToolWork(run->token, work);
}

void WorkspaceModel::indexRunFinished(const std::shared_ptr<BAMIndexRun>& run, std::exception_ptr error, bool pairValid,
                                      const ProcessRunner::Result* result)
{
    using OperationOutcome = OperationModel::OperationOutcome;
    if (!error && result) {
        if (!ownsBAMIndexRun(*run)) {
            run->outcome = OperationOutcome::cancelled; // the result is dropped
            return closeBAMIndexRun(run);
        }
        if (!result->isSuccess()) {
            reportAlignmentFileError(
                TechnicalToolFailurePresentation::failureMessage(QStringLiteral("samtools"), *result), true);
            return closeBAMIndexRun(run);
        }
        if (!AlignmentIndex::isUsable(run->workingIndex, std::nullopt) || !pairValid) {
            reportAlignmentFileError(QString::fromUtf8(noIndexWrittenMessage), false);
            return closeBAMIndexRun(run);
        }
        try {
            // Nothing is awaited between the ownership test above and this
            // rename, so the index lands beside the very file it was built from.
            AtomicArtifactWriter::publish(run->workingIndex, run->indexPath);
            if (m_bamFile) {
                m_bamFile->isIndexed = true;
                emit bamFileChanged();
            }
            run->outcome = OperationOutcome::success;
            logAlignmentFileLine(QStringLiteral("✅ Index erstellt: ") + QFileInfo(run->indexPath).fileName());
            return closeBAMIndexRun(run);
        } catch (...) {
            error = std::current_exception();
        }
    }
    const OperationModel* operation = run->operation.data();
    if (!operation || operation->currentProgressOwner() != std::optional<OperationModel::ProgressOwner>(run->owner))
        return closeBAMIndexRun(run); // another operation took over: say nothing
    if (run->token.isCancelled() || operation->isCancelling() || isCancellation(error)) {
        run->outcome = OperationOutcome::cancelled;
        return closeBAMIndexRun(run);
    }
    if (LogModel* log = m_log.data())
        log->log(QStringLiteral("samtools index: ") + describeError(error), LogLevel::error);
    reportAlignmentFileError(alignmentToolLaunchFailure(QStringLiteral("samtools"), error), true);
    closeBAMIndexRun(run);
}

void WorkspaceModel::closeBAMIndexRun(const std::shared_ptr<BAMIndexRun>& run)
{
    if (!run->workingFolder.isEmpty())
        PipelineWorkingDirectory::removeOwned(run->workingFolder,
                                              [this](const QString& line) { logAlignmentFileLine(line); });
    OperationModel* operation = run->operation.data();
    if (operation && operation->currentProgressOwner() == std::optional<OperationModel::ProgressOwner>(run->owner)) {
        if (operation->activeProcess())
            operation->setActiveProcess(nullptr);
        operation->setCurrentTask(QString());
        operation->setBamTask(QString());
        const OperationModel::OperationOutcome outcome = run->token.isCancelled() || operation->isCancelling()
            ? OperationModel::OperationOutcome::cancelled
            : run->outcome;
        operation->finishOperation(run->owner.tag, outcome);
    }
    run->finished.finish();
}

} // namespace veltor
