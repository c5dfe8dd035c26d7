#include "App/Settings/PreferencesState.h"
#include "App/Settings/ProcessLanguage.h"

#include "PreferencesTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;
using PreferencesLoading = test::PreferencesFixture;

TEST_F(PreferencesLoading, StoredValuesSurviveARestart)
{
    {
        const auto p = load();
        test::setNonDefaults(*p);
    }
    reopen();
    const auto p = load();
    EXPECT_EQ(p->colorSchemePreference(), u"dark");
    EXPECT_EQ(p->appLanguagePreference(), u"en");
    EXPECT_EQ(p->reportLanguagePreference(), u"de");
    EXPECT_TRUE(p->useSystemFont());
    EXPECT_FALSE(p->errorPopupsEnabled());
    EXPECT_TRUE(p->notificationsEnabled());
    EXPECT_FALSE(p->notificationSuccessEnabled());
    EXPECT_EQ(p->notificationSamplePrivacy(), NotificationSamplePrivacy::includeSampleID);
    EXPECT_EQ(p->completionBehavior(), CompletionBehavior::showInVeltor);
    EXPECT_EQ(p->maxCacheSizeGB(), 42);
    EXPECT_EQ(p->appUpdateCheckSchedule(), UpdateCheckSchedule::monthly);
    EXPECT_EQ(p->updateChannel(), UpdateChannel::beta);
    EXPECT_TRUE(p->automaticUpdateDownloadsEnabled());
    EXPECT_EQ(p->toolMetadataCheckSchedule(), UpdateCheckSchedule::off);
    EXPECT_EQ(p->runHistoryRetention(), RunHistoryRetention::fiveHundred);
    EXPECT_EQ(p->logRetention(), LogRetentionPeriod::ninetyDays);
    EXPECT_EQ(p->minimumFreeStorageGB(), 50);
    EXPECT_EQ(p->reportGenerationMode(), ReportGenerationMode::automaticPDF);
    EXPECT_EQ(p->interruptedRunScanPolicy(), InterruptedRunScanPolicy::off);
    EXPECT_EQ(p->inputRestorationPolicy(), InputRestorationPolicy::restore);
    EXPECT_EQ(p->resourceProfile(), ResourceProfile::balanced);
    EXPECT_EQ(p->pipelineAligner(), u"minimap2");
    EXPECT_EQ(p->pipelineMarkdup(), u"picard");
    EXPECT_TRUE(p->bwaMarkSecondary());
    EXPECT_FALSE(p->fastqTrimEnabled());
    EXPECT_EQ(p->haplogrepVersion(), u"v2");
    EXPECT_EQ(p->haplogrep3Tree(), u"phylotree-fu@1.0");
}

TEST_F(PreferencesLoading, RetiredCompletionSwitchIsMigratedAndRemoved)
{
    struct Case {
        std::optional<QString> completionBehavior;
        std::optional<bool> autoOpenResults;
        CompletionBehavior expected;
    };
    const Case cases[] = {
        {std::nullopt, true, CompletionBehavior::revealInFinder}, {std::nullopt, false, CompletionBehavior::ask},
        {std::nullopt, std::nullopt, CompletionBehavior::ask},    {u"bogus"_s, true, CompletionBehavior::ask},
        {u"nothing"_s, true, CompletionBehavior::nothing},
    };
    for (const Case& c : cases) {
        store->remove(u"completionBehavior"_s);
        store->remove(u"autoOpenResults"_s);
        if (c.completionBehavior)
            store->setValue(u"completionBehavior"_s, *c.completionBehavior);
        if (c.autoOpenResults)
            store->setValue(u"autoOpenResults"_s, *c.autoOpenResults);
        reopen();
        const auto p = load();
        EXPECT_EQ(p->completionBehavior(), c.expected) << toRaw(c.expected).toStdString();
        EXPECT_EQ(store->value(u"completionBehavior"_s).toString(), toRaw(c.expected));
        EXPECT_FALSE(store->contains(u"autoOpenResults"_s));
    }
}

TEST_F(PreferencesLoading, UnreadableValuesGetTheirFallbackAndAreRewritten)
{
    seed({
        {u"pipelineSorter"_s, u"sambamba"_s},
        {u"pipelineMarkdup"_s, u"sambamba"_s},
        {u"pipelineAligner"_s, u"sambamba"_s},
        {u"runHistoryLimit"_s, 75},
        {u"logRetentionDays"_s, 14},
        {u"maxCacheSizeGB"_s, 0},
        {u"minimumFreeStorageGB"_s, 5000},
        {u"updateCheckSchedule"_s, u"hourly"_s},
        {u"resourceProfile"_s, u"Maximum"_s},
        {u"notificationSamplePrivacy"_s, u"includeSampleId"_s},
        {u"reportGenerationMode"_s, u"automaticPdf"_s},
    });
    const auto p = load();
    reopen();
    EXPECT_EQ(p->pipelineSorter(), u"samtools");
    EXPECT_EQ(store->value(u"pipelineSorter"_s).toString(), u"samtools");
    EXPECT_EQ(p->pipelineMarkdup(), u"samtools");
    EXPECT_EQ(p->pipelineAligner(), u"sambamba");
    EXPECT_EQ(p->runHistoryRetention(), RunHistoryRetention::hundred);
    EXPECT_EQ(store->integer(u"runHistoryLimit"_s), 100);
    EXPECT_EQ(p->logRetention(), LogRetentionPeriod::sevenDays);
    EXPECT_EQ(store->integer(u"logRetentionDays"_s), 7);
    EXPECT_EQ(p->maxCacheSizeGB(), 1);
    EXPECT_EQ(store->integer(u"maxCacheSizeGB"_s), 1);
    EXPECT_EQ(p->minimumFreeStorageGB(), 20);
    EXPECT_EQ(store->integer(u"minimumFreeStorageGB"_s), 20);
    EXPECT_EQ(p->appUpdateCheckSchedule(), UpdateCheckSchedule::daily);
    EXPECT_EQ(store->value(u"updateCheckSchedule"_s).toString(), u"daily");
    EXPECT_EQ(p->resourceProfile(), ResourceProfile::automatic);
    EXPECT_EQ(store->value(u"resourceProfile"_s).toString(), u"automatic");
    EXPECT_EQ(p->notificationSamplePrivacy(), NotificationSamplePrivacy::hideSampleID);
    EXPECT_EQ(p->reportGenerationMode(), ReportGenerationMode::manual);
    EXPECT_EQ(store->value(u"reportGenerationMode"_s).toString(), u"manual");
}

TEST_F(PreferencesLoading, NumbersWrittenAsTextAreRead)
{
    seed({{u"runHistoryLimit"_s, u"250"_s}, {u"logRetentionDays"_s, u"365"_s}, {u"errorPopupsEnabled"_s, u"false"_s}});
    const auto p = load();
    EXPECT_EQ(p->runHistoryRetention(), RunHistoryRetention::twoHundredFifty);
    EXPECT_EQ(p->logRetention(), LogRetentionPeriod::oneYear);
    EXPECT_FALSE(p->errorPopupsEnabled());
    // Loading a stored "off" counts as a switch-off.
    EXPECT_EQ(p->errorPopupGeneration(), 1u);
}

TEST_F(PreferencesLoading, LastInputsSurviveOnlyWithAnExactKeepingPolicy)
{
    const struct {
        const char* policy;
        bool survive;
        InputRestorationPolicy loaded;
    } cases[] = {
        {"restore", true, InputRestorationPolicy::restore},
        {"ask", true, InputRestorationPolicy::ask},
        {"Restore", false, InputRestorationPolicy::forget},
        {"forget", false, InputRestorationPolicy::forget},
    };
    for (const auto& c : cases) {
        seed({{u"inputRestorationPolicy"_s, QString::fromLatin1(c.policy)},
              {u"restorableInputBookmarks.v1"_s, u"bookmarks"_s},
              {u"snpSearchFile"_s, u"/data/snps.txt"_s}});
        const auto p = load();
        EXPECT_EQ(p->inputRestorationPolicy(), c.loaded) << c.policy;
        EXPECT_EQ(store->contains(u"restorableInputBookmarks.v1"_s), c.survive) << c.policy;
        EXPECT_EQ(store->contains(u"snpSearchFile"_s), c.survive) << c.policy;
    }
    // No stored policy at all is the default, forget.
    store->remove(u"inputRestorationPolicy"_s);
    seed({{u"snpSearchFile"_s, u"/data/snps.txt"_s}});
    load();
    EXPECT_FALSE(store->contains(u"snpSearchFile"_s));
}

TEST_F(PreferencesLoading, RetiredKeysAreRemoved)
{
    seed({{u"debugEnabled"_s, true},
          {u"useSambamba"_s, true},
          {u"variantCaller"_s, u"gatk"_s},
          {u"useScatterGather"_s, true},
          {u"scatterParallelism"_s, 8}});
    load();
    reopen();
    for (const char* key :
         {"debugEnabled", "useSambamba", "variantCaller", "useScatterGather", "scatterParallelism", "autoOpenResults"})
        EXPECT_FALSE(store->contains(QString::fromLatin1(key))) << key;
}

TEST_F(PreferencesLoading, ProcessLanguageKeysFollowTheInterfaceLanguage)
{
    seed({{u"appLanguagePreference"_s, u"en"_s}});
    load();
    reopen();
    EXPECT_EQ(store->value(u"AppleLanguages"_s).toStringList(), QStringList{u"en"_s});
    EXPECT_EQ(store->value(u"AppleLocale"_s).toString(), u"en");

    // A language this version does not know is kept as stored, reads as system
    // and hands the process language back to the system.
    seed({{u"appLanguagePreference"_s, u"fr"_s}});
    const auto p = load();
    reopen();
    EXPECT_EQ(p->appLanguagePreference(), u"fr");
    EXPECT_EQ(p->appLanguage(), VeltorLanguagePreference::system);
    EXPECT_FALSE(store->contains(u"AppleLanguages"_s));
    EXPECT_FALSE(store->contains(u"AppleLocale"_s));
    EXPECT_EQ(store->value(u"appLanguagePreference"_s).toString(), u"fr");
}

TEST_F(PreferencesLoading, FontSwitchIsTouchedOnlyByAStoredValue)
{
    kx::KXFontSwitch::useSystemFont.store(true);
    load();
    EXPECT_TRUE(kx::KXFontSwitch::useSystemFont.load());
    seed({{u"useSystemFont"_s, false}});
    load();
    EXPECT_FALSE(kx::KXFontSwitch::useSystemFont.load());
}

TEST_F(PreferencesLoading, LanguageChangeAppliesToTheRunningProcess)
{
    Localization::setInterfaceLanguage(Language::german);
    const auto p = load();
    p->setAppLanguagePreference(u"en"_s);
    EXPECT_EQ(Localization::interfaceLanguage(), Language::german); // not before the shell applies it
    p->synchronizeLanguageDefaults();
    EXPECT_EQ(Localization::interfaceLanguage(), Language::english);
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(store->value(u"AppleLocale"_s).toString(), u"en");

    p->setAppLanguagePreference(u"de"_s);
    p->synchronizeLanguageDefaults();
    EXPECT_EQ(Localization::interfaceLanguage(), Language::german);
    EXPECT_EQ(QLocale().language(), QLocale::German);
}

TEST_F(PreferencesLoading, StoredProcessLanguageIsResolvedAtStartUp)
{
    const QLocale french(QLocale::French, QLocale::France);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        std::optional<QVariant> languages;
        std::optional<QString> locale;
        QLocale system;
        Language expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, german, Language::german},
        {std::nullopt, std::nullopt, french, Language::english},
        {std::nullopt, std::nullopt, QLocale::c(), Language::english},
        {QStringList{u"de"_s}, u"de"_s, french, Language::german},
        {QStringList{u"en"_s}, u"en"_s, german, Language::english},
        {std::nullopt, u"en"_s, german, Language::english},
        {QStringList{u"fr"_s}, std::nullopt, german, Language::german},
    };
    for (const Case& c : cases) {
        store->remove(ProcessLanguage::languagesKey);
        store->remove(ProcessLanguage::localeKey);
        if (c.languages)
            store->setValue(ProcessLanguage::languagesKey, *c.languages);
        if (c.locale)
            store->setValue(ProcessLanguage::localeKey, *c.locale);
        reopen();
        EXPECT_EQ(ProcessLanguage::applyStored(*store, c.system), c.expected);
        EXPECT_EQ(Localization::interfaceLanguage(), c.expected);
    }
}

} // namespace
} // namespace veltor
