#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "Services/Alignment/AlignmentFileChoice.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/UserPathPolicy.h"

#include <QFileInfo>
#include <QFutureWatcher>

namespace veltor {
namespace {

QFuture<void> endedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Finishes `promise` once `future` has ended, however it ended.
void finishWhenDone(QObject* context, const QFuture<void>& future, const std::shared_ptr<QPromise<void>>& promise)
{
    if (future.isFinished()) {
        promise->finish();
        return;
    }
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, promise] {
        promise->finish();
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

} // namespace

void WorkspaceModel::setPipelineModel(PipelineModel* pipeline)
{
    m_pipeline = pipeline;
}

// ---- Chosen-file check and HLA report -----------------------------------------------------------

bool WorkspaceModel::validateFileExtension(const QUrl& url, const QStringList& allowed, const QString& typeName)
{
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (UserPathPolicy::containsWhitespace(path)
            || UserPathPolicy::containsWhitespace(UserPathPolicy::resolvedPath(path))) {
            AppModel* app = m_appModel.data();
            if (!app)
                return false;
            if (OperationModel* operation = m_operation.data())
                operation->markOperationFailed();
            app->setLastError(l10n("path.whitespaceNotAllowedFormat", path));
            return false;
        }
    }
    const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
    if (AlignmentFileChoice::hasAllowedExtension(name, allowed))
        return true;
    if (AppModel* app = m_appModel.data())
        app->setPendingErrorAlert(AlignmentFileChoice::invalidFormatMessage(typeName, allowed));
    return false;
}

void WorkspaceModel::refreshHLAReportMissing()
{
    if (PipelineModel* pipeline = m_pipeline.data())
        pipeline->refreshHLAReportMissing();
}

// ---- Picking, loading, adopting and clearing ----------------------------------------------------

QFuture<void> WorkspaceModel::pickBAMFile()
{
    const OperationModel* operation = m_operation.data();
    if (!operation || operation->isProcessing())
        return endedFuture();
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    QPointer<WorkspaceModel> self(this);
    pickFile(QStringLiteral("BAM, CRAM oder SAM Datei auswählen (.bam / .cram / .sam)"), {},
             AlignmentFileChoice::alignmentExtensions(), std::nullopt, [self, ended](std::optional<QUrl> url) {
                 if (!self || !url) {
                     ended->finish();
                     return;
                 }
                 if (!self->validateFileExtension(*url, AlignmentFileChoice::alignmentExtensions(),
                                                  AlignmentFileChoice::alignmentTypeName())) {
                     ended->finish();
                     return;
                 }
                 finishWhenDone(self, self->loadBAMFile(*url), ended);
             });
    return ended->future();
}

QFuture<void> WorkspaceModel::loadBAMFile(const QUrl& url)
{
    OperationModel* operation = m_operation.data();
    if (!operation || operation->isProcessing())
        return endedFuture();
    if (operation->isCancelling())
        operation->clearCancelling();
    if (!validateFileExtension(url, AlignmentFileChoice::alignmentExtensions(),
                               AlignmentFileChoice::alignmentTypeName()))
        return endedFuture();
    // A FIFO, device or folder under an alignment file's name would leave
    // samtools waiting or failing obscurely: refuse it before anything changes.
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (const auto problem = AlignmentFileChoice::fileKindProblem(path)) {
            if (AppModel* app = m_appModel.data())
                app->setPendingErrorAlert(AlignmentFileChoice::fileKindMessage(*problem, path));
            return endedFuture();
        }
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString extension = QFileInfo(path).suffix().toLower();
    setBamFile(BAMFile(url, extension == QStringLiteral("cram")));
    setEffectiveCoverageLogged(false);
    setReferenceNStats(std::nullopt);
    if (PipelineModel* pipeline = m_pipeline.data()) {
        pipeline->setLastVeltorDeepOverviewURL(std::nullopt);
        pipeline->setLastVeltorDeepOverviewIncludesHTML(false);
    }
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    if (LogModel* log = m_log.data()) {
        log->clearLog();
        log->log(QStringLiteral("📂 BAM/CRAM geladen: ") + QFileInfo(path).fileName(), LogLevel::info, false, true);
        log->log(QStringLiteral("   Metadatenprüfung läuft im Hintergrund…"), LogLevel::info, false, true);
    }
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    startDetachedMetadataRead(url, extension, ended);
    return ended->future();
}

QFuture<void> WorkspaceModel::adoptAlignedBAM(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool isCRAM = extension == QStringLiteral("cram");
    setBamFile(BAMFile(url, isCRAM));
    setEffectiveCoverageLogged(false);
    setReferenceNStats(std::nullopt);
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    if (LogModel* log = m_log.data())
        log->log(QStringLiteral("📂 BAM übernommen: ") + QFileInfo(path).fileName(), LogLevel::info, false, true);
    if (OperationModel* operation = m_operation.data()) {
        if (const std::optional<ProgressOwner> owner = operation->currentProgressOwner())
            return refreshBAMMetadataInBackground(url, isCRAM, false, std::nullopt, owner);
    }
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    startDetachedMetadataRead(url, extension, ended);
    return ended->future();
}

void WorkspaceModel::startDetachedMetadataRead(const QUrl& url, const QString& lowerExtension,
                                               const std::shared_ptr<QPromise<void>>& ended)
{
    QPointer<WorkspaceModel> self(this);
    // Queued, so a later load, adoption or clear before it runs makes it a no-op.
    const bool posted = QMetaObject::invokeMethod(
        this,
        [self, url, lowerExtension, ended] {
            if (!self || !self->m_bamFile || self->m_bamFile->url != url) {
                ended->finish();
                return;
            }
            finishWhenDone(self,
                           self->refreshBAMMetadataInBackground(url, lowerExtension == QStringLiteral("cram"), false,
                                                                std::nullopt, std::nullopt),
                           ended);
        },
        Qt::QueuedConnection);
    if (!posted)
        ended->finish();
}

// ---- Tools folder --------------------------------------------------------------------------------

void WorkspaceModel::selectBioToolsDirectory()
{
    if (!canChangeInstallationDirectories() || !m_folderPanel)
        return;
    QPointer<WorkspaceModel> self(this);
    m_folderPanel(l10n("settings.toolsInstallDirPickerMessage"), [self](std::optional<QString> folder) {
        if (!self || !folder || folder->isEmpty())
            return;
        // Applied later: whatever started meanwhile (a download, an operation)
        // still keeps the folder where it is.
        QMetaObject::invokeMethod(
            self,
            [self, folder] {
                if (!self || !self->canChangeInstallationDirectories())
                    return;
                if (ToolsModel* tools = self->m_tools.data())
                    tools->setCustomBioToolsDirectory(folder);
            },
            Qt::QueuedConnection);
    });
}

} // namespace veltor
