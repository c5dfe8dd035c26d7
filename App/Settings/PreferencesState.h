#pragma once

#include "Models/AppSettingTypes.h"
#include "Services/Runtime/VeltorLanguagePreference.h"
#include "Services/Updates/UpdateChannel.h"
#include "Services/Updates/UpdateCheckSchedule.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace veltor {

class DefaultsStore;
struct AppSettingsTransferSnapshot;

// Every user preference of the application in one observable object.
//
// Each stored preference has one key in the user-defaults store and is written
// to it when assigned (write-through): assigning a field is how a preference is
// changed. An assignment notifies the field's change signal only when the value
// really differs, but always rewrites the key. Some fields carry a rule of
// their own (clamping, the error pop-up counter, the design kit's font switch,
// forgetting the last inputs); see the setters.
//
// Construction loads the stored values (with fallbacks, migration of retired
// keys and a canonical write-back, PreferencesState_Loading.cpp) and sets the
// process language keys. The application model keeps one instance for the life
// of the process; work without the application model constructs a private one,
// which loads the same keys; instances see each other's changes only through
// the store.
//
// Lives on the thread that created it (the GUI thread for the application's
// instance); it has no lock. Never throws except where noted (import).
class PreferencesState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasLoadedPreferences READ hasLoadedPreferences NOTIFY hasLoadedPreferencesChanged)
    Q_PROPERTY(QString colorSchemePreference READ colorSchemePreference WRITE setColorSchemePreference NOTIFY
                   colorSchemePreferenceChanged)
    Q_PROPERTY(QString appLanguagePreference READ appLanguagePreference WRITE setAppLanguagePreference NOTIFY
                   appLanguagePreferenceChanged)
    Q_PROPERTY(QString reportLanguagePreference READ reportLanguagePreference WRITE setReportLanguagePreference NOTIFY
                   reportLanguagePreferenceChanged)
    Q_PROPERTY(
        QString dockIconPreference READ dockIconPreference WRITE setDockIconPreference NOTIFY dockIconPreferenceChanged)
    Q_PROPERTY(bool useSystemFont READ useSystemFont WRITE setUseSystemFont NOTIFY useSystemFontChanged)
    Q_PROPERTY(bool showPipelineStatusBar READ showPipelineStatusBar WRITE setShowPipelineStatusBar NOTIFY
                   showPipelineStatusBarChanged)
    Q_PROPERTY(
        bool errorPopupsEnabled READ errorPopupsEnabled WRITE setErrorPopupsEnabled NOTIFY errorPopupsEnabledChanged)
    Q_PROPERTY(bool alertSoundEnabled READ alertSoundEnabled WRITE setAlertSoundEnabled NOTIFY alertSoundEnabledChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
                   notificationsEnabledChanged)
    Q_PROPERTY(bool notificationSuccessEnabled READ notificationSuccessEnabled WRITE setNotificationSuccessEnabled
                   NOTIFY notificationSuccessEnabledChanged)
    Q_PROPERTY(bool notificationFailureEnabled READ notificationFailureEnabled WRITE setNotificationFailureEnabled
                   NOTIFY notificationFailureEnabledChanged)
    Q_PROPERTY(bool notificationInterventionEnabled READ notificationInterventionEnabled WRITE
                   setNotificationInterventionEnabled NOTIFY notificationInterventionEnabledChanged)
    Q_PROPERTY(bool autoDeleteIntermediates READ autoDeleteIntermediates WRITE setAutoDeleteIntermediates NOTIFY
                   autoDeleteIntermediatesChanged)
    Q_PROPERTY(bool maxCacheEnabled READ maxCacheEnabled WRITE setMaxCacheEnabled NOTIFY maxCacheEnabledChanged)
    Q_PROPERTY(qint64 maxCacheSizeGB READ maxCacheSizeGB WRITE setMaxCacheSizeGB NOTIFY maxCacheSizeGBChanged)
    Q_PROPERTY(bool onlineMetadataChecksEnabled READ onlineMetadataChecksEnabled WRITE setOnlineMetadataChecksEnabled
                   NOTIFY onlineMetadataChecksEnabledChanged)
    Q_PROPERTY(bool automaticUpdateDownloadsEnabled READ automaticUpdateDownloadsEnabled WRITE
                   setAutomaticUpdateDownloadsEnabled NOTIFY automaticUpdateDownloadsEnabledChanged)
    Q_PROPERTY(qint64 minimumFreeStorageGB READ minimumFreeStorageGB WRITE setMinimumFreeStorageGB NOTIFY
                   minimumFreeStorageGBChanged)
    Q_PROPERTY(QString pipelineAligner READ pipelineAligner WRITE setPipelineAligner NOTIFY pipelineAlignerChanged)
    Q_PROPERTY(QString pipelineSorter READ pipelineSorter WRITE setPipelineSorter NOTIFY pipelineSorterChanged)
    Q_PROPERTY(QString pipelineMarkdup READ pipelineMarkdup WRITE setPipelineMarkdup NOTIFY pipelineMarkdupChanged)
    Q_PROPERTY(bool bwaMarkSecondary READ bwaMarkSecondary WRITE setBwaMarkSecondary NOTIFY bwaMarkSecondaryChanged)
    Q_PROPERTY(bool fastqTrimEnabled READ fastqTrimEnabled WRITE setFastqTrimEnabled NOTIFY fastqTrimEnabledChanged)
    Q_PROPERTY(QString haplogrepVersion READ haplogrepVersion WRITE setHaplogrepVersion NOTIFY haplogrepVersionChanged)
    Q_PROPERTY(QString haplogrep3Tree READ haplogrep3Tree WRITE setHaplogrep3Tree NOTIFY haplogrep3TreeChanged)

public:
    // Loads from VeltorRuntime::defaults().
    explicit PreferencesState(QObject* parent = nullptr);
    // Loads from `defaults`, which must outlive the object.
    explicit PreferencesState(DefaultsStore& defaults, QObject* parent = nullptr);
    ~PreferencesState() override;

    DefaultsStore& defaults() const { return *m_defaults; }

    // --- fields (getter, setter; the key and default in the comment) ---

    // True once loading has finished; until then the language keys are not written.
    bool hasLoadedPreferences() const { return m_hasLoadedPreferences; }

    // "colorSchemePreference", "system". The shell knows "light" and "dark"; any
    // other text follows the system. Free text, stored unchanged.
    const QString& colorSchemePreference() const { return m_colorSchemePreference; }
    void setColorSchemePreference(const QString& value);
    // "appLanguagePreference", "system": the raw value of VeltorLanguagePreference.
    // Written only after loading.
    const QString& appLanguagePreference() const { return m_appLanguagePreference; }
    void setAppLanguagePreference(const QString& value);
    // "reportLanguagePreference", "system". Written only after loading.
    const QString& reportLanguagePreference() const { return m_reportLanguagePreference; }
    void setReportLanguagePreference(const QString& value);
    // "dockIconPreference", "auto".
    const QString& dockIconPreference() const { return m_dockIconPreference; }
    void setDockIconPreference(const QString& value);
    // "useSystemFont", false; also sets the design kit's process-wide font switch.
    bool useSystemFont() const { return m_useSystemFont; }
    void setUseSystemFont(bool value);
    // "showPipelineStatusBar", false.
    bool showPipelineStatusBar() const { return m_showPipelineStatusBar; }
    void setShowPipelineStatusBar(bool value);

    // Not stored, not observed: raised by every assignment of false to
    // errorPopupsEnabled, so the error-alert queue notices pop-ups were switched off.
    quint64 errorPopupGeneration() const { return m_errorPopupGeneration; }
    // "errorPopupsEnabled", true.
    bool errorPopupsEnabled() const { return m_errorPopupsEnabled; }
    void setErrorPopupsEnabled(bool value);
    // "alertSoundEnabled", true.
    bool alertSoundEnabled() const { return m_alertSoundEnabled; }
    void setAlertSoundEnabled(bool value);
    // "notificationsEnabled", false: the master switch of system notifications.
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool value);
    // "notificationSuccessEnabled", "notificationFailureEnabled",
    // "notificationInterventionEnabled": all true.
    bool notificationSuccessEnabled() const { return m_notificationSuccessEnabled; }
    void setNotificationSuccessEnabled(bool value);
    bool notificationFailureEnabled() const { return m_notificationFailureEnabled; }
    void setNotificationFailureEnabled(bool value);
    bool notificationInterventionEnabled() const { return m_notificationInterventionEnabled; }
    void setNotificationInterventionEnabled(bool value);
    // "notificationSamplePrivacy", hideSampleID.
    NotificationSamplePrivacy notificationSamplePrivacy() const { return m_notificationSamplePrivacy; }
    void setNotificationSamplePrivacy(NotificationSamplePrivacy value);
    // "notificationDeliveryPolicy", backgroundOnly.
    NotificationDeliveryPolicy notificationDeliveryPolicy() const { return m_notificationDeliveryPolicy; }
    void setNotificationDeliveryPolicy(NotificationDeliveryPolicy value);
    // "completionBehavior", ask.
    CompletionBehavior completionBehavior() const { return m_completionBehavior; }
    void setCompletionBehavior(CompletionBehavior value);
    // "autoDeleteIntermediates", false.
    bool autoDeleteIntermediates() const { return m_autoDeleteIntermediates; }
    void setAutoDeleteIntermediates(bool value);
    // "maxCacheEnabled", false: warn when the working folders outgrow maxCacheSizeGB.
    bool maxCacheEnabled() const { return m_maxCacheEnabled; }
    void setMaxCacheEnabled(bool value);
    // "maxCacheSizeGB", 20; held to 1...999 by clamping.
    qint64 maxCacheSizeGB() const { return m_maxCacheSizeGB; }
    void setMaxCacheSizeGB(qint64 value);
    // "onlineMetadataChecksEnabled", true.
    bool onlineMetadataChecksEnabled() const { return m_onlineMetadataChecksEnabled; }
    void setOnlineMetadataChecksEnabled(bool value);
    // "updateCheckSchedule" (not the field's name), daily.
    UpdateCheckSchedule appUpdateCheckSchedule() const { return m_appUpdateCheckSchedule; }
    void setAppUpdateCheckSchedule(UpdateCheckSchedule value);
    // "updateChannel", stable.
    UpdateChannel updateChannel() const { return m_updateChannel; }
    void setUpdateChannel(UpdateChannel value);
    // "automaticUpdateDownloadsEnabled", false.
    bool automaticUpdateDownloadsEnabled() const { return m_automaticUpdateDownloadsEnabled; }
    void setAutomaticUpdateDownloadsEnabled(bool value);
    // "toolMetadataCheckSchedule", "referenceMetadataCheckSchedule": weekly.
    UpdateCheckSchedule toolMetadataCheckSchedule() const { return m_toolMetadataCheckSchedule; }
    void setToolMetadataCheckSchedule(UpdateCheckSchedule value);
    UpdateCheckSchedule referenceMetadataCheckSchedule() const { return m_referenceMetadataCheckSchedule; }
    void setReferenceMetadataCheckSchedule(UpdateCheckSchedule value);
    // "runHistoryLimit" as the number (25 ... 500), hundred.
    RunHistoryRetention runHistoryRetention() const { return m_runHistoryRetention; }
    void setRunHistoryRetention(RunHistoryRetention value);
    // "logRetentionDays" as the number of days, sevenDays.
    LogRetentionPeriod logRetention() const { return m_logRetention; }
    void setLogRetention(LogRetentionPeriod value);
    // "minimumFreeStorageGB", 20; a value outside 1...1024 becomes 20.
    qint64 minimumFreeStorageGB() const { return m_minimumFreeStorageGB; }
    void setMinimumFreeStorageGB(qint64 value);
    // "reportInputMode", automatic.
    ReportInputMode reportInputMode() const { return m_reportInputMode; }
    void setReportInputMode(ReportInputMode value);
    // "reportGenerationMode", manual.
    ReportGenerationMode reportGenerationMode() const { return m_reportGenerationMode; }
    void setReportGenerationMode(ReportGenerationMode value);
    // "pdfPreviewMode", fitPage.
    PDFPreviewMode pdfPreviewMode() const { return m_pdfPreviewMode; }
    void setPdfPreviewMode(PDFPreviewMode value);
    // "interruptedRunScanPolicy", ask.
    InterruptedRunScanPolicy interruptedRunScanPolicy() const { return m_interruptedRunScanPolicy; }
    void setInterruptedRunScanPolicy(InterruptedRunScanPolicy value);
    // "inputRestorationPolicy", forget. Every assignment of forget also clears
    // the stored last inputs (InputRestorationStore).
    InputRestorationPolicy inputRestorationPolicy() const { return m_inputRestorationPolicy; }
    void setInputRestorationPolicy(InputRestorationPolicy value);
    // "resourceProfile", automatic.
    ResourceProfile resourceProfile() const { return m_resourceProfile; }
    void setResourceProfile(ResourceProfile value);
    // "pipelineAligner", "bwa"; "pipelineSorter", "samtools"; "pipelineMarkdup",
    // "samtools": the FASTQ pipeline's default tools.
    const QString& pipelineAligner() const { return m_pipelineAligner; }
    void setPipelineAligner(const QString& value);
    const QString& pipelineSorter() const { return m_pipelineSorter; }
    void setPipelineSorter(const QString& value);
    const QString& pipelineMarkdup() const { return m_pipelineMarkdup; }
    void setPipelineMarkdup(const QString& value);
    // "bwaMarkSecondary", false: let the aligner mark shorter split hits secondary.
    bool bwaMarkSecondary() const { return m_bwaMarkSecondary; }
    void setBwaMarkSecondary(bool value);
    // "fastqTrimEnabled", true.
    bool fastqTrimEnabled() const { return m_fastqTrimEnabled; }
    void setFastqTrimEnabled(bool value);
    // "haplogrepVersion", "v3"; "haplogrep3Tree", "phylotree-rcrs@17.2".
    const QString& haplogrepVersion() const { return m_haplogrepVersion; }
    void setHaplogrepVersion(const QString& value);
    const QString& haplogrep3Tree() const { return m_haplogrep3Tree; }
    void setHaplogrep3Tree(const QString& value);

    // --- read-only views ---
    VeltorLanguagePreference appLanguage() const;
    VeltorLanguagePreference reportLanguage() const;
    // The entry count of runHistoryRetention (25 ... 500).
    int runHistoryLimit() const { return rawNumber(m_runHistoryRetention); }

    // --- process language ---
    // Writes the process language keys ("AppleLanguages" as a one-element list
    // and "AppleLocale") from appLanguagePreference when it is "de" or "en",
    // removes both otherwise, and syncs the store to disk. The next start-up
    // reads them (ProcessLanguage).
    void applyAppLanguageToProcessDefaults();
    // What the shell calls when it applies a change of the interface language:
    // applyAppLanguageToProcessDefaults(), then the language is put in force in
    // this process for texts looked up from now on (ProcessLanguage::applyStored).
    void synchronizeLanguageDefaults();
    // Writes the canonical stored form of every typed preference (the ends of
    // loading); reads nothing and changes no field.
    void persistValidatedTypedPreferences();

    // --- export and import (PreferencesState_Transfer.cpp) ---
    AppSettingsTransferSnapshot makeTransferSnapshot() const;
    // The settings file of the current values: pretty-printed JSON, keys sorted.
    QByteArray exportedSettingsData() const;
    // Decodes, checks and applies a settings file. Throws AppSettingsTransferError
    // for a file it cannot take (a bad field as InvalidField); then nothing changed.
    void importSettingsData(const QByteArray& data);
    // Applies a decoded snapshot through the setters. Throws
    // AppSettingsTransferError::UnsupportedSchemaVersion for a version other
    // than 1, changing nothing.
    void applyTransferSnapshot(const AppSettingsTransferSnapshot& snapshot);
    // A haplogroup tree name safe to store and pass on: 1 to 128 ASCII letters,
    // digits and "-._@", beginning with "phylotree-".
    static bool isSafeHaplogrepTree(const QString& name);

    // --- reset (PreferencesState_Reset.cpp) ---
    // Puts one category's preferences back to their defaults through the setters;
    // advanced removes the stored "debugEnabled"; about changes nothing.
    void reset(AppSettingsCategory category);
    // reset() for every category in the category order.
    void resetAllPreferences();

signals:
    void hasLoadedPreferencesChanged();
    void colorSchemePreferenceChanged();
    void appLanguagePreferenceChanged();
    void reportLanguagePreferenceChanged();
    void dockIconPreferenceChanged();
    void useSystemFontChanged();
    void showPipelineStatusBarChanged();
    void errorPopupsEnabledChanged();
    void alertSoundEnabledChanged();
    void notificationsEnabledChanged();
    void notificationSuccessEnabledChanged();
    void notificationFailureEnabledChanged();
    void notificationInterventionEnabledChanged();
    void notificationSamplePrivacyChanged();
    void notificationDeliveryPolicyChanged();
    void completionBehaviorChanged();
    void autoDeleteIntermediatesChanged();
    void maxCacheEnabledChanged();
    void maxCacheSizeGBChanged();
    void onlineMetadataChecksEnabledChanged();
    void appUpdateCheckScheduleChanged();
    void updateChannelChanged();
    void automaticUpdateDownloadsEnabledChanged();
    void toolMetadataCheckScheduleChanged();
    void referenceMetadataCheckScheduleChanged();
    void runHistoryRetentionChanged();
    void logRetentionChanged();
    void minimumFreeStorageGBChanged();
    void reportInputModeChanged();
    void reportGenerationModeChanged();
    void pdfPreviewModeChanged();
    void interruptedRunScanPolicyChanged();
    void inputRestorationPolicyChanged();
    void resourceProfileChanged();
    void pipelineAlignerChanged();
    void pipelineSorterChanged();
    void pipelineMarkdupChanged();
    void bwaMarkSecondaryChanged();
    void fastqTrimEnabledChanged();
    void haplogrepVersionChanged();
    void haplogrep3TreeChanged();

private:
    void loadPreferences();
    void setHasLoadedPreferences(bool value);

    // Sets `field` and emits `changed` when the value differs; the caller then
    // writes the key.
    template <class T> void assign(T& field, const T& value, void (PreferencesState::*changed)());

    void resetGeneralPreferences();
    void resetRunPreferences();
    void resetReportPreferences();
    void resetNotificationPreferences();
    void resetStoragePreferences();
    void resetPrivacyPreferences();
    void resetUpdatePreferences();
    void resetAdvancedPreferences();

    DefaultsStore* m_defaults; // Not owned; outlives this object.

    bool m_hasLoadedPreferences = false;
    QString m_colorSchemePreference = QStringLiteral("system");
    QString m_appLanguagePreference = QStringLiteral("system");
    QString m_reportLanguagePreference = QStringLiteral("system");
    QString m_dockIconPreference = QStringLiteral("auto");
    bool m_useSystemFont = false;
    bool m_showPipelineStatusBar = false;
    quint64 m_errorPopupGeneration = 0;
    bool m_errorPopupsEnabled = true;
    bool m_alertSoundEnabled = true;
    bool m_notificationsEnabled = false;
    bool m_notificationSuccessEnabled = true;
    bool m_notificationFailureEnabled = true;
    bool m_notificationInterventionEnabled = true;
    NotificationSamplePrivacy m_notificationSamplePrivacy = NotificationSamplePrivacy::hideSampleID;
    NotificationDeliveryPolicy m_notificationDeliveryPolicy = NotificationDeliveryPolicy::backgroundOnly;
    CompletionBehavior m_completionBehavior = CompletionBehavior::ask;
    bool m_autoDeleteIntermediates = false;
    bool m_maxCacheEnabled = false;
    qint64 m_maxCacheSizeGB = 20;
    bool m_onlineMetadataChecksEnabled = true;
    UpdateCheckSchedule m_appUpdateCheckSchedule = UpdateCheckSchedule::daily;
    UpdateChannel m_updateChannel = UpdateChannel::stable;
    bool m_automaticUpdateDownloadsEnabled = false;
    UpdateCheckSchedule m_toolMetadataCheckSchedule = UpdateCheckSchedule::weekly;
    UpdateCheckSchedule m_referenceMetadataCheckSchedule = UpdateCheckSchedule::weekly;
    RunHistoryRetention m_runHistoryRetention = RunHistoryRetention::hundred;
    LogRetentionPeriod m_logRetention = LogRetentionPeriod::sevenDays;
    qint64 m_minimumFreeStorageGB = 20;
    ReportInputMode m_reportInputMode = ReportInputMode::automatic;
    ReportGenerationMode m_reportGenerationMode = ReportGenerationMode::manual;
    PDFPreviewMode m_pdfPreviewMode = PDFPreviewMode::fitPage;
    InterruptedRunScanPolicy m_interruptedRunScanPolicy = InterruptedRunScanPolicy::ask;
    InputRestorationPolicy m_inputRestorationPolicy = InputRestorationPolicy::forget;
    ResourceProfile m_resourceProfile = ResourceProfile::automatic;
    QString m_pipelineAligner = QStringLiteral("bwa");
    QString m_pipelineSorter = QStringLiteral("samtools");
    QString m_pipelineMarkdup = QStringLiteral("samtools");
    bool m_bwaMarkSecondary = false;
    bool m_fastqTrimEnabled = true;
    QString m_haplogrepVersion = QStringLiteral("v3");
    QString m_haplogrep3Tree = QStringLiteral("phylotree-rcrs@17.2");
};

} // namespace veltor
