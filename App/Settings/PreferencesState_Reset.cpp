// Putting a settings category back to its defaults.
#include "App/Settings/PreferencesKeys_p.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Runtime/DefaultsStore.h"

namespace veltor {

using namespace Qt::StringLiterals;

void PreferencesState::reset(AppSettingsCategory category)
{
    switch (category) {
    case AppSettingsCategory::general: resetGeneralPreferences(); break;
    case AppSettingsCategory::runs: resetRunPreferences(); break;
    case AppSettingsCategory::reports: resetReportPreferences(); break;
    case AppSettingsCategory::notifications: resetNotificationPreferences(); break;
    case AppSettingsCategory::storage: resetStoragePreferences(); break;
    case AppSettingsCategory::privacy: resetPrivacyPreferences(); break;
    case AppSettingsCategory::updates: resetUpdatePreferences(); break;
    case AppSettingsCategory::advanced: resetAdvancedPreferences(); break;
    case AppSettingsCategory::about: break;
    }
}

void PreferencesState::resetAllPreferences()
{
    for (const AppSettingsCategory category : allCases<AppSettingsCategory>())
        reset(category);
}

void PreferencesState::resetGeneralPreferences()
{
    setColorSchemePreference(u"system"_s);
    setAppLanguagePreference(u"system"_s);
    setDockIconPreference(u"auto"_s);
    setUseSystemFont(false);
    setShowPipelineStatusBar(false);
}

void PreferencesState::resetRunPreferences()
{
    setResourceProfile(ResourceProfile::automatic);
    setPipelineAligner(u"bwa"_s);
    setPipelineSorter(u"samtools"_s);
    setPipelineMarkdup(u"samtools"_s);
    setBwaMarkSecondary(false);
    setFastqTrimEnabled(true);
    setHaplogrepVersion(u"v3"_s);
    setHaplogrep3Tree(u"phylotree-rcrs@17.2"_s);
    setCompletionBehavior(CompletionBehavior::ask);
    setInterruptedRunScanPolicy(InterruptedRunScanPolicy::ask);
    setInputRestorationPolicy(InputRestorationPolicy::forget);
}

void PreferencesState::resetReportPreferences()
{
    setReportLanguagePreference(u"system"_s);
    setReportInputMode(ReportInputMode::automatic);
    setReportGenerationMode(ReportGenerationMode::manual);
    setPdfPreviewMode(PDFPreviewMode::fitPage);
}

void PreferencesState::resetNotificationPreferences()
{
    setErrorPopupsEnabled(true);
    setAlertSoundEnabled(true);
    setNotificationsEnabled(false);
    setNotificationSuccessEnabled(true);
    setNotificationFailureEnabled(true);
    setNotificationInterventionEnabled(true);
    setNotificationSamplePrivacy(NotificationSamplePrivacy::hideSampleID);
    setNotificationDeliveryPolicy(NotificationDeliveryPolicy::backgroundOnly);
}

void PreferencesState::resetStoragePreferences()
{
    setMinimumFreeStorageGB(20);
    setMaxCacheEnabled(false);
    setMaxCacheSizeGB(20);
    setAutoDeleteIntermediates(false);
    setRunHistoryRetention(RunHistoryRetention::hundred);
    setLogRetention(LogRetentionPeriod::sevenDays);
}

void PreferencesState::resetPrivacyPreferences()
{
    setOnlineMetadataChecksEnabled(true);
    setToolMetadataCheckSchedule(UpdateCheckSchedule::weekly);
    setReferenceMetadataCheckSchedule(UpdateCheckSchedule::weekly);
}

void PreferencesState::resetUpdatePreferences()
{
    setAppUpdateCheckSchedule(UpdateCheckSchedule::daily);
    setUpdateChannel(UpdateChannel::stable);
    setAutomaticUpdateDownloadsEnabled(false);
}

void PreferencesState::resetAdvancedPreferences()
{
    m_defaults->remove(PreferencesKeys::debugEnabled);
}

} // namespace veltor
