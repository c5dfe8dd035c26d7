#include "Models/AppSettingTypes.h"
#include "Services/Core/Localization.h"

#include <QSet>

#include <gtest/gtest.h>

#include <tuple>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;

class LanguageGuard {
public:
    explicit LanguageGuard(Language language) : m_saved(Localization::interfaceLanguage())
    {
        Localization::setInterfaceLanguage(language);
    }
    ~LanguageGuard() { Localization::setInterfaceLanguage(m_saved); }

private:
    Language m_saved;
};

template <class E> void expectRoundTrip()
{
    QSet<QString> raws;
    for (const E value : allCases<E>()) {
        const QJsonValue encoded = toJsonValue(value);
        EXPECT_EQ(fromJsonValue<E>(encoded, u"key"_s), value) << toRaw(value).toStdString();
        raws.insert(toRaw(value));
    }
    EXPECT_EQ(raws.size(), qsizetype(allCases<E>().size())) << "raw values must be unique";
}

TEST(AppSettingTypes, EveryCaseSurvivesJsonCoding)
{
    std::apply(
        [](auto... tag) { (expectRoundTrip<decltype(tag)>(), ...); },
        std::tuple<CompletionBehavior, NotificationSamplePrivacy, NotificationDeliveryPolicy, RunHistoryRetention,
                   LogRetentionPeriod, ReportInputMode, ReportGenerationMode, PDFPreviewMode, InterruptedRunScanPolicy,
                   InputRestorationPolicy, ResourceProfile, AppSettingsCategory, AppSettingScope, AppSettingEffect,
                   AppSettingGuard, AppSettingVisibility, AppSettingOptionGroup>{});
    // Raw values are the stored forms: case names, and numbers for the retentions.
    EXPECT_EQ(toRaw(CompletionBehavior::showInVeltor), u"showInVeltor");
    EXPECT_EQ(toJsonValue(LogRetentionPeriod::ninetyDays), QJsonValue(90));
    EXPECT_EQ(toJsonValue(RunHistoryRetention::twoHundredFifty), QJsonValue(250));
}

TEST(AppSettingTypes, NumbersOutsideTheListsHaveNoCase)
{
    EXPECT_FALSE(fromRawNumber<RunHistoryRetention>(75));
    EXPECT_FALSE(fromRawNumber<LogRetentionPeriod>(14));
    EXPECT_EQ(fromRawNumber<LogRetentionPeriod>(365), LogRetentionPeriod::oneYear);
    for (const QJsonValue& bad : {QJsonValue(75), QJsonValue(100.5), QJsonValue(1e300), QJsonValue(u"100"_s)})
        EXPECT_THROW(fromJsonValue<RunHistoryRetention>(bad, u"runHistoryRetention"_s), JsonDecodeError);
}

TEST(AppSettingTypes, InterruptedRunScanPolicyReadsTheOlderName)
{
    EXPECT_EQ(fromJsonValue<InterruptedRunScanPolicy>(QJsonValue(u"automatic"_s), u"k"_s),
              InterruptedRunScanPolicy::ask);
    EXPECT_EQ(toJsonValue(fromJsonValue<InterruptedRunScanPolicy>(QJsonValue(u"automatic"_s), u"k"_s)),
              QJsonValue(u"ask"_s));
    EXPECT_EQ(fromJsonValue<InterruptedRunScanPolicy>(QJsonValue(u"off"_s), u"k"_s), InterruptedRunScanPolicy::off);
    try {
        fromJsonValue<InterruptedRunScanPolicy>(QJsonValue(u"Ask"_s), u"interruptedRunScanPolicy"_s);
        ADD_FAILURE() << "\"Ask\" was accepted";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.reason(), u"Unknown interrupted run scan policy.");
        EXPECT_EQ(error.key(), u"interruptedRunScanPolicy");
    }
    EXPECT_THROW(fromJsonValue<InterruptedRunScanPolicy>(QJsonValue(1), u"k"_s), JsonDecodeError);
    // Only files read the older name; a stored raw value must be exact.
    EXPECT_FALSE(fromRaw<InterruptedRunScanPolicy>(u"automatic"));
}

TEST(AppSettingTypes, OptionGroupsAreNamedExactly)
{
    EXPECT_EQ(fromRaw<AppSettingOptionGroup>(u"notificationPrivacy"), AppSettingOptionGroup::notificationPrivacy);
    EXPECT_FALSE(fromRaw<AppSettingOptionGroup>(u"notificationprivacy"));
    EXPECT_EQ(allCases<AppSettingOptionGroup>().size(), 15u);
}

TEST(AppSettingTypes, DefinitionEqualityKeepsListOrderButNotSetOrder)
{
    AppSettingDefinition a;
    a.id = u"setting:x"_s;
    a.searchTerms = {u"one"_s, u"two"_s};
    a.effects = {AppSettingEffect::network, AppSettingEffect::privacy};
    AppSettingDefinition b = a;
    b.effects = {AppSettingEffect::privacy, AppSettingEffect::network};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.searchTerms = {u"two"_s, u"one"_s};
    EXPECT_NE(a, b);
    AppSettingDefinition c = a;
    c.effects.clear();
    c.guards = {AppSettingGuard::confirmation};
    EXPECT_NE(a, c);
}

TEST(AppSettingTypes, CategoryTextsFollowTheAskedLanguage)
{
    LanguageGuard german(Language::german);
    EXPECT_EQ(AppSettingsCategories::localizedTitle(AppSettingsCategory::general, u"de"_s), u"Allgemein");
    EXPECT_EQ(AppSettingsCategories::localizedTitle(AppSettingsCategory::general, u"en"_s), u"General");
    // A language without a table gives the interface language's text.
    EXPECT_EQ(AppSettingsCategories::localizedTitle(AppSettingsCategory::general, u"fr"_s), u"Allgemein");
    {
        LanguageGuard english(Language::english);
        EXPECT_EQ(AppSettingsCategories::localizedTitle(AppSettingsCategory::about), u"About Veltor");
        EXPECT_EQ(AppSettingsCategories::localizedTitle(AppSettingsCategory::about, u"fr"_s), u"About Veltor");
    }
    EXPECT_EQ(AppSettingsCategories::localizedSubtitle(AppSettingsCategory::runs, u"de"_s),
              u"Leistung, Standardwerte und Verhalten von Läufen.");
    EXPECT_EQ(AppSettingsCategories::icon(AppSettingsCategory::general), u"gearshape");
    // A key without a text shows the fallback, not the missing-key marker.
    EXPECT_EQ(AppSettingsLocalization::string(u"settings.no.such.key"_s, u"Rückfall"_s, u"en"_s), u"Rückfall");
}

TEST(AppSettingTypes, EveryCategoryTextIsInBothTables)
{
    for (const AppSettingsCategory category : allCases<AppSettingsCategory>()) {
        for (const QString& key :
             {AppSettingsCategories::titleKey(category), AppSettingsCategories::subtitleKey(category)}) {
            EXPECT_TRUE(Localization::contains(Language::german, key)) << key.toStdString();
            EXPECT_TRUE(Localization::contains(Language::english, key)) << key.toStdString();
        }
    }
}

} // namespace
} // namespace veltor
