#pragma once

#include "App/Settings/KXFontSwitch.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace veltor::test {

// A private defaults file inside the run's isolated root, so preference tests
// neither share the runtime's defaults() nor depend on each other. Restores the
// process-wide switches the preferences touch (interface language, default
// locale, the kit's font switch).
class PreferencesFixture : public ::testing::Test {
protected:
    PreferencesFixture()
        : m_savedLanguage(Localization::interfaceLanguage())
        , m_savedLocale(QLocale())
        , m_savedFontSwitch(kx::KXFontSwitch::useSystemFont.load())
    {
        EXPECT_TRUE(dir.isValid());
    }
    ~PreferencesFixture() override
    {
        Localization::setInterfaceLanguage(m_savedLanguage);
        QLocale::setDefault(m_savedLocale);
        kx::KXFontSwitch::useSystemFont.store(m_savedFontSwitch);
    }

    // Writes the values and reopens the store, so they read back as text, as
    // after a restart.
    void seed(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        for (const auto& [key, value] : values)
            store->setValue(key, value);
        reopen();
    }
    void reopen()
    {
        store->sync();
        store = DefaultsStore::openFile(storePath);
    }
    std::unique_ptr<PreferencesState> load() { return std::make_unique<PreferencesState>(*store); }

    QTemporaryDir dir{VeltorRuntime::temporaryDirectory() + QStringLiteral("/preferences-XXXXXX")};
    QString storePath = dir.path() + QStringLiteral("/defaults.conf");
    std::unique_ptr<DefaultsStore> store = DefaultsStore::openFile(storePath);

private:
    Language m_savedLanguage;
    QLocale m_savedLocale;
    bool m_savedFontSwitch;
};

// Gives every preference a value other than its default.
inline void setNonDefaults(PreferencesState& p)
{
    p.setColorSchemePreference(QStringLiteral("dark"));
    p.setAppLanguagePreference(QStringLiteral("en"));
    p.setReportLanguagePreference(QStringLiteral("de"));
    p.setDockIconPreference(QStringLiteral("light"));
    p.setUseSystemFont(true);
    p.setShowPipelineStatusBar(true);
    p.setErrorPopupsEnabled(false);
    p.setAlertSoundEnabled(false);
    p.setNotificationsEnabled(true);
    p.setNotificationSuccessEnabled(false);
    p.setNotificationFailureEnabled(false);
    p.setNotificationInterventionEnabled(false);
    p.setNotificationSamplePrivacy(NotificationSamplePrivacy::includeSampleID);
    p.setNotificationDeliveryPolicy(NotificationDeliveryPolicy::always);
    p.setCompletionBehavior(CompletionBehavior::showInVeltor);
    p.setAutoDeleteIntermediates(true);
    p.setMaxCacheEnabled(true);
    p.setMaxCacheSizeGB(42);
    p.setOnlineMetadataChecksEnabled(false);
    p.setAppUpdateCheckSchedule(UpdateCheckSchedule::monthly);
    p.setUpdateChannel(UpdateChannel::beta);
    p.setAutomaticUpdateDownloadsEnabled(true);
    p.setToolMetadataCheckSchedule(UpdateCheckSchedule::off);
    p.setReferenceMetadataCheckSchedule(UpdateCheckSchedule::daily);
    p.setRunHistoryRetention(RunHistoryRetention::fiveHundred);
    p.setLogRetention(LogRetentionPeriod::ninetyDays);
    p.setMinimumFreeStorageGB(50);
    p.setReportInputMode(ReportInputMode::manual);
    p.setReportGenerationMode(ReportGenerationMode::automaticPDF);
    p.setPdfPreviewMode(PDFPreviewMode::fitWidth);
    p.setInterruptedRunScanPolicy(InterruptedRunScanPolicy::off);
    p.setInputRestorationPolicy(InputRestorationPolicy::restore);
    p.setResourceProfile(ResourceProfile::balanced);
    p.setPipelineAligner(QStringLiteral("minimap2"));
    p.setPipelineSorter(QStringLiteral("other"));
    p.setPipelineMarkdup(QStringLiteral("picard"));
    p.setBwaMarkSecondary(true);
    p.setFastqTrimEnabled(false);
    p.setHaplogrepVersion(QStringLiteral("v2"));
    p.setHaplogrep3Tree(QStringLiteral("phylotree-fu@1.0"));
}

} // namespace veltor::test
