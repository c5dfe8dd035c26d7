#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "Services/Core/Localization.h"
#include "Services/Liftover/LiftoverChainFiles.h"

#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

namespace veltor {

namespace {

// An item of any kind exists at the path (a dangling link counts).
bool itemExists(const QString& path)
{
    struct stat item {};
    return ::lstat(QFile::encodeName(path).constData(), &item) == 0;
}

} // namespace

void WorkspaceModel::reportLiftoverError(const QString& message, bool log)
{
    if (OperationModel* operation = m_operation.data())
        operation->markOperationFailed();
    if (AppModel* app = m_appModel.data())
        app->setLastError(message);
    if (log && m_log)
        m_log->log(QStringLiteral("[Fehler] ") + message, LogLevel::error);
}

void WorkspaceModel::liftoverLog(const QString& line)
{
    if (LogModel* log = m_log.data())
        log->log(line, LogLevel::info, false, true);
}

std::optional<QString> WorkspaceModel::chainFile(LiftoverDirection direction) const
{
    if (!m_referenceLibraryPath || m_referenceLibraryPath->isEmpty())
        return std::nullopt;
    return *m_referenceLibraryPath + QLatin1Char('/') + LiftoverChainFiles::info(direction).fileName;
}

bool WorkspaceModel::chainInstalled(LiftoverDirection direction) const
{
    const std::optional<QString> path = chainFile(direction);
    return path && itemExists(*path);
}

bool WorkspaceModel::chainDownloading(LiftoverDirection direction) const
{
    if (!m_chainDownload.entry)
        return false;
    const auto entry = m_chainDownload.entry(LiftoverChainFiles::info(direction).downloadLabel);
    return entry && entry->running;
}

double WorkspaceModel::chainProgress(LiftoverDirection direction) const
{
    if (!m_chainDownload.entry)
        return 0;
    const auto entry = m_chainDownload.entry(LiftoverChainFiles::info(direction).downloadLabel);
    return entry ? std::clamp(entry->progress, 0.0, 1.0) : 0.0;
}

bool WorkspaceModel::isChainResumable(LiftoverDirection direction) const
{
    return m_chainDownload.isResumable && m_chainDownload.isResumable(LiftoverChainFiles::info(direction).resumeKey);
}

bool WorkspaceModel::liftoverRootIsReachable()
{
    if (!m_referenceLibraryPath || m_referenceLibraryPath->isEmpty())
        return false;
    const QString root = *m_referenceLibraryPath;
    try {
        LiftoverChainFiles::validateRoot(root);
        return true;
    } catch (const Error& error) {
        reportLiftoverError(l10n("reference.library.unreachableFormat", root), false);
        liftoverLog(QStringLiteral("[Fehler] Referenzbibliothek nicht erreichbar: ") + root + QStringLiteral(" (")
                    + error.errorDescription() + QStringLiteral(")"));
        return false;
    }
}

void WorkspaceModel::downloadChainResult(LiftoverDirection direction, bool forceUpdate,
                                         std::function<void(ReferenceDownloadOutcome)> done)
{
    auto finish = [done](ReferenceDownloadOutcome outcome) {
        if (done)
            done(outcome);
    };
    const std::optional<QString> destination = chainFile(direction);
    if (!destination) {
        reportLiftoverError(QStringLiteral("Bitte zuerst das Referenzbibliothek-Verzeichnis auswählen."), false);
        finish(ReferenceDownloadOutcome::failed);
        return;
    }
    if (!liftoverRootIsReachable()) {
        finish(ReferenceDownloadOutcome::failed);
        return;
    }
    const LiftoverChainInfo& chain = LiftoverChainFiles::info(direction);
    liftoverLog(chain.startLogLine);
    if (!m_chainDownload.download) {
        // The transfer is not part of this build: say so instead of failing mutely.
        reportLiftoverError(l10n("liftover.chain.downloadUnavailable"), false);
        noteReferenceFilesChanged();
        finish(ReferenceDownloadOutcome::failed);
        return;
    }
    ChainDownloadRequest request;
    request.url = LiftoverChainFiles::downloadURL(
        m_liftoverDownloadHost.isEmpty() ? LiftoverChainFiles::defaultDownloadHost() : m_liftoverDownloadHost,
        direction);
    request.destination = *destination;
    request.label = chain.downloadLabel;
    request.sizeMB = 1;
    request.resumeKey = chain.resumeKey;
    request.downloadID = chain.downloadID;
    request.forceUpdate = forceUpdate;
    request.recordsCompletion = true;
    QPointer<WorkspaceModel> self(this);
    m_chainDownload.download(request, [self, finish](ReferenceDownloadOutcome outcome) {
        if (self)
            self->noteReferenceFilesChanged();
        finish(outcome);
    });
}

void WorkspaceModel::removeChain(LiftoverDirection direction)
{
    if (!m_referenceLibraryPath || m_referenceLibraryPath->isEmpty() || !chainInstalled(direction))
        return;
    const LiftoverChainInfo& chain = LiftoverChainFiles::info(direction);
    try {
        if (!LiftoverChainFiles::removeChain(*m_referenceLibraryPath, chain.fileName))
            return; // gone meanwhile: nothing to report
    } catch (const Error& error) {
        reportLiftoverError(QStringLiteral("Liftover-Chain konnte nicht entfernt werden. Details stehen im Protokoll."),
                            false);
        liftoverLog(chain.removalFailurePrefix + error.errorDescription());
        return;
    }
    noteReferenceFilesChanged();
    liftoverLog(chain.removedLogLine);
}

std::optional<QString> WorkspaceModel::hg19ReferenceFile() const
{
    if (!m_referenceLibraryPath || m_referenceLibraryPath->isEmpty())
        return std::nullopt;
    for (const QString& name : LiftoverChainFiles::hg19ReferenceCandidates()) {
        const QString path = *m_referenceLibraryPath + QLatin1Char('/') + name;
        if (itemExists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> WorkspaceModel::hg38ReferenceFile() const
{
    if (m_bamFile && m_bamFile->build == VeltorBuild::hg38 && m_bamFile->referenceFile
        && m_bamFile->referenceFile->isLocalFile()) {
        const QString own = m_bamFile->referenceFile->toLocalFile();
        if (itemExists(own))
            return own;
    }
    if (!m_referenceLibraryPath || m_referenceLibraryPath->isEmpty())
        return std::nullopt;
    for (const QString& name : LiftoverChainFiles::hg38ReferenceCandidates()) {
        const QString path = *m_referenceLibraryPath + QLatin1Char('/') + name;
        if (itemExists(path))
            return path;
    }
    return std::nullopt;
}

std::array<std::optional<QString>, 3> WorkspaceModel::liftoverReferences(LiftoverDirection direction) const
{
    if (direction == LiftoverDirection::hg38ToHg19)
        return {chainFile(direction), hg19ReferenceFile(), hg38ReferenceFile()};
    return {chainFile(direction), hg38ReferenceFile(), hg19ReferenceFile()};
}

} // namespace veltor
