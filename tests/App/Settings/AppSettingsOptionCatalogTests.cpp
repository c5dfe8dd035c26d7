#include "App/Settings/AppSettingsOptionCatalog.h"
#include "Services/Core/Localization.h"

#include <QSet>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;

class InterfaceLanguage : public ::testing::Test {
protected:
    InterfaceLanguage() : m_saved(Localization::interfaceLanguage()), m_savedLocale(QLocale())
    {
        Localization::setInterfaceLanguage(Language::german);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~InterfaceLanguage() override
    {
        Localization::setInterfaceLanguage(m_saved);
        QLocale::setDefault(m_savedLocale);
    }

private:
    Language m_saved;
    QLocale m_savedLocale;
};

using OptionCatalog = InterfaceLanguage;

TEST_F(OptionCatalog, LanguageSearchTermsDropRepeats)
{
    EXPECT_EQ(AppSettingsOptionCatalog::searchTerms(AppSettingOptionGroup::language),
              (QStringList{u"system"_s, u"System"_s, u"de"_s, u"Deutsch"_s, u"German"_s, u"en"_s, u"English"_s,
                           u"Englisch"_s}));
}

TEST_F(OptionCatalog, RetentionLabelsCarryTheirNumber)
{
    QStringList tokens;
    for (const auto& choice : AppSettingsOptionCatalog::runHistoryRetention()) {
        tokens.append(choice.token);
        const QString number = QString::number(rawNumber(choice.value));
        EXPECT_EQ(choice.token, number);
        EXPECT_EQ(choice.label(), number + u" Einträge"_s);
        EXPECT_EQ(choice.localizedLabel(u"en"_s), number + u" entries"_s);
    }
    EXPECT_EQ(tokens, (QStringList{u"25"_s, u"50"_s, u"100"_s, u"250"_s, u"500"_s}));
    QStringList days;
    for (const auto& choice : AppSettingsOptionCatalog::logRetention()) {
        days.append(choice.token);
        EXPECT_EQ(choice.localizedLabel(u"de"_s), choice.token + u" Tage"_s);
    }
    EXPECT_EQ(days, (QStringList{u"7"_s, u"30"_s, u"90"_s, u"365"_s}));
    // The German fallback format takes the number too ("%d").
    const AppSettingChoiceMetadata untranslated{u"30"_s, u"settings.no.such.key"_s, u"%d Tage"_s, 30, {}};
    EXPECT_EQ(untranslated.localizedLabel(u"en"_s), u"30 Tage");
}

TEST_F(OptionCatalog, LabelsWithoutKeyAreTheSameInEveryLanguage)
{
    const auto& reserve = AppSettingsOptionCatalog::storageReserve();
    ASSERT_EQ(reserve.size(), 4);
    EXPECT_EQ(reserve[2].value, 50);
    for (const QString& code : {u"de"_s, u"en"_s, u"fr"_s})
        EXPECT_EQ(reserve[2].localizedLabel(code), u"50 GB");
    EXPECT_EQ(AppSettingsOptionCatalog::aligner()[0].localizedLabel(u"en"_s), u"bwa mem");
}

TEST_F(OptionCatalog, LabelKeysNeedNotMatchTokens)
{
    const auto& reveal = AppSettingsOptionCatalog::completionBehavior()[2];
    EXPECT_EQ(reveal.value, CompletionBehavior::revealInFinder);
    EXPECT_EQ(reveal.labelKey, u"settings.completionBehavior.finder"_s);
    EXPECT_EQ(reveal.localizedLabel(u"de"_s), u"Im Dateimanager zeigen");
    EXPECT_EQ(reveal.localizedLabel(u"en"_s), u"Show in file manager");
    EXPECT_EQ(AppSettingsOptionCatalog::notificationPrivacy()[1].labelKey, u"settings.notificationPrivacy.visible"_s);
    // A language without a table falls back to the interface language.
    EXPECT_EQ(reveal.localizedLabel(u"fr"_s), u"Im Dateimanager zeigen");
}

TEST_F(OptionCatalog, EveryGroupHasChoicesWithUniqueTokensAndTranslatedLabels)
{
    for (const AppSettingOptionGroup group : allCases<AppSettingOptionGroup>()) {
        const QList<AppSettingChoiceMetadata> choices = AppSettingsOptionCatalog::metadata(group);
        EXPECT_GE(choices.size(), 2) << toRaw(group).toStdString();
        QSet<QString> tokens;
        for (const AppSettingChoiceMetadata& choice : choices) {
            EXPECT_FALSE(tokens.contains(choice.token)) << choice.token.toStdString();
            tokens.insert(choice.token);
            if (!choice.labelKey)
                continue;
            EXPECT_TRUE(Localization::contains(Language::german, *choice.labelKey)) << choice.labelKey->toStdString();
            EXPECT_TRUE(Localization::contains(Language::english, *choice.labelKey)) << choice.labelKey->toStdString();
        }
        EXPECT_FALSE(AppSettingsOptionCatalog::searchTerms(group).isEmpty());
    }
}

} // namespace
} // namespace veltor
