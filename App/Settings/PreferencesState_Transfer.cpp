// Export and import of the preferences as a settings file.
#include "App/Settings/AppSettingsTransfer.h"
#include "App/Settings/PreferencesState.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace veltor {

using namespace Qt::StringLiterals;

namespace {

// `value` when `allowed` holds it, else `fallback`.
QString allowed(const QString& value, const QSet<QString>& allowed, const QString& fallback)
{
    return allowed.contains(value) ? value : fallback;
}

} // namespace

AppSettingsTransferSnapshot PreferencesState::makeTransferSnapshot() const
{
    return AppSettingsTransferSnapshot::fromPreferences(*this);
}

QByteArray PreferencesState::exportedSettingsData() const
{
    return QJsonDocument(makeTransferSnapshot().toJson()).toJson(QJsonDocument::Indented);
}

void PreferencesState::importSettingsData(const QByteArray& data)
{
    // Everything is decoded and checked before the first preference changes, so
    // a file that fails leaves every preference as it was.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw AppSettingsTransferError(AppSettingsTransferError::InvalidJSON{parseError.errorString()});
    if (!document.isObject())
        throw AppSettingsTransferError(AppSettingsTransferError::InvalidJSON{u"not a JSON object"_s});
    const QJsonObject object = document.object();

    // The file is one the user chose, not stored data of ours: a bad field says
    // that this file is no settings export.
    AppSettingsTransferSnapshot snapshot;
    try {
        // The version first: a newer file is refused as such, whatever else it holds.
        const qint64 version = json::integer(object, u"schemaVersion"_s);
        if (version != AppSettingsTransferSnapshot::currentSchemaVersion)
            throw AppSettingsTransferError(AppSettingsTransferError::UnsupportedSchemaVersion{version});
        snapshot = AppSettingsTransferSnapshot::fromJson(object);
    } catch (const JsonDecodeError& error) {
        throw AppSettingsTransferError(AppSettingsTransferError::InvalidField{error.key(), error.reason()});
    }
    applyTransferSnapshot(snapshot);
}

void PreferencesState::applyTransferSnapshot(const AppSettingsTransferSnapshot& s)
{
    if (s.schemaVersion != AppSettingsTransferSnapshot::currentSchemaVersion)
        throw AppSettingsTransferError(AppSettingsTransferError::UnsupportedSchemaVersion{s.schemaVersion});

    setColorSchemePreference(allowed(s.colorSchemePreference, {u"system"_s, u"light"_s, u"dark"_s}, u"system"_s));
    setAppLanguagePreference(s.appLanguage.id());
    setReportLanguagePreference(s.reportLanguage.id());
    setDockIconPreference(allowed(s.dockIconPreference, {u"auto"_s, u"light"_s, u"dark"_s}, u"auto"_s));
    setUseSystemFont(s.useSystemFont);
    setShowPipelineStatusBar(s.showPipelineStatusBar);
    setErrorPopupsEnabled(s.errorPopupsEnabled.value_or(true));
    setAlertSoundEnabled(s.alertSoundEnabled);
    setNotificationsEnabled(s.notificationsEnabled);
    setNotificationSuccessEnabled(s.notificationSuccessEnabled);
    setNotificationFailureEnabled(s.notificationFailureEnabled);
    setNotificationInterventionEnabled(s.notificationInterventionEnabled);
    setNotificationSamplePrivacy(s.notificationSamplePrivacy);
    setNotificationDeliveryPolicy(s.notificationDeliveryPolicy);
    // debugEnabled is not taken from files.
    if (s.autoDeleteIntermediates)
        setAutoDeleteIntermediates(*s.autoDeleteIntermediates);
    setCompletionBehavior(s.completionBehavior);
    setMaxCacheEnabled(s.cacheWarningEnabled);
    setMaxCacheSizeGB(std::clamp<qint64>(s.cacheWarningSizeGB, 5, 100));
    setOnlineMetadataChecksEnabled(s.onlineMetadataChecksEnabled);
    setAppUpdateCheckSchedule(s.appUpdateCheckSchedule);
    if (s.updateChannel)
        setUpdateChannel(*s.updateChannel);
    setAutomaticUpdateDownloadsEnabled(s.automaticUpdateDownloadsEnabled.value_or(false));
    setToolMetadataCheckSchedule(s.toolMetadataCheckSchedule);
    setReferenceMetadataCheckSchedule(s.referenceMetadataCheckSchedule);
    setRunHistoryRetention(s.runHistoryRetention);
    setLogRetention(s.logRetention);
    setMinimumFreeStorageGB(s.minimumFreeStorageGB);
    setReportInputMode(s.reportInputMode);
    setReportGenerationMode(s.reportGenerationMode);
    setPdfPreviewMode(s.pdfPreviewMode);
    setInterruptedRunScanPolicy(s.interruptedRunScanPolicy);
    setInputRestorationPolicy(s.inputRestorationPolicy);
    setResourceProfile(s.resourceProfile);
    // Tool choices outside what this version offers keep the current choice.
    if (s.pipelineAligner)
        setPipelineAligner(allowed(*s.pipelineAligner, {u"bwa"_s, u"minimap2"_s}, pipelineAligner()));
    if (s.pipelineSorter)
        setPipelineSorter(allowed(*s.pipelineSorter, {u"samtools"_s}, pipelineSorter()));
    if (s.pipelineMarkdup)
        setPipelineMarkdup(allowed(*s.pipelineMarkdup, {u"samtools"_s, u"picard"_s}, pipelineMarkdup()));
    if (s.bwaMarkSecondary)
        setBwaMarkSecondary(*s.bwaMarkSecondary);
    if (s.fastqTrimEnabled)
        setFastqTrimEnabled(*s.fastqTrimEnabled);
    if (s.haplogrepVersion)
        setHaplogrepVersion(allowed(*s.haplogrepVersion, {u"v2"_s, u"v3"_s}, haplogrepVersion()));
    // The tree name reaches the haplogroup tool's command line: only plain names.
    if (s.haplogrep3Tree && isSafeHaplogrepTree(*s.haplogrep3Tree))
        setHaplogrep3Tree(*s.haplogrep3Tree);
}

bool PreferencesState::isSafeHaplogrepTree(const QString& name)
{
    if (name.isEmpty() || name.size() > 128 || !name.startsWith(u"phylotree-"))
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'.' || u == u'_' || u == u'@';
    });
}

} // namespace veltor
