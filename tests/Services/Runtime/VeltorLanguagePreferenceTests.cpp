#include "Services/Reports/ReportComposerConfiguration.h"
#include "Services/Runtime/VeltorLanguagePreference.h"

#include "App/Settings/PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;
using L = VeltorLanguagePreference;

TEST(VeltorLanguagePreference, ValueFromMatchesRawValuesExactly)
{
    const std::pair<std::optional<QString>, L> cases[] = {
        {u"de"_s, L::de},   {u"en"_s, L::en},     {u"system"_s, L::system}, {std::nullopt, L::system},
        {u""_s, L::system}, {u"DE"_s, L::system}, {u"fr"_s, L::system},     {u" de"_s, L::system},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(L::valueFrom(text), expected) << text.value_or(u"<none>"_s).toStdString();
    EXPECT_EQ(L(L::en).id(), u"en");
}

TEST(VeltorLanguagePreference, SystemFollowsTheSystemLocale)
{
    struct Case {
        QLocale system;
        const char* code;
        bool german;
        L pinned;
    };
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France), "fr", false, L::en},
        {QLocale(QLocale::German, QLocale::Switzerland), "de", true, L::de},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en", false, L::en},
        // The C locale has no language: English texts, not German.
        {QLocale::c(), "en", false, L::en},
    };
    for (const Case& c : cases) {
        const L system;
        EXPECT_EQ(system.effectiveLanguageCode(c.system), QString::fromLatin1(c.code));
        EXPECT_EQ(system.usesGerman(c.system), c.german) << c.code;
        EXPECT_EQ(system.isEnglish(c.system), !c.german) << c.code;
        EXPECT_EQ(system.pinnedForReport(c.system), c.pinned) << c.code;
        EXPECT_EQ(system.locale(c.system).language(), QLocale(QString::fromLatin1(c.code)).language());
        // Explicit choices ignore the system.
        EXPECT_EQ(L(L::de).effectiveLanguageCode(c.system), u"de");
        EXPECT_TRUE(L(L::de).usesGerman(c.system));
        EXPECT_EQ(L(L::en).pinnedForReport(c.system), L::en);
    }
}

using ReportLanguage = test::PreferencesFixture;

TEST_F(ReportLanguage, PreferenceComesFromTheStoreUnlessPinned)
{
    EXPECT_EQ(L::reportPreference(*store), L::system);
    store->setValue(u"reportLanguagePreference"_s, u"en"_s);
    EXPECT_EQ(L::reportPreference(*store), L::en);
    {
        L::ReportLanguageOverride::Scope pinned(Language::german);
        EXPECT_EQ(L::reportPreference(*store), L::de);
        store->setValue(u"reportLanguagePreference"_s, u"en"_s);
        EXPECT_EQ(L::reportPreference(*store), L::de);
        // Another thread sees no override unless the work carries it along.
        L seenElsewhere;
        std::thread([&] { seenElsewhere = L::reportPreference(*store); }).join();
        EXPECT_EQ(seenElsewhere, L::en);
    }
    EXPECT_EQ(L::reportPreference(*store), L::en);
    store->setValue(u"reportLanguagePreference"_s, u"French"_s);
    EXPECT_EQ(L::reportPreference(*store), L::system);
}

TEST_F(ReportLanguage, AGenerationPinsItsLanguageOnce)
{
    store->setValue(u"reportLanguagePreference"_s, u"en"_s);
    ReportComposerConfiguration configuration;
    const Language language = configuration.pinReportLanguage(*store);
    EXPECT_EQ(language, Language::english);
    EXPECT_EQ(configuration.reportLanguage, L(L::en));
    {
        L::ReportLanguageOverride::Scope scope(language);
        store->setValue(u"reportLanguagePreference"_s, u"de"_s);
        EXPECT_EQ(L::reportPreference(*store), L::en);
        // The composer inside the generation pins again and gets the same language.
        ReportComposerConfiguration inner;
        EXPECT_EQ(inner.pinReportLanguage(*store), Language::english);
    }
    // The next generation takes the changed preference.
    ReportComposerConfiguration next;
    EXPECT_EQ(next.pinReportLanguage(*store), Language::german);
    // A configured language wins over the preference and is never left as system.
    ReportComposerConfiguration configured{L(L::en)};
    EXPECT_EQ(configured.pinReportLanguage(*store), Language::english);
    ReportComposerConfiguration followSystem{L(L::system)};
    followSystem.pinReportLanguage(*store);
    EXPECT_NE(followSystem.reportLanguage, L(L::system));
}

TEST(VeltorLanguagePreference, ReportLookupGivesTheKeyWhenNothingIsFound)
{
    const QString key = u"settings.category.general"_s;
    EXPECT_EQ(L::reportLocalizedString(key, u"de"_s), u"Allgemein");
    EXPECT_EQ(L::reportLocalizedString(key, u"en"_s), u"General");
    EXPECT_EQ(L::reportLocalizedString(key, u"fr"_s), key);
    EXPECT_EQ(L::reportLocalizedString(u"reports.no.such.key"_s, u"de"_s), u"reports.no.such.key");
    {
        L::ReportLanguageOverride::Scope pinned(Language::english);
        EXPECT_EQ(L::reportLocalizedString(key), u"General");
    }
}

} // namespace
} // namespace veltor
