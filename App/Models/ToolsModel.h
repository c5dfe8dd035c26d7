#pragma once

#include "App/Models/ToolVersionInfo.h"
#include "Services/Core/Async.h"
#include "Services/Diagnostics/LogSinks.h"
#include "Services/Runtime/StorageVolume.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace veltor {

class DefaultsStore;
class OperationModel;

// The observable state of the installed tools (GUI thread). So far it holds the
// custom tools folder and its change rule; the inventory, status scan and
// installers arrive with their subsystems.
class ToolsModel : public QObject {
    Q_OBJECT
public:
    // `preferences`: where the custom folder is stored (the runtime's defaults
    // in the application); not owned, must outlive the model.
    explicit ToolsModel(DefaultsStore& preferences, QObject* parent = nullptr);

    DefaultsStore& preferences() const { return m_preferences; }

    // The custom tools folder: replaces the managed root for every lookup.
    // Setting it runs the change rule: refused while tools or other work are
    // busy, or when the path has blanks (the previous folder comes back, the
    // refusal is reported); otherwise stored under "customBioToolsDirectory",
    // handed to the tool environment, the lookup cache emptied and a status
    // scan started.
    const std::optional<QString>& customBioToolsDirectory() const { return m_customBioToolsDirectory; }
    void setCustomBioToolsDirectory(const std::optional<QString>& folder);

    // The detected tool paths of the last detection pass (all absent before the
    // first). Notifies only on a change.
    const ToolPaths& tools() const { return m_tools; }
    void setTools(const ToolPaths& tools);

    // The version inventory: version key (tool id) to what is installed.
    // Empty until the inventory has run. Notifies only on a change.
    const QMap<QString, ToolVersionInfo>& toolVersions() const { return m_toolVersions; }
    void setToolVersions(const QMap<QString, ToolVersionInfo>& versions);

    // The managed tools folder in use: the custom folder when set, else
    // ".veltor" in the home folder. No existence check.
    QString effectiveToolsDirectory() const;
    // The managed conda prefix ("conda" in the tools folder) and its bin folder.
    QString condaBase() const;
    QString condaBinDir() const;
    // condaBase + "/bin/conda" when that is an executable file now, else none.
    std::optional<QString> condaPath() const;
    bool isCondaInstalled() const { return condaPath().has_value(); }

    // True while a download, a tool operation or an install runs.
    bool isBusy() const;
    void setInstalling(bool installing);
    void setActiveToolOperation(bool active);
    // Whether the download model is transferring; wired by the application.
    void setDownloadActivityProvider(std::function<bool()> provider) { m_downloadsActive = std::move(provider); }

    // Whether any work forbids a relaunch (the application state's snapshot).
    void setRelaunchActivityProvider(std::function<bool()> provider) { m_relaunchBlocked = std::move(provider); }
    // Sets the application's last error.
    void setLastErrorSink(std::function<void(const QString&)> sink) { m_setLastError = std::move(sink); }
    void setLogSink(LogMessageSink sink) { m_log = std::move(sink); }
    void setOperationModel(OperationModel* operations);

    void reportRejectedToolDirectoryChange();
    // Starts a scan of the installed tools; a newer scan supersedes an older one.
    void beginToolStatusScan(const QString& reason);

    // The mounted volumes for the storage settings, loaded in the background.
    const QList<StorageVolume>& storageVolumes() const { return m_storageVolumes; }
    bool storageLoaded() const { return m_storageLoaded; }
    bool storageLoading() const { return m_storageLoading; }
    // Loads once: nothing happens when loaded or loading.
    void loadStorageIfNeeded();
    // Loads again unless a load is running.
    void refreshStorage();

    // ---- Developer menu ----
    // Whether the developer menu is shown; developer diagnostics are written
    // only while it is. Notifies only on a change.
    bool showDeveloperMenu() const { return m_showDeveloperMenu; }
    void setShowDeveloperMenu(bool value)
    {
        if (m_showDeveloperMenu == value)
            return;
        m_showDeveloperMenu = value;
        emit showDeveloperMenuChanged();
    }

Q_SIGNALS:
    void customBioToolsDirectoryChanged();
    void storageChanged();
    void toolStatusScanRequested(const QString& reason);
    void toolsChanged();
    void toolVersionsChanged();
    void showDeveloperMenuChanged();

private:
    void restore(const std::optional<QString>& previous);

    DefaultsStore& m_preferences;
    std::optional<QString> m_customBioToolsDirectory;
    ToolPaths m_tools;
    QMap<QString, ToolVersionInfo> m_toolVersions;
    bool m_isRestoringToolDirectory = false;
    bool m_installing = false;
    bool m_activeToolOperation = false;
    std::function<bool()> m_downloadsActive;
    std::function<bool()> m_relaunchBlocked;
    std::function<void(const QString&)> m_setLastError;
    LogMessageSink m_log;
    QPointer<OperationModel> m_operations; // Not owned.
    QList<StorageVolume> m_storageVolumes;
    bool m_storageLoaded = false;
    bool m_storageLoading = false;
    BackgroundTask m_storageLoad; // Cancelled and waited for when the model goes.
    bool m_showDeveloperMenu = false;
};

} // namespace veltor
