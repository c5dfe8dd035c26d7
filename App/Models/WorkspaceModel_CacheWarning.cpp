#include "App/Models/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Settings/PreferencesState.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Process/FileSizeProbe.h"

#include <QStringList>

#include <algorithm>

namespace veltor {

void WorkspaceModel::setAppModel(AppModel* app)
{
    m_appModel = app;
}

std::optional<QFuture<void>> WorkspaceModel::checkCacheWarningThreshold(DirectorySizeFunction directorySize)
{
    const AppModel* app = m_appModel.data();
    if (!app || !app->prefs().maxCacheEnabled())
        return std::nullopt;
    static constexpr qint64 bytesPerGB = 1073741824;
    const qint64 limitGB = app->prefs().maxCacheSizeGB();
    const qint64 limitBytes = limitGB * bytesPerGB;

    // The same folder is never counted twice.
    QStringList folders;
    std::optional<QString> output = effectiveOutputDir();
    for (const std::optional<QString>& folder : {output, std::optional<QString>(m_tempDirectory)}) {
        if (!folder || folder->isEmpty())
            continue;
        const QString standardized = FileQueries::standardized(*folder);
        if (!folders.contains(standardized))
            folders << standardized;
    }
    if (!directorySize)
        directorySize = FileSizeProbe::directorySize;

    return runInBackground(
        this, CancellationToken::none(),
        [folders, directorySize](const CancellationToken&) {
            qint64 total = 0;
            for (const QString& folder : folders) {
                qint64 size = 0;
                try {
                    size = directorySize(folder);
                } catch (...) {
                    size = 0; // unmeasurable counts as empty
                }
                total += std::max<qint64>(size, 0);
            }
            return total;
        },
        [this, limitBytes, limitGB](Outcome<qint64> outcome) {
            if (!outcome.ok() || outcome.value() <= limitBytes)
                return;
            AppModel* model = m_appModel.data();
            if (!model)
                return;
            const QString measured = QString::asprintf("%.1f", double(outcome.value()) / double(bytesPerGB));
            model->setPendingErrorAlert(l10n("storage.cacheWarningExceededFormat", measured, limitGB));
        });
}

} // namespace veltor
