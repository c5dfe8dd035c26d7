#include "App/Models/ToolsModel.h"

#include "App/Models/OperationModel.h"
#include "Platform/FileQueries.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/UserPathPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Tools/ToolFinder.h"

namespace veltor {
namespace {
const QString customFolderKey = QStringLiteral("customBioToolsDirectory");
const QString rejectedChangeText =
    QStringLiteral("Der Toolordner wurde nicht gewechselt: Eine Aufgabe läuft oder ein Neustart steht bevor. "
                   "Bitte warte auf den Abschluss oder brich die Aufgabe ab.");
} // namespace

ToolsModel::ToolsModel(DefaultsStore& preferences, QObject* parent) : QObject(parent), m_preferences(preferences)
{}

bool ToolsModel::isBusy() const
{
    return m_installing || m_activeToolOperation || (m_downloadsActive && m_downloadsActive());
}

void ToolsModel::setTools(const ToolPaths& tools)
{
    if (m_tools == tools)
        return;
    m_tools = tools;
    emit toolsChanged();
}

void ToolsModel::setToolVersions(const QMap<QString, ToolVersionInfo>& versions)
{
    if (m_toolVersions == versions)
        return;
    m_toolVersions = versions;
    emit toolVersionsChanged();
}

QString ToolsModel::effectiveToolsDirectory() const
{
    // An empty custom folder counts as none, as in every tool lookup.
    if (m_customBioToolsDirectory && !m_customBioToolsDirectory->isEmpty())
        return *m_customBioToolsDirectory;
    return FileQueries::appending(VeltorRuntime::homeDirectory(), QStringLiteral(".veltor"));
}

QString ToolsModel::condaBase() const
{
    return FileQueries::appending(effectiveToolsDirectory(), QStringLiteral("conda"));
}

QString ToolsModel::condaBinDir() const
{
    return condaBase() + QStringLiteral("/bin");
}

std::optional<QString> ToolsModel::condaPath() const
{
    const QString path = condaBase() + QStringLiteral("/bin/conda");
    if (FileQueries::isExecutableFile(path))
        return path;
    return std::nullopt;
}

void ToolsModel::setOperationModel(OperationModel* operations)
{
    m_operations = operations;
}

void ToolsModel::setInstalling(bool installing)
{
    m_installing = installing;
}

void ToolsModel::setActiveToolOperation(bool active)
{
    m_activeToolOperation = active;
}

void ToolsModel::restore(const std::optional<QString>& previous)
{
    m_isRestoringToolDirectory = true;
    setCustomBioToolsDirectory(previous);
    m_isRestoringToolDirectory = false;
}

void ToolsModel::setCustomBioToolsDirectory(const std::optional<QString>& folder)
{
    if (folder == m_customBioToolsDirectory && !m_isRestoringToolDirectory)
        return;
    const std::optional<QString> previous = m_customBioToolsDirectory;
    m_customBioToolsDirectory = folder;
    Q_EMIT customBioToolsDirectoryChanged();
    if (m_isRestoringToolDirectory)
        return;

    if (isBusy() || (m_relaunchBlocked && m_relaunchBlocked())) {
        restore(previous);
        reportRejectedToolDirectoryChange();
        return;
    }
    if (folder) {
        if (const auto message = UserPathPolicy::validationMessage(QUrl::fromLocalFile(*folder))) {
            restore(previous);
            if (m_operations)
                m_operations->markOperationFailed();
            if (m_setLastError)
                m_setLastError(*message);
            return;
        }
        VeltorRuntime::requireContained(*folder);
        m_preferences.setValue(customFolderKey, *folder);
    } else {
        m_preferences.remove(customFolderKey);
    }
    ProcessEnvironment::setCustomBioToolsPath(folder);
    ToolFinder::invalidateCache();
    beginToolStatusScan(QStringLiteral("Tool-Pfad gewechselt"));
}

void ToolsModel::reportRejectedToolDirectoryChange()
{
    if (m_log)
        m_log(QStringLiteral("[Warnung] ") + rejectedChangeText, LogLevel::warn);
    if (m_setLastError)
        m_setLastError(rejectedChangeText);
}

void ToolsModel::loadStorageIfNeeded()
{
    if (!m_storageLoaded && !m_storageLoading)
        refreshStorage();
}

void ToolsModel::refreshStorage()
{
    if (m_storageLoading)
        return;
    m_storageLoading = true;
    Q_EMIT storageChanged();
    m_storageLoad.start(
        this, [](const CancellationToken& token) { return StorageVolume::loadAll(token); },
        [this](Outcome<QList<StorageVolume>> outcome) {
            if (outcome.ok())
                m_storageVolumes = outcome.value();
            m_storageLoaded = true;
            m_storageLoading = false;
            Q_EMIT storageChanged();
        });
}

void ToolsModel::beginToolStatusScan(const QString& reason)
{
    Q_EMIT toolStatusScanRequested(reason);
}

} // namespace veltor

#include "moc_ToolsModel.cpp"
