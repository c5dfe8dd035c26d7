#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Settings/PreferencesState.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Process/FileSizeProbe.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/StorageReservePolicy.h"
#include "Services/Runtime/UserPathPolicy.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace veltor {

// ---- Cache warning ------------------------------------------------------------------------------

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

StorageReservePreflightResult
WorkspaceModel::storageReservePreflight(std::optional<qint64> minimumFreeGB,
                                        const StorageReservePreflight::CapacityFunction& availableCapacity) const
{
    QStringList folders;
    if (const auto output = effectiveOutputDir())
        folders << *output;
    if (!m_tempDirectory.isEmpty())
        folders << m_tempDirectory;
    qint64 reserve = 0;
    if (minimumFreeGB)
        reserve = *minimumFreeGB;
    else if (const AppModel* app = m_appModel.data())
        reserve = app->prefs().minimumFreeStorageGB();
    else
        reserve = StorageReservePolicy::configuredGB(m_defaults);
    return StorageReservePreflight::evaluate(folders, reserve, availableCapacity);
}

// ---- The file chooser ---------------------------------------------------------------------------

QStringList WorkspaceModel::fileNameFilters(const QStringList& allowedTypes, const QStringList& allowedExtensions)
{
    QStringList patterns;
    if (!allowedTypes.isEmpty()) {
        const QMimeDatabase mimes;
        for (const QString& name : allowedTypes) {
            const QMimeType type = mimes.mimeTypeForName(name);
            if (type.isValid())
                patterns << type.globPatterns();
        }
    } else {
        static const QRegularExpression plainExtension(QStringLiteral("^[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)*$"));
        for (const QString& extension : allowedExtensions) {
            if (plainExtension.match(extension).hasMatch())
                patterns << QStringLiteral("*.") + extension;
        }
    }
    patterns.removeDuplicates();
    return patterns;
}

void WorkspaceModel::pickFile(const QString& message, const QStringList& allowedTypes,
                              const QStringList& allowedExtensions, const std::optional<QString>& initialDirectory,
                              std::function<void(std::optional<QUrl>)> chosen)
{
    FilePanelRequest request{message, fileNameFilters(allowedTypes, allowedExtensions), initialDirectory};
    QPointer<WorkspaceModel> self(this);
    // Always asynchronous, also when called on this thread.
    QMetaObject::invokeMethod(
        this,
        [self, request, chosen = std::move(chosen)]() mutable {
            if (!self || !self->m_filePanel) {
                chosen(std::nullopt); // no panel installed: as if cancelled
                return;
            }
            self->m_filePanel(request, [self, chosen](std::optional<QUrl> url) {
                if (!url || url->isEmpty()) {
                    chosen(std::nullopt);
                    return;
                }
                if (url->isLocalFile()) {
                    const QString path = url->toLocalFile();
                    if (UserPathPolicy::containsWhitespace(path)
                        || UserPathPolicy::containsWhitespace(UserPathPolicy::resolvedPath(path))) {
                        if (self && self->m_appModel)
                            self->m_appModel->setPendingErrorAlert(l10n("path.whitespaceNotAllowedFormat", path));
                        chosen(std::nullopt);
                        return;
                    }
                }
                chosen(url);
            });
        },
        Qt::QueuedConnection);
}

// ---- fastp reports --------------------------------------------------------------------------------

namespace {

// A whole number of at least 0 within 64 bits (Qt's parser keeps such numbers
// as integers, fractions and out-of-range values as double); no text, no Boolean.
std::optional<qint64> count(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        return std::nullopt;
    const qint64 number = value.toInteger();
    if (number < 0)
        return std::nullopt;
    return number;
}

QString percentage(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return {};
    const double rate = value.toDouble();
    if (!std::isfinite(rate) || rate < 0 || rate > 1)
        return {};
    return QString::asprintf("%.2f%%", rate * 100);
}

QString baseUnits(qint64 bases)
{
    if (bases >= 1'000'000'000)
        return QString::asprintf("%.2f Gb", double(bases) / 1e9);
    if (bases >= 1'000'000)
        return QString::asprintf("%.1f Mb", double(bases) / 1e6);
    if (bases >= 1000)
        return QString::asprintf("%.0f Kb", double(bases) / 1000);
    return QString::number(bases) + QStringLiteral(" b");
}

QJsonObject objectAt(const QJsonObject& object, const QString& name)
{
    return object.value(name).toObject(); // missing or not an object: empty
}

// fastp reports hold per-position curves: a few MB; anything far larger is no report.
constexpr qint64 maximumFastpReportBytes = 64LL * 1024 * 1024;

} // namespace

std::optional<FastpSummary> WorkspaceModel::parseFastpJSON(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumFastpReportBytes);
    if (content.error != 0)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    const QJsonObject summary = objectAt(top, QStringLiteral("summary"));
    const QJsonObject before = objectAt(summary, QStringLiteral("before_filtering"));
    const QJsonObject after = objectAt(summary, QStringLiteral("after_filtering"));
    const QJsonObject filtering = objectAt(top, QStringLiteral("filtering_result"));
    const QJsonObject duplication = objectAt(top, QStringLiteral("duplication"));
    std::optional<QJsonObject> adapters;
    if (top.value(QStringLiteral("adapter_cutting")).isObject())
        adapters = top.value(QStringLiteral("adapter_cutting")).toObject();

    const auto readsBefore = count(before, QStringLiteral("total_reads"));
    const auto basesBefore = count(before, QStringLiteral("total_bases"));
    const auto readsAfter = count(after, QStringLiteral("total_reads"));
    const auto basesAfter = count(after, QStringLiteral("total_bases"));
    const auto passed = count(filtering, QStringLiteral("passed_filter_reads"));
    const auto lowQuality = count(filtering, QStringLiteral("low_quality_reads"));
    const auto tooShort = count(filtering, QStringLiteral("too_short_reads"));
    const auto tooManyN = count(filtering, QStringLiteral("too_many_N_reads"));
    if (!readsBefore || !basesBefore || !readsAfter || !basesAfter || !passed || !lowQuality || !tooShort || !tooManyN)
        return std::nullopt;
    std::optional<qint64> trimmedReads, trimmedBases;
    if (adapters) {
        trimmedReads = count(*adapters, QStringLiteral("adapter_trimmed_reads"));
        trimmedBases = count(*adapters, QStringLiteral("adapter_trimmed_bases"));
        if (!trimmedReads || !trimmedBases)
            return std::nullopt;
    }

    FastpSummary result;
    result.readsBefore = *readsBefore;
    result.readsAfter = *readsAfter;
    result.basesBeforeHuman = baseUnits(*basesBefore);
    result.basesAfterHuman = baseUnits(*basesAfter);
    if (*readsBefore >= 1)
        result.passedPercent = QString::asprintf("%.2f%% passed", double(*passed) / double(*readsBefore) * 100);
    result.q20Before = percentage(before, QStringLiteral("q20_rate"));
    result.q20After = percentage(after, QStringLiteral("q20_rate"));
    result.q30Before = percentage(before, QStringLiteral("q30_rate"));
    result.q30After = percentage(after, QStringLiteral("q30_rate"));
    result.duplicationRate = percentage(duplication, QStringLiteral("rate"));
    if (adapters && (*trimmedReads >= 1 || *trimmedBases >= 1))
        result.adapterLine = QLocale().toString(*trimmedReads) + QStringLiteral(" reads, ") + baseUnits(*trimmedBases)
            + QStringLiteral(" getrimmt");
    result.passed = *passed;
    result.lowQuality = *lowQuality;
    result.tooShort = *tooShort;
    result.tooManyN = *tooManyN;
    return result;
}

// ---- Sizes and tool messages --------------------------------------------------------------------

QString WorkspaceModel::fileSizeMB(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("n/a");
    const qint64 size = status.st_size;
    if (size >= 1073741824)
        return QString::asprintf("%.2f GB", double(size) / 1073741824.0);
    if (size >= 1048576)
        return QString::asprintf("%.0f MB", double(size) / 1048576.0);
    if (size >= 1024)
        return QString::asprintf("%.0f KB", double(size) / 1024.0);
    return QString::number(size) + QStringLiteral(" B");
}

QString WorkspaceModel::workspaceToolLaunchFailureMessage(const QString& tool, const std::exception& error)
{
    return TechnicalToolFailurePresentation::launchFailureMessage(tool, error);
}

QString WorkspaceModel::workspaceToolFailureMessage(const QString& tool, const ProcessRunner::Result& result)
{
    return TechnicalToolFailurePresentation::failureMessage(tool, result);
}

} // namespace veltor
