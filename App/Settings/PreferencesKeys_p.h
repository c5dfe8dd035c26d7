#pragma once

// The user-defaults keys of the preferences, shared by PreferencesState's
// setters, its loading and its reset. One key per preference, named like the
// field, except "updateCheckSchedule", "runHistoryLimit" and "logRetentionDays".

#include <QString>

namespace veltor::PreferencesKeys {

inline const QString colorSchemePreference = QStringLiteral("colorSchemePreference");
inline const QString appLanguagePreference = QStringLiteral("appLanguagePreference");
inline const QString reportLanguagePreference = QStringLiteral("reportLanguagePreference");
inline const QString dockIconPreference = QStringLiteral("dockIconPreference");
inline const QString useSystemFont = QStringLiteral("useSystemFont");
inline const QString showPipelineStatusBar = QStringLiteral("showPipelineStatusBar");
inline const QString errorPopupsEnabled = QStringLiteral("errorPopupsEnabled");
inline const QString alertSoundEnabled = QStringLiteral("alertSoundEnabled");
inline const QString notificationsEnabled = QStringLiteral("notificationsEnabled");
inline const QString notificationSuccessEnabled = QStringLiteral("notificationSuccessEnabled");
inline const QString notificationFailureEnabled = QStringLiteral("notificationFailureEnabled");
inline const QString notificationInterventionEnabled = QStringLiteral("notificationInterventionEnabled");
inline const QString notificationSamplePrivacy = QStringLiteral("notificationSamplePrivacy");
inline const QString notificationDeliveryPolicy = QStringLiteral("notificationDeliveryPolicy");
inline const QString completionBehavior = QStringLiteral("completionBehavior");
inline const QString autoDeleteIntermediates = QStringLiteral("autoDeleteIntermediates");
inline const QString maxCacheEnabled = QStringLiteral("maxCacheEnabled");
inline const QString maxCacheSizeGB = QStringLiteral("maxCacheSizeGB");
inline const QString onlineMetadataChecksEnabled = QStringLiteral("onlineMetadataChecksEnabled");
inline const QString appUpdateCheckSchedule = QStringLiteral("updateCheckSchedule");
inline const QString updateChannel = QStringLiteral("updateChannel");
inline const QString automaticUpdateDownloadsEnabled = QStringLiteral("automaticUpdateDownloadsEnabled");
inline const QString toolMetadataCheckSchedule = QStringLiteral("toolMetadataCheckSchedule");
inline const QString referenceMetadataCheckSchedule = QStringLiteral("referenceMetadataCheckSchedule");
inline const QString runHistoryRetention = QStringLiteral("runHistoryLimit");
inline const QString logRetention = QStringLiteral("logRetentionDays");
inline const QString minimumFreeStorageGB = QStringLiteral("minimumFreeStorageGB");
inline const QString reportInputMode = QStringLiteral("reportInputMode");
inline const QString reportGenerationMode = QStringLiteral("reportGenerationMode");
inline const QString pdfPreviewMode = QStringLiteral("pdfPreviewMode");
inline const QString interruptedRunScanPolicy = QStringLiteral("interruptedRunScanPolicy");
inline const QString inputRestorationPolicy = QStringLiteral("inputRestorationPolicy");
inline const QString resourceProfile = QStringLiteral("resourceProfile");
inline const QString pipelineAligner = QStringLiteral("pipelineAligner");
inline const QString pipelineSorter = QStringLiteral("pipelineSorter");
inline const QString pipelineMarkdup = QStringLiteral("pipelineMarkdup");
inline const QString bwaMarkSecondary = QStringLiteral("bwaMarkSecondary");
inline const QString fastqTrimEnabled = QStringLiteral("fastqTrimEnabled");
inline const QString haplogrepVersion = QStringLiteral("haplogrepVersion");
inline const QString haplogrep3Tree = QStringLiteral("haplogrep3Tree");

// Retired keys, removed by every load.
inline const QString debugEnabled = QStringLiteral("debugEnabled");
inline const QString autoOpenResults = QStringLiteral("autoOpenResults");
inline const QString useSambamba = QStringLiteral("useSambamba");
inline const QString variantCaller = QStringLiteral("variantCaller");
inline const QString useScatterGather = QStringLiteral("useScatterGather");
inline const QString scatterParallelism = QStringLiteral("scatterParallelism");

} // namespace veltor::PreferencesKeys
