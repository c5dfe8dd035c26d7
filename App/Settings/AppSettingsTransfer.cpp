#include "App/Settings/AppSettingsTransfer.h"

#include "App/Settings/PreferencesState.h"
#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {

using namespace Qt::StringLiterals;

// --- snapshot ----------------------------------------------------------------------------

AppSettingsTransferSnapshot AppSettingsTransferSnapshot::fromPreferences(const PreferencesState& p)
{
    AppSettingsTransferSnapshot s;
    s.schemaVersion = currentSchemaVersion;
    s.colorSchemePreference = p.colorSchemePreference();
    s.appLanguage = VeltorLanguagePreference::valueFrom(p.appLanguagePreference());
    s.reportLanguage = VeltorLanguagePreference::valueFrom(p.reportLanguagePreference());
    s.dockIconPreference = p.dockIconPreference();
    s.useSystemFont = p.useSystemFont();
    s.showPipelineStatusBar = p.showPipelineStatusBar();
    s.errorPopupsEnabled = p.errorPopupsEnabled();
    s.alertSoundEnabled = p.alertSoundEnabled();
    s.notificationsEnabled = p.notificationsEnabled();
    s.notificationSuccessEnabled = p.notificationSuccessEnabled();
    s.notificationFailureEnabled = p.notificationFailureEnabled();
    s.notificationInterventionEnabled = p.notificationInterventionEnabled();
    s.notificationSamplePrivacy = p.notificationSamplePrivacy();
    s.notificationDeliveryPolicy = p.notificationDeliveryPolicy();
    s.debugEnabled = std::nullopt;
    s.autoDeleteIntermediates = p.autoDeleteIntermediates();
    s.completionBehavior = p.completionBehavior();
    s.cacheWarningEnabled = p.maxCacheEnabled();
    s.cacheWarningSizeGB = p.maxCacheSizeGB();
    s.onlineMetadataChecksEnabled = p.onlineMetadataChecksEnabled();
    s.appUpdateCheckSchedule = p.appUpdateCheckSchedule();
    s.updateChannel = p.updateChannel();
    s.automaticUpdateDownloadsEnabled = p.automaticUpdateDownloadsEnabled();
    s.toolMetadataCheckSchedule = p.toolMetadataCheckSchedule();
    s.referenceMetadataCheckSchedule = p.referenceMetadataCheckSchedule();
    s.runHistoryRetention = p.runHistoryRetention();
    s.logRetention = p.logRetention();
    s.minimumFreeStorageGB = p.minimumFreeStorageGB();
    s.reportInputMode = p.reportInputMode();
    s.reportGenerationMode = p.reportGenerationMode();
    s.pdfPreviewMode = p.pdfPreviewMode();
    s.interruptedRunScanPolicy = p.interruptedRunScanPolicy();
    s.inputRestorationPolicy = p.inputRestorationPolicy();
    s.resourceProfile = p.resourceProfile();
    s.pipelineAligner = p.pipelineAligner();
    s.pipelineSorter = p.pipelineSorter();
    s.pipelineMarkdup = p.pipelineMarkdup();
    s.bwaMarkSecondary = p.bwaMarkSecondary();
    s.fastqTrimEnabled = p.fastqTrimEnabled();
    s.haplogrepVersion = p.haplogrepVersion();
    s.haplogrep3Tree = p.haplogrep3Tree();
    return s;
}

namespace {

template <class T> void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (!value)
        return;
    if constexpr (CodableEnum<T>)
        object.insert(key, toJsonValue(*value));
    else
        object.insert(key, *value);
}

template <CodableEnum E> E requiredEnum(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonDecodeError(key, u"missing"_s);
    return fromJsonValue<E>(value, key);
}

template <CodableEnum E> std::optional<E> optionalEnum(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return fromJsonValue<E>(value, key);
}

VeltorLanguagePreference requiredLanguage(const QJsonObject& object, const QString& key)
{
    return VeltorLanguagePreference(requiredEnum<VeltorLanguagePreference::Case>(object, key));
}

} // namespace

QJsonObject AppSettingsTransferSnapshot::toJson() const
{
    // QJsonObject keeps its keys sorted, which the file format asks for.
    QJsonObject o;
    o.insert(u"schemaVersion"_s, schemaVersion);
    o.insert(u"colorSchemePreference"_s, colorSchemePreference);
    o.insert(u"appLanguage"_s, appLanguage.id());
    o.insert(u"reportLanguage"_s, reportLanguage.id());
    o.insert(u"dockIconPreference"_s, dockIconPreference);
    o.insert(u"useSystemFont"_s, useSystemFont);
    o.insert(u"showPipelineStatusBar"_s, showPipelineStatusBar);
    putOptional(o, u"errorPopupsEnabled"_s, errorPopupsEnabled);
    o.insert(u"alertSoundEnabled"_s, alertSoundEnabled);
    o.insert(u"notificationsEnabled"_s, notificationsEnabled);
    o.insert(u"notificationSuccessEnabled"_s, notificationSuccessEnabled);
    o.insert(u"notificationFailureEnabled"_s, notificationFailureEnabled);
    o.insert(u"notificationInterventionEnabled"_s, notificationInterventionEnabled);
    o.insert(u"notificationSamplePrivacy"_s, toJsonValue(notificationSamplePrivacy));
    o.insert(u"notificationDeliveryPolicy"_s, toJsonValue(notificationDeliveryPolicy));
    putOptional(o, u"debugEnabled"_s, debugEnabled);
    putOptional(o, u"autoDeleteIntermediates"_s, autoDeleteIntermediates);
    o.insert(u"completionBehavior"_s, toJsonValue(completionBehavior));
    o.insert(u"cacheWarningEnabled"_s, cacheWarningEnabled);
    o.insert(u"cacheWarningSizeGB"_s, cacheWarningSizeGB);
    o.insert(u"onlineMetadataChecksEnabled"_s, onlineMetadataChecksEnabled);
    o.insert(u"appUpdateCheckSchedule"_s, toJsonValue(appUpdateCheckSchedule));
    putOptional(o, u"updateChannel"_s, updateChannel);
    putOptional(o, u"automaticUpdateDownloadsEnabled"_s, automaticUpdateDownloadsEnabled);
    o.insert(u"toolMetadataCheckSchedule"_s, toJsonValue(toolMetadataCheckSchedule));
    o.insert(u"referenceMetadataCheckSchedule"_s, toJsonValue(referenceMetadataCheckSchedule));
    o.insert(u"runHistoryRetention"_s, toJsonValue(runHistoryRetention));
    o.insert(u"logRetention"_s, toJsonValue(logRetention));
    o.insert(u"minimumFreeStorageGB"_s, minimumFreeStorageGB);
    o.insert(u"reportInputMode"_s, toJsonValue(reportInputMode));
    o.insert(u"reportGenerationMode"_s, toJsonValue(reportGenerationMode));
    o.insert(u"pdfPreviewMode"_s, toJsonValue(pdfPreviewMode));
    o.insert(u"interruptedRunScanPolicy"_s, toJsonValue(interruptedRunScanPolicy));
    o.insert(u"inputRestorationPolicy"_s, toJsonValue(inputRestorationPolicy));
    o.insert(u"resourceProfile"_s, toJsonValue(resourceProfile));
    putOptional(o, u"pipelineAligner"_s, pipelineAligner);
    putOptional(o, u"pipelineSorter"_s, pipelineSorter);
    putOptional(o, u"pipelineMarkdup"_s, pipelineMarkdup);
    putOptional(o, u"bwaMarkSecondary"_s, bwaMarkSecondary);
    putOptional(o, u"fastqTrimEnabled"_s, fastqTrimEnabled);
    putOptional(o, u"haplogrepVersion"_s, haplogrepVersion);
    putOptional(o, u"haplogrep3Tree"_s, haplogrep3Tree);
    return o;
}

AppSettingsTransferSnapshot AppSettingsTransferSnapshot::fromJson(const QJsonObject& o)
{
    AppSettingsTransferSnapshot s;
    s.schemaVersion = json::integer(o, u"schemaVersion"_s);
    s.colorSchemePreference = json::string(o, u"colorSchemePreference"_s);
    s.appLanguage = requiredLanguage(o, u"appLanguage"_s);
    s.reportLanguage = requiredLanguage(o, u"reportLanguage"_s);
    s.dockIconPreference = json::string(o, u"dockIconPreference"_s);
    s.useSystemFont = json::boolean(o, u"useSystemFont"_s);
    s.showPipelineStatusBar = json::boolean(o, u"showPipelineStatusBar"_s);
    s.errorPopupsEnabled = json::optionalBoolean(o, u"errorPopupsEnabled"_s);
    s.alertSoundEnabled = json::boolean(o, u"alertSoundEnabled"_s);
    s.notificationsEnabled = json::boolean(o, u"notificationsEnabled"_s);
    s.notificationSuccessEnabled = json::boolean(o, u"notificationSuccessEnabled"_s);
    s.notificationFailureEnabled = json::boolean(o, u"notificationFailureEnabled"_s);
    s.notificationInterventionEnabled = json::boolean(o, u"notificationInterventionEnabled"_s);
    s.notificationSamplePrivacy = requiredEnum<NotificationSamplePrivacy>(o, u"notificationSamplePrivacy"_s);
    s.notificationDeliveryPolicy = requiredEnum<NotificationDeliveryPolicy>(o, u"notificationDeliveryPolicy"_s);
    s.debugEnabled = json::optionalBoolean(o, u"debugEnabled"_s);
    s.autoDeleteIntermediates = json::optionalBoolean(o, u"autoDeleteIntermediates"_s);
    s.completionBehavior = requiredEnum<CompletionBehavior>(o, u"completionBehavior"_s);
    s.cacheWarningEnabled = json::boolean(o, u"cacheWarningEnabled"_s);
    s.cacheWarningSizeGB = json::integer(o, u"cacheWarningSizeGB"_s);
    s.onlineMetadataChecksEnabled = json::boolean(o, u"onlineMetadataChecksEnabled"_s);
    s.appUpdateCheckSchedule = requiredEnum<UpdateCheckSchedule>(o, u"appUpdateCheckSchedule"_s);
    s.updateChannel = optionalEnum<UpdateChannel>(o, u"updateChannel"_s);
    s.automaticUpdateDownloadsEnabled = json::optionalBoolean(o, u"automaticUpdateDownloadsEnabled"_s);
    s.toolMetadataCheckSchedule = requiredEnum<UpdateCheckSchedule>(o, u"toolMetadataCheckSchedule"_s);
    s.referenceMetadataCheckSchedule = requiredEnum<UpdateCheckSchedule>(o, u"referenceMetadataCheckSchedule"_s);
    s.runHistoryRetention = requiredEnum<RunHistoryRetention>(o, u"runHistoryRetention"_s);
    s.logRetention = requiredEnum<LogRetentionPeriod>(o, u"logRetention"_s);
    s.minimumFreeStorageGB = json::integer(o, u"minimumFreeStorageGB"_s);
    s.reportInputMode = requiredEnum<ReportInputMode>(o, u"reportInputMode"_s);
    s.reportGenerationMode = requiredEnum<ReportGenerationMode>(o, u"reportGenerationMode"_s);
    s.pdfPreviewMode = requiredEnum<PDFPreviewMode>(o, u"pdfPreviewMode"_s);
    s.interruptedRunScanPolicy = requiredEnum<InterruptedRunScanPolicy>(o, u"interruptedRunScanPolicy"_s);
    s.inputRestorationPolicy = requiredEnum<InputRestorationPolicy>(o, u"inputRestorationPolicy"_s);
    s.resourceProfile = requiredEnum<ResourceProfile>(o, u"resourceProfile"_s);
    s.pipelineAligner = json::optionalString(o, u"pipelineAligner"_s);
    s.pipelineSorter = json::optionalString(o, u"pipelineSorter"_s);
    s.pipelineMarkdup = json::optionalString(o, u"pipelineMarkdup"_s);
    s.bwaMarkSecondary = json::optionalBoolean(o, u"bwaMarkSecondary"_s);
    s.fastqTrimEnabled = json::optionalBoolean(o, u"fastqTrimEnabled"_s);
    s.haplogrepVersion = json::optionalString(o, u"haplogrepVersion"_s);
    s.haplogrep3Tree = json::optionalString(o, u"haplogrep3Tree"_s);
    return s;
}

// --- errors ------------------------------------------------------------------------------

QJsonObject AppSettingsTransferError::UnsupportedSchemaVersion::toJson() const
{
    return {{u"version"_s, version}};
}

AppSettingsTransferError::UnsupportedSchemaVersion
AppSettingsTransferError::UnsupportedSchemaVersion::fromJson(const QJsonObject& object)
{
    return {json::integer(object, u"version"_s)};
}

QJsonObject AppSettingsTransferError::InvalidJSON::toJson() const
{
    return {{u"reason"_s, reason}};
}

AppSettingsTransferError::InvalidJSON AppSettingsTransferError::InvalidJSON::fromJson(const QJsonObject& object)
{
    return {json::string(object, u"reason"_s)};
}

QJsonObject AppSettingsTransferError::InvalidField::toJson() const
{
    return {{u"key"_s, key}, {u"reason"_s, reason}};
}

AppSettingsTransferError::InvalidField AppSettingsTransferError::InvalidField::fromJson(const QJsonObject& object)
{
    return {json::string(object, u"key"_s), json::string(object, u"reason"_s)};
}

QString AppSettingsTransferError::errorDescription() const
{
    return std::visit(
        [](const auto& c) -> QString {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, UnsupportedSchemaVersion>)
                return l10n("settings.import.unsupportedSchemaVersionFormat", c.version,
                            AppSettingsTransferSnapshot::currentSchemaVersion);
            else if constexpr (std::is_same_v<Case, InvalidJSON>)
                return l10n("settings.import.invalidJSONFormat", c.reason);
            else
                return l10n("settings.import.invalidFieldFormat", c.key, c.reason);
        },
        m_value);
}

QString AppSettingsFileTransferError::errorDescription() const
{
    return l10n("settings.import.invalidFile");
}

// --- file access -------------------------------------------------------------------------

namespace AppSettingsFileTransfer {

QString defaultFileName()
{
    return l10n("settings.export.filename");
}

void write(const QByteArray& data, const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || data.size() > maximumFileBytes)
        throw AppSettingsFileTransferError();
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode))
            throw AppSettingsFileTransferError();
    } else if (errno != ENOENT) {
        throw PosixError(errno, path);
    }
    VeltorRuntime::writeAtomically(data, path);
}

QByteArray read(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw AppSettingsFileTransferError();
    const QByteArray native = QFile::encodeName(path);
    // A link is refused as such before the isolation check, which would take
    // any link for a way out of a test's root.
    struct stat linkStatus {};
    if (::lstat(native.constData(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode))
        throw AppSettingsFileTransferError();
    VeltorRuntime::requireContained(path);
    // Non-blocking and checked on the open descriptor: a FIFO or device chosen
    // by mistake is refused at once instead of hanging the import.
    FileQueries::FileContent content =
        FileQueries::readWholeFile(path, maximumFileBytes, FileQueries::LinkPolicy::refuse);
    switch (content.error) {
    case 0: return std::move(content.bytes);
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EINVAL:
    case ENXIO:
    case EFBIG: throw AppSettingsFileTransferError();
    default: throw PosixError(content.error, path);
    }
}

} // namespace AppSettingsFileTransfer

} // namespace veltor
