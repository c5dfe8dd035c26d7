#include "App/Settings/PreferencesState.h"

#include "App/Settings/AppSettingsTransfer.h"
#include "App/Settings/KXFontSwitch.h"
#include "App/Settings/PreferencesKeys_p.h"
#include "App/Settings/ProcessLanguage.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputRestorationStore.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QStringList>

#include <algorithm>

namespace veltor {

namespace Keys = PreferencesKeys;

PreferencesState::PreferencesState(QObject* parent) : PreferencesState(VeltorRuntime::defaults(), parent)
{}

PreferencesState::PreferencesState(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(&defaults)
{
    loadPreferences();
}

PreferencesState::~PreferencesState() = default;

template <class T> void PreferencesState::assign(T& field, const T& value, void (PreferencesState::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void PreferencesState::setHasLoadedPreferences(bool value)
{
    assign(m_hasLoadedPreferences, value, &PreferencesState::hasLoadedPreferencesChanged);
}

// --- plain fields: assign, then write the key in the field's stored form ---

#define VELTOR_TEXT_SETTER(Setter, member, key)                                                                        \
    void PreferencesState::Setter(const QString& value)                                                                \
    {                                                                                                                  \
        assign(m_##member, value, &PreferencesState::member##Changed);                                                 \
        m_defaults->setValue(Keys::key, m_##member);                                                                   \
    }

#define VELTOR_FLAG_SETTER(Setter, member, key)                                                                        \
    void PreferencesState::Setter(bool value)                                                                          \
    {                                                                                                                  \
        assign(m_##member, value, &PreferencesState::member##Changed);                                                 \
        m_defaults->setValue(Keys::key, m_##member);                                                                   \
    }

#define VELTOR_RAW_SETTER(Setter, Type, member, key)                                                                   \
    void PreferencesState::Setter(Type value)                                                                          \
    {                                                                                                                  \
        assign(m_##member, value, &PreferencesState::member##Changed);                                                 \
        m_defaults->setValue(Keys::key, toRaw(m_##member));                                                            \
    }

VELTOR_TEXT_SETTER(setColorSchemePreference, colorSchemePreference, colorSchemePreference)
VELTOR_TEXT_SETTER(setDockIconPreference, dockIconPreference, dockIconPreference)
VELTOR_FLAG_SETTER(setShowPipelineStatusBar, showPipelineStatusBar, showPipelineStatusBar)
VELTOR_FLAG_SETTER(setAlertSoundEnabled, alertSoundEnabled, alertSoundEnabled)
VELTOR_FLAG_SETTER(setNotificationsEnabled, notificationsEnabled, notificationsEnabled)
VELTOR_FLAG_SETTER(setNotificationSuccessEnabled, notificationSuccessEnabled, notificationSuccessEnabled)
VELTOR_FLAG_SETTER(setNotificationFailureEnabled, notificationFailureEnabled, notificationFailureEnabled)
VELTOR_FLAG_SETTER(setNotificationInterventionEnabled, notificationInterventionEnabled, notificationInterventionEnabled)
VELTOR_RAW_SETTER(setNotificationSamplePrivacy, NotificationSamplePrivacy, notificationSamplePrivacy,
                  notificationSamplePrivacy)
VELTOR_RAW_SETTER(setNotificationDeliveryPolicy, NotificationDeliveryPolicy, notificationDeliveryPolicy,
                  notificationDeliveryPolicy)
VELTOR_RAW_SETTER(setCompletionBehavior, CompletionBehavior, completionBehavior, completionBehavior)
VELTOR_FLAG_SETTER(setAutoDeleteIntermediates, autoDeleteIntermediates, autoDeleteIntermediates)
VELTOR_FLAG_SETTER(setMaxCacheEnabled, maxCacheEnabled, maxCacheEnabled)
VELTOR_FLAG_SETTER(setOnlineMetadataChecksEnabled, onlineMetadataChecksEnabled, onlineMetadataChecksEnabled)
VELTOR_RAW_SETTER(setAppUpdateCheckSchedule, UpdateCheckSchedule, appUpdateCheckSchedule, appUpdateCheckSchedule)
VELTOR_RAW_SETTER(setUpdateChannel, UpdateChannel, updateChannel, updateChannel)
VELTOR_FLAG_SETTER(setAutomaticUpdateDownloadsEnabled, automaticUpdateDownloadsEnabled, automaticUpdateDownloadsEnabled)
VELTOR_RAW_SETTER(setToolMetadataCheckSchedule, UpdateCheckSchedule, toolMetadataCheckSchedule,
                  toolMetadataCheckSchedule)
VELTOR_RAW_SETTER(setReferenceMetadataCheckSchedule, UpdateCheckSchedule, referenceMetadataCheckSchedule,
                  referenceMetadataCheckSchedule)
VELTOR_RAW_SETTER(setReportInputMode, ReportInputMode, reportInputMode, reportInputMode)
VELTOR_RAW_SETTER(setReportGenerationMode, ReportGenerationMode, reportGenerationMode, reportGenerationMode)
VELTOR_RAW_SETTER(setPdfPreviewMode, PDFPreviewMode, pdfPreviewMode, pdfPreviewMode)
VELTOR_RAW_SETTER(setInterruptedRunScanPolicy, InterruptedRunScanPolicy, interruptedRunScanPolicy,
                  interruptedRunScanPolicy)
VELTOR_RAW_SETTER(setResourceProfile, ResourceProfile, resourceProfile, resourceProfile)
VELTOR_TEXT_SETTER(setPipelineAligner, pipelineAligner, pipelineAligner)
VELTOR_TEXT_SETTER(setPipelineSorter, pipelineSorter, pipelineSorter)
VELTOR_TEXT_SETTER(setPipelineMarkdup, pipelineMarkdup, pipelineMarkdup)
VELTOR_FLAG_SETTER(setBwaMarkSecondary, bwaMarkSecondary, bwaMarkSecondary)
VELTOR_FLAG_SETTER(setFastqTrimEnabled, fastqTrimEnabled, fastqTrimEnabled)
VELTOR_TEXT_SETTER(setHaplogrepVersion, haplogrepVersion, haplogrepVersion)
VELTOR_TEXT_SETTER(setHaplogrep3Tree, haplogrep3Tree, haplogrep3Tree)

#undef VELTOR_TEXT_SETTER
#undef VELTOR_FLAG_SETTER
#undef VELTOR_RAW_SETTER

// --- fields with a rule of their own ---

void PreferencesState::setAppLanguagePreference(const QString& value)
{
    assign(m_appLanguagePreference, value, &PreferencesState::appLanguagePreferenceChanged);
    // While loading, the stored text is read, not rewritten: a text this
    // version does not know stays as it was.
    if (m_hasLoadedPreferences)
        m_defaults->setValue(Keys::appLanguagePreference, m_appLanguagePreference);
}

void PreferencesState::setReportLanguagePreference(const QString& value)
{
    assign(m_reportLanguagePreference, value, &PreferencesState::reportLanguagePreferenceChanged);
    if (m_hasLoadedPreferences)
        m_defaults->setValue(Keys::reportLanguagePreference, m_reportLanguagePreference);
}

void PreferencesState::setUseSystemFont(bool value)
{
    assign(m_useSystemFont, value, &PreferencesState::useSystemFontChanged);
    m_defaults->setValue(Keys::useSystemFont, m_useSystemFont);
    kx::KXFontSwitch::useSystemFont.store(m_useSystemFont);
}

void PreferencesState::setErrorPopupsEnabled(bool value)
{
    assign(m_errorPopupsEnabled, value, &PreferencesState::errorPopupsEnabledChanged);
    m_defaults->setValue(Keys::errorPopupsEnabled, m_errorPopupsEnabled);
    // Every switch-off counts, also a repeated one: the error-alert queue drops
    // what waited from before when it sees a new generation.
    if (!m_errorPopupsEnabled)
        ++m_errorPopupGeneration;
}

void PreferencesState::setMaxCacheSizeGB(qint64 value)
{
    // Clamped before it is assigned, so observers never see a value outside
    // 1...999 and the key never holds one.
    assign(m_maxCacheSizeGB, std::clamp<qint64>(value, 1, 999), &PreferencesState::maxCacheSizeGBChanged);
    m_defaults->setValue(Keys::maxCacheSizeGB, m_maxCacheSizeGB);
}

void PreferencesState::setMinimumFreeStorageGB(qint64 value)
{
    // Out of range means "not a choice the user made": the default, not the
    // nearest bound.
    const qint64 accepted = value >= 1 && value <= 1024 ? value : 20;
    assign(m_minimumFreeStorageGB, accepted, &PreferencesState::minimumFreeStorageGBChanged);
    m_defaults->setValue(Keys::minimumFreeStorageGB, m_minimumFreeStorageGB);
}

void PreferencesState::setRunHistoryRetention(RunHistoryRetention value)
{
    assign(m_runHistoryRetention, value, &PreferencesState::runHistoryRetentionChanged);
    m_defaults->setValue(Keys::runHistoryRetention, rawNumber(m_runHistoryRetention));
}

void PreferencesState::setLogRetention(LogRetentionPeriod value)
{
    assign(m_logRetention, value, &PreferencesState::logRetentionChanged);
    m_defaults->setValue(Keys::logRetention, rawNumber(m_logRetention));
}

void PreferencesState::setInputRestorationPolicy(InputRestorationPolicy value)
{
    assign(m_inputRestorationPolicy, value, &PreferencesState::inputRestorationPolicyChanged);
    m_defaults->setValue(Keys::inputRestorationPolicy, toRaw(m_inputRestorationPolicy));
    if (m_inputRestorationPolicy == InputRestorationPolicy::forget)
        InputRestorationStore::clear(*m_defaults);
}

// --- views ---

VeltorLanguagePreference PreferencesState::appLanguage() const
{
    return VeltorLanguagePreference::valueFrom(m_appLanguagePreference);
}

VeltorLanguagePreference PreferencesState::reportLanguage() const
{
    return VeltorLanguagePreference::valueFrom(m_reportLanguagePreference);
}

// --- process language and write-back ---

void PreferencesState::applyAppLanguageToProcessDefaults()
{
    const std::optional<VeltorLanguagePreference::Case> choice =
        fromRaw<VeltorLanguagePreference::Case>(m_appLanguagePreference);
    if (choice && *choice != VeltorLanguagePreference::system) {
        const QString code = VeltorLanguagePreference(*choice).effectiveLanguageCode();
        m_defaults->setValue(ProcessLanguage::languagesKey, QStringList{code});
        m_defaults->setValue(ProcessLanguage::localeKey, code);
    } else {
        m_defaults->remove(ProcessLanguage::languagesKey);
        m_defaults->remove(ProcessLanguage::localeKey);
    }
    m_defaults->sync();
}

void PreferencesState::synchronizeLanguageDefaults()
{
    applyAppLanguageToProcessDefaults();
    ProcessLanguage::applyStored(*m_defaults);
}

void PreferencesState::persistValidatedTypedPreferences()
{
    DefaultsStore& store = *m_defaults;
    store.setValue(Keys::completionBehavior, toRaw(m_completionBehavior));
    store.setValue(Keys::notificationSamplePrivacy, toRaw(m_notificationSamplePrivacy));
    store.setValue(Keys::notificationDeliveryPolicy, toRaw(m_notificationDeliveryPolicy));
    store.setValue(Keys::appUpdateCheckSchedule, toRaw(m_appUpdateCheckSchedule));
    store.setValue(Keys::updateChannel, toRaw(m_updateChannel));
    store.setValue(Keys::automaticUpdateDownloadsEnabled, m_automaticUpdateDownloadsEnabled);
    store.setValue(Keys::toolMetadataCheckSchedule, toRaw(m_toolMetadataCheckSchedule));
    store.setValue(Keys::referenceMetadataCheckSchedule, toRaw(m_referenceMetadataCheckSchedule));
    store.setValue(Keys::runHistoryRetention, rawNumber(m_runHistoryRetention));
    store.setValue(Keys::logRetention, rawNumber(m_logRetention));
    store.setValue(Keys::minimumFreeStorageGB, m_minimumFreeStorageGB);
    store.setValue(Keys::reportInputMode, toRaw(m_reportInputMode));
    store.setValue(Keys::reportGenerationMode, toRaw(m_reportGenerationMode));
    store.setValue(Keys::pdfPreviewMode, toRaw(m_pdfPreviewMode));
    store.setValue(Keys::interruptedRunScanPolicy, toRaw(m_interruptedRunScanPolicy));
    store.setValue(Keys::inputRestorationPolicy, toRaw(m_inputRestorationPolicy));
    store.setValue(Keys::resourceProfile, toRaw(m_resourceProfile));
}

} // namespace veltor

#include "moc_PreferencesState.cpp"
