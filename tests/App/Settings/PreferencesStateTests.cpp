#include "App/Settings/PreferencesState.h"

#include "PreferencesTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;
using Preferences = test::PreferencesFixture;

TEST_F(Preferences, FreshStoreGivesDefaultsAndWritesTheTypedKeys)
{
    const auto p = load();
    EXPECT_TRUE(p->hasLoadedPreferences());
    EXPECT_EQ(p->colorSchemePreference(), u"system");
    EXPECT_EQ(p->appLanguagePreference(), u"system");
    EXPECT_EQ(p->reportLanguagePreference(), u"system");
    EXPECT_EQ(p->dockIconPreference(), u"auto");
    EXPECT_FALSE(p->useSystemFont());
    EXPECT_FALSE(p->showPipelineStatusBar());
    EXPECT_EQ(p->errorPopupGeneration(), 0u);
    EXPECT_TRUE(p->errorPopupsEnabled());
    EXPECT_TRUE(p->alertSoundEnabled());
    EXPECT_FALSE(p->notificationsEnabled());
    EXPECT_TRUE(p->notificationSuccessEnabled() && p->notificationFailureEnabled()
                && p->notificationInterventionEnabled());
    EXPECT_EQ(p->notificationSamplePrivacy(), NotificationSamplePrivacy::hideSampleID);
    EXPECT_EQ(p->notificationDeliveryPolicy(), NotificationDeliveryPolicy::backgroundOnly);
    EXPECT_EQ(p->completionBehavior(), CompletionBehavior::ask);
    EXPECT_FALSE(p->autoDeleteIntermediates());
    EXPECT_FALSE(p->maxCacheEnabled());
    EXPECT_EQ(p->maxCacheSizeGB(), 20);
    EXPECT_TRUE(p->onlineMetadataChecksEnabled());
    EXPECT_EQ(p->appUpdateCheckSchedule(), UpdateCheckSchedule::daily);
    EXPECT_EQ(p->updateChannel(), UpdateChannel::stable);
    EXPECT_FALSE(p->automaticUpdateDownloadsEnabled());
    EXPECT_EQ(p->toolMetadataCheckSchedule(), UpdateCheckSchedule::weekly);
    EXPECT_EQ(p->referenceMetadataCheckSchedule(), UpdateCheckSchedule::weekly);
    EXPECT_EQ(p->runHistoryRetention(), RunHistoryRetention::hundred);
    EXPECT_EQ(p->runHistoryLimit(), 100);
    EXPECT_EQ(p->logRetention(), LogRetentionPeriod::sevenDays);
    EXPECT_EQ(p->minimumFreeStorageGB(), 20);
    EXPECT_EQ(p->reportInputMode(), ReportInputMode::automatic);
    EXPECT_EQ(p->reportGenerationMode(), ReportGenerationMode::manual);
    EXPECT_EQ(p->pdfPreviewMode(), PDFPreviewMode::fitPage);
    EXPECT_EQ(p->interruptedRunScanPolicy(), InterruptedRunScanPolicy::ask);
    EXPECT_EQ(p->inputRestorationPolicy(), InputRestorationPolicy::forget);
    EXPECT_EQ(p->resourceProfile(), ResourceProfile::automatic);
    EXPECT_EQ(p->pipelineAligner(), u"bwa");
    EXPECT_EQ(p->pipelineSorter(), u"samtools");
    EXPECT_EQ(p->pipelineMarkdup(), u"samtools");
    EXPECT_FALSE(p->bwaMarkSecondary());
    EXPECT_TRUE(p->fastqTrimEnabled());
    EXPECT_EQ(p->haplogrepVersion(), u"v3");
    EXPECT_EQ(p->haplogrep3Tree(), u"phylotree-rcrs@17.2");

    // Read back from the file, as the next launch and the policies see them.
    reopen();
    const std::pair<const char*, const char*> typedKeys[] = {
        {"completionBehavior", "ask"},
        {"notificationSamplePrivacy", "hideSampleID"},
        {"notificationDeliveryPolicy", "backgroundOnly"},
        {"updateCheckSchedule", "daily"},
        {"updateChannel", "stable"},
        {"toolMetadataCheckSchedule", "weekly"},
        {"referenceMetadataCheckSchedule", "weekly"},
        {"reportInputMode", "automatic"},
        {"reportGenerationMode", "manual"},
        {"pdfPreviewMode", "fitPage"},
        {"interruptedRunScanPolicy", "ask"},
        {"inputRestorationPolicy", "forget"},
        {"resourceProfile", "automatic"},
    };
    for (const auto& [key, value] : typedKeys)
        EXPECT_EQ(store->value(QString::fromLatin1(key)).toString(), QString::fromLatin1(value)) << key;
    EXPECT_EQ(store->integer(u"runHistoryLimit"_s), 100);
    EXPECT_EQ(store->integer(u"logRetentionDays"_s), 7);
    EXPECT_EQ(store->integer(u"minimumFreeStorageGB"_s), 20);
    EXPECT_TRUE(store->contains(u"automaticUpdateDownloadsEnabled"_s));
    EXPECT_FALSE(store->boolean(u"automaticUpdateDownloadsEnabled"_s));
    for (const char* absent : {"restorableInputBookmarks.v1", "snpSearchFile", "AppleLanguages", "AppleLocale"})
        EXPECT_FALSE(store->contains(QString::fromLatin1(absent))) << absent;
}

TEST_F(Preferences, AssignmentNotifiesOnlyOnChangeButAlwaysWritesTheKey)
{
    const auto p = load();
    QSignalSpy scheme(p.get(), &PreferencesState::colorSchemePreferenceChanged);
    QSignalSpy profile(p.get(), &PreferencesState::resourceProfileChanged);

    store->remove(u"colorSchemePreference"_s);
    p->setColorSchemePreference(u"system"_s);
    EXPECT_EQ(scheme.count(), 0);
    EXPECT_EQ(store->value(u"colorSchemePreference"_s).toString(), u"system");

    p->setColorSchemePreference(u"dark"_s);
    p->setResourceProfile(ResourceProfile::maximum);
    p->setResourceProfile(ResourceProfile::maximum);
    EXPECT_EQ(scheme.count(), 1);
    EXPECT_EQ(profile.count(), 1);

    reopen();
    const auto again = load();
    EXPECT_EQ(again->colorSchemePreference(), u"dark");
    EXPECT_EQ(again->resourceProfile(), ResourceProfile::maximum);
}

TEST_F(Preferences, SizesAreHeldToTheirRanges)
{
    const auto p = load();
    const std::pair<qint64, qint64> cache[] = {{0, 1},     {-3, 1}, {5000, 999}, {1000, 999},
                                               {500, 500}, {1, 1},  {999, 999}};
    for (const auto& [assigned, kept] : cache) {
        p->setMaxCacheSizeGB(assigned);
        EXPECT_EQ(p->maxCacheSizeGB(), kept) << assigned;
        EXPECT_EQ(store->integer(u"maxCacheSizeGB"_s), kept) << assigned;
    }
    // The free-storage reserve goes back to its default, not to the nearest bound.
    const std::pair<qint64, qint64> reserve[] = {{0, 20}, {-3, 20}, {2000, 20}, {1025, 20}, {1024, 1024}, {1, 1}};
    for (const auto& [assigned, kept] : reserve) {
        p->setMinimumFreeStorageGB(assigned);
        EXPECT_EQ(p->minimumFreeStorageGB(), kept) << assigned;
        EXPECT_EQ(store->integer(u"minimumFreeStorageGB"_s), kept) << assigned;
    }
}

TEST_F(Preferences, ObserversNeverSeeAnOutOfRangeCacheSize)
{
    const auto p = load();
    p->setMaxCacheSizeGB(1);
    QList<qint64> seen;
    QObject::connect(p.get(), &PreferencesState::maxCacheSizeGBChanged, [&] { seen.append(p->maxCacheSizeGB()); });
    p->setMaxCacheSizeGB(0);
    p->setMaxCacheSizeGB(5000);
    EXPECT_EQ(seen, (QList<qint64>{999}));
}

TEST_F(Preferences, EverySwitchOffOfErrorPopupsRaisesTheGeneration)
{
    const auto p = load();
    p->setErrorPopupsEnabled(false);
    p->setErrorPopupsEnabled(false);
    EXPECT_EQ(p->errorPopupGeneration(), 2u);
    p->setErrorPopupsEnabled(true);
    EXPECT_EQ(p->errorPopupGeneration(), 2u);
}

TEST_F(Preferences, RetentionsAreStoredAsNumbers)
{
    const auto p = load();
    p->setRunHistoryRetention(RunHistoryRetention::fiveHundred);
    p->setLogRetention(LogRetentionPeriod::ninetyDays);
    EXPECT_EQ(p->runHistoryLimit(), 500);
    reopen();
    EXPECT_EQ(store->integer(u"runHistoryLimit"_s), 500);
    EXPECT_EQ(store->integer(u"logRetentionDays"_s), 90);
}

TEST_F(Preferences, ForgetClearsTheStoredLastInputs)
{
    const auto p = load();
    const struct {
        InputRestorationPolicy policy;
        bool inputsSurvive;
    } cases[] = {
        {InputRestorationPolicy::restore, true},
        {InputRestorationPolicy::ask, true},
        {InputRestorationPolicy::forget, false},
    };
    for (const auto& c : cases) {
        store->setValue(u"restorableInputBookmarks.v1"_s, QByteArray("bookmarks"));
        store->setValue(u"snpSearchFile"_s, u"/data/snps.txt"_s);
        p->setInputRestorationPolicy(c.policy);
        EXPECT_EQ(store->contains(u"restorableInputBookmarks.v1"_s), c.inputsSurvive) << toRaw(c.policy).toStdString();
        EXPECT_EQ(store->contains(u"snpSearchFile"_s), c.inputsSurvive) << toRaw(c.policy).toStdString();
    }
}

TEST_F(Preferences, LanguageViewsReadOnlyExactRawValues)
{
    const auto p = load();
    const std::pair<QString, VeltorLanguagePreference> cases[] = {
        {u"de"_s, VeltorLanguagePreference::de},         {u"en"_s, VeltorLanguagePreference::en},
        {u"system"_s, VeltorLanguagePreference::system}, {QString(), VeltorLanguagePreference::system},
        {u"fr"_s, VeltorLanguagePreference::system},     {u"DE"_s, VeltorLanguagePreference::system},
    };
    for (const auto& [text, expected] : cases) {
        p->setAppLanguagePreference(text);
        p->setReportLanguagePreference(text);
        EXPECT_EQ(p->appLanguage(), expected) << text.toStdString();
        EXPECT_EQ(p->reportLanguage(), expected) << text.toStdString();
        // After loading, the language texts are written like any other field.
        EXPECT_EQ(store->value(u"appLanguagePreference"_s).toString(), text);
    }
}

TEST_F(Preferences, SystemFontSwitchesTheDesignKit)
{
    const auto p = load();
    p->setUseSystemFont(true);
    EXPECT_TRUE(kx::KXFontSwitch::useSystemFont.load());
    p->setUseSystemFont(false);
    EXPECT_FALSE(kx::KXFontSwitch::useSystemFont.load());
}

} // namespace
} // namespace veltor
