// Loading of the preferences from the defaults: typed reads with fixed
// fallbacks, migration and removal of retired keys, the canonical write-back of
// the typed preferences and the process language keys.
#include "App/Settings/PreferencesKeys_p.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Runtime/DefaultsStore.h"

#include <QStringList>

#include <optional>

namespace veltor {

namespace Keys = PreferencesKeys;

namespace {

// The ways a key is read. A missing key gives none for the "present" reads;
// integer() reads a missing key as 0.
class StoredValues {
public:
    explicit StoredValues(const DefaultsStore& defaults) : m_defaults(defaults) {}

    std::optional<QString> text(const QString& key) const
    {
        if (!m_defaults.contains(key))
            return std::nullopt;
        const QVariant value = m_defaults.value(key);
        // A list is no text (QSettings reads "a, b" back as one).
        if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
            return std::nullopt;
        return value.toString();
    }
    std::optional<bool> presentBoolean(const QString& key) const
    {
        return m_defaults.contains(key) ? std::optional<bool>(m_defaults.boolean(key)) : std::nullopt;
    }
    std::optional<qint64> presentInteger(const QString& key) const
    {
        return m_defaults.contains(key) ? std::optional<qint64>(m_defaults.integer(key)) : std::nullopt;
    }
    qint64 integer(const QString& key) const { return m_defaults.integer(key); }

    // The case a stored text names exactly, else `fallback`; `fallback` also for
    // a missing key.
    template <CodableEnum E> E typed(const QString& key, E fallback) const
    {
        const std::optional<QString> stored = text(key);
        return stored ? fromRaw<E>(*stored).value_or(fallback) : fallback;
    }

private:
    const DefaultsStore& m_defaults;
};

// The sorters and duplicate markers no longer offered fall back to samtools.
QString withoutSambamba(const QString& tool)
{
    return tool == u"sambamba" ? QStringLiteral("samtools") : tool;
}

} // namespace

void PreferencesState::loadPreferences()
{
    const StoredValues stored(*m_defaults);

    if (const auto value = stored.text(Keys::colorSchemePreference))
        setColorSchemePreference(*value);
    if (const auto value = stored.text(Keys::appLanguagePreference))
        setAppLanguagePreference(*value);
    if (const auto value = stored.text(Keys::reportLanguagePreference))
        setReportLanguagePreference(*value);
    if (const auto value = stored.text(Keys::dockIconPreference))
        setDockIconPreference(*value);
    if (const auto value = stored.presentBoolean(Keys::useSystemFont))
        setUseSystemFont(*value);
    if (const auto value = stored.presentBoolean(Keys::showPipelineStatusBar))
        setShowPipelineStatusBar(*value);
    if (const auto value = stored.presentBoolean(Keys::errorPopupsEnabled))
        setErrorPopupsEnabled(*value);
    if (const auto value = stored.presentBoolean(Keys::alertSoundEnabled))
        setAlertSoundEnabled(*value);
    if (const auto value = stored.presentBoolean(Keys::notificationsEnabled))
        setNotificationsEnabled(*value);
    if (const auto value = stored.presentBoolean(Keys::notificationSuccessEnabled))
        setNotificationSuccessEnabled(*value);
    if (const auto value = stored.presentBoolean(Keys::notificationFailureEnabled))
        setNotificationFailureEnabled(*value);
    if (const auto value = stored.presentBoolean(Keys::notificationInterventionEnabled))
        setNotificationInterventionEnabled(*value);
    setNotificationSamplePrivacy(
        stored.typed(Keys::notificationSamplePrivacy, NotificationSamplePrivacy::hideSampleID));
    setNotificationDeliveryPolicy(
        stored.typed(Keys::notificationDeliveryPolicy, NotificationDeliveryPolicy::backgroundOnly));

    m_defaults->remove(Keys::debugEnabled);

    // The completion behaviour replaced the switch "autoOpenResults" (true:
    // reveal the output in the file manager).
    if (const auto value = stored.text(Keys::completionBehavior))
        setCompletionBehavior(fromRaw<CompletionBehavior>(*value).value_or(CompletionBehavior::ask));
    else if (const auto autoOpen = stored.presentBoolean(Keys::autoOpenResults))
        setCompletionBehavior(*autoOpen ? CompletionBehavior::revealInFinder : CompletionBehavior::ask);
    m_defaults->remove(Keys::autoOpenResults);

    if (const auto value = stored.presentBoolean(Keys::autoDeleteIntermediates))
        setAutoDeleteIntermediates(*value);
    if (const auto value = stored.presentBoolean(Keys::maxCacheEnabled))
        setMaxCacheEnabled(*value);
    if (const auto value = stored.presentInteger(Keys::maxCacheSizeGB))
        setMaxCacheSizeGB(*value);
    if (const auto value = stored.presentBoolean(Keys::onlineMetadataChecksEnabled))
        setOnlineMetadataChecksEnabled(*value);
    setAppUpdateCheckSchedule(stored.typed(Keys::appUpdateCheckSchedule, UpdateCheckSchedule::daily));
    setUpdateChannel(stored.typed(Keys::updateChannel, UpdateChannel::stable));
    if (const auto value = stored.presentBoolean(Keys::automaticUpdateDownloadsEnabled))
        setAutomaticUpdateDownloadsEnabled(*value);
    setToolMetadataCheckSchedule(stored.typed(Keys::toolMetadataCheckSchedule, UpdateCheckSchedule::weekly));
    setReferenceMetadataCheckSchedule(stored.typed(Keys::referenceMetadataCheckSchedule, UpdateCheckSchedule::weekly));
    setRunHistoryRetention(fromRawNumber<RunHistoryRetention>(stored.integer(Keys::runHistoryRetention))
                               .value_or(RunHistoryRetention::hundred));
    setLogRetention(
        fromRawNumber<LogRetentionPeriod>(stored.integer(Keys::logRetention)).value_or(LogRetentionPeriod::sevenDays));
    if (const auto value = stored.presentInteger(Keys::minimumFreeStorageGB))
        setMinimumFreeStorageGB(*value);
    setReportInputMode(stored.typed(Keys::reportInputMode, ReportInputMode::automatic));
    // A missing generation mode keeps the default without assigning it; the
    // write-back below stores it all the same.
    if (const auto value = stored.text(Keys::reportGenerationMode))
        setReportGenerationMode(fromRaw<ReportGenerationMode>(*value).value_or(ReportGenerationMode::manual));
    setPdfPreviewMode(stored.typed(Keys::pdfPreviewMode, PDFPreviewMode::fitPage));
    setInterruptedRunScanPolicy(stored.typed(Keys::interruptedRunScanPolicy, InterruptedRunScanPolicy::ask));
    // forget (also for a missing or unknown policy) clears the last inputs here,
    // before anything could restore them.
    setInputRestorationPolicy(stored.typed(Keys::inputRestorationPolicy, InputRestorationPolicy::forget));
    setResourceProfile(stored.typed(Keys::resourceProfile, ResourceProfile::automatic));
    if (const auto value = stored.text(Keys::pipelineAligner))
        setPipelineAligner(*value);
    if (const auto value = stored.text(Keys::pipelineSorter))
        setPipelineSorter(withoutSambamba(*value));
    if (const auto value = stored.text(Keys::pipelineMarkdup))
        setPipelineMarkdup(withoutSambamba(*value));
    if (const auto value = stored.presentBoolean(Keys::bwaMarkSecondary))
        setBwaMarkSecondary(*value);
    if (const auto value = stored.presentBoolean(Keys::fastqTrimEnabled))
        setFastqTrimEnabled(*value);
    for (const QString* retired :
         {&Keys::useSambamba, &Keys::variantCaller, &Keys::useScatterGather, &Keys::scatterParallelism})
        m_defaults->remove(*retired);
    if (const auto value = stored.text(Keys::haplogrepVersion))
        setHaplogrepVersion(*value);
    if (const auto value = stored.text(Keys::haplogrep3Tree))
        setHaplogrep3Tree(*value);

    persistValidatedTypedPreferences();
    setHasLoadedPreferences(true);
    applyAppLanguageToProcessDefaults();
}

} // namespace veltor
