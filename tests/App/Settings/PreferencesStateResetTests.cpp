#include "App/Settings/AppSettingsTransfer.h"
#include "App/Settings/PreferencesState.h"

#include "PreferencesTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;
using PreferencesReset = test::PreferencesFixture;

TEST_F(PreferencesReset, AboutAndAdvancedChangeNoVisiblePreference)
{
    const auto p = load();
    test::setNonDefaults(*p);
    store->setValue(u"debugEnabled"_s, true);
    const AppSettingsTransferSnapshot before = p->makeTransferSnapshot();
    QSignalSpy scheme(p.get(), &PreferencesState::colorSchemePreferenceChanged);

    p->reset(AppSettingsCategory::about);
    EXPECT_TRUE(store->contains(u"debugEnabled"_s));
    p->reset(AppSettingsCategory::advanced);
    EXPECT_FALSE(store->contains(u"debugEnabled"_s));
    EXPECT_EQ(p->makeTransferSnapshot(), before);
    EXPECT_EQ(scheme.count(), 0);
}

TEST_F(PreferencesReset, EachCategoryResetsOnlyItsOwnPreferences)
{
    const auto p = load();
    test::setNonDefaults(*p);

    p->reset(AppSettingsCategory::storage);
    EXPECT_EQ(p->runHistoryLimit(), 100);
    EXPECT_EQ(p->logRetention(), LogRetentionPeriod::sevenDays);
    EXPECT_EQ(p->minimumFreeStorageGB(), 20);
    EXPECT_EQ(p->maxCacheSizeGB(), 20);
    EXPECT_FALSE(p->maxCacheEnabled());
    EXPECT_FALSE(p->autoDeleteIntermediates());
    EXPECT_EQ(store->integer(u"runHistoryLimit"_s), 100);
    EXPECT_EQ(store->integer(u"logRetentionDays"_s), 7);
    // Other categories keep their values.
    EXPECT_EQ(p->colorSchemePreference(), u"dark");
    EXPECT_EQ(p->inputRestorationPolicy(), InputRestorationPolicy::restore);

    store->setValue(u"snpSearchFile"_s, u"/data/snps.txt"_s);
    p->reset(AppSettingsCategory::runs);
    EXPECT_EQ(p->inputRestorationPolicy(), InputRestorationPolicy::forget);
    EXPECT_FALSE(store->contains(u"snpSearchFile"_s));
    EXPECT_EQ(p->completionBehavior(), CompletionBehavior::ask);
    EXPECT_EQ(p->pipelineSorter(), u"samtools");
    EXPECT_EQ(p->haplogrep3Tree(), u"phylotree-rcrs@17.2");
    EXPECT_EQ(p->reportLanguagePreference(), u"de");

    p->reset(AppSettingsCategory::reports);
    EXPECT_EQ(p->reportLanguagePreference(), u"system");
    EXPECT_EQ(store->value(u"reportLanguagePreference"_s).toString(), u"system");
    EXPECT_EQ(p->appLanguagePreference(), u"en");
}

TEST_F(PreferencesReset, ResettingEverythingGivesAFreshInstancesValues)
{
    const auto p = load();
    test::setNonDefaults(*p);
    p->resetAllPreferences();
    EXPECT_FALSE(kx::KXFontSwitch::useSystemFont.load());

    QTemporaryDir freshDir(VeltorRuntime::temporaryDirectory() + u"/fresh-XXXXXX"_s);
    const auto freshStore = DefaultsStore::openFile(freshDir.path() + u"/defaults.conf"_s);
    const PreferencesState fresh(*freshStore);
    EXPECT_EQ(p->makeTransferSnapshot(), fresh.makeTransferSnapshot());

    // And the store agrees: a new instance on it loads the same.
    reopen();
    EXPECT_EQ(load()->makeTransferSnapshot(), fresh.makeTransferSnapshot());
}

} // namespace
} // namespace veltor
