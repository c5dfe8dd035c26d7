#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace veltor;

namespace {

class LanguageGuard {
public:
    LanguageGuard() : m_saved(Localization::interfaceLanguage()) {}
    ~LanguageGuard() { Localization::setInterfaceLanguage(m_saved); }

private:
    Language m_saved;
};

} // namespace

// Both tables must offer every key with the same placeholders, or one language
// shows "⟦key⟧" or drops an argument.
TEST(Localization, TablesHaveSameKeysAndPlaceholders)
{
    const QStringList german = Localization::keys(Language::german);
    const QStringList english = Localization::keys(Language::english);
    ASSERT_FALSE(german.isEmpty());

    const QSet<QString> germanSet(german.begin(), german.end());
    const QSet<QString> englishSet(english.begin(), english.end());
    for (const QString& key : germanSet - englishSet)
        ADD_FAILURE() << "only in German: " << key.toStdString();
    for (const QString& key : englishSet - germanSet)
        ADD_FAILURE() << "only in English: " << key.toStdString();

    for (const QString& key : germanSet& englishSet) {
        const QString de = Localization::lookup(Language::german, key);
        const QString en = Localization::lookup(Language::english, key);
        EXPECT_FALSE(de.trimmed().isEmpty()) << key.toStdString();
        EXPECT_FALSE(en.trimmed().isEmpty()) << key.toStdString();
        EXPECT_EQ(Localization::placeholders(de), Localization::placeholders(en))
            << "placeholders differ for " << key.toStdString();
    }
}

// Each key lives in one area file; a second definition silently wins or loses.
TEST(Localization, EveryKeyIsDefinedOnce)
{
    EXPECT_EQ(Localization::duplicateKeys(Language::german), QStringList());
    EXPECT_EQ(Localization::duplicateKeys(Language::english), QStringList());
}

TEST(Localization, LooksUpInTheInterfaceLanguage)
{
    LanguageGuard guard;
    Localization::setInterfaceLanguage(Language::german);
    EXPECT_EQ(l10n("error.cancelled"), QStringLiteral("Der Vorgang wurde abgebrochen."));
    Localization::setInterfaceLanguage(Language::english);
    EXPECT_EQ(l10n("error.cancelled"), QStringLiteral("The operation was cancelled."));
    EXPECT_EQ(l10nIn(Language::german, "error.cancelled"), QStringLiteral("Der Vorgang wurde abgebrochen."));
}

TEST(Localization, MissingKeyIsVisible)
{
    EXPECT_EQ(l10n("no.such.key"), QStringLiteral("⟦no.such.key⟧"));
    EXPECT_FALSE(Localization::contains(Language::german, QStringLiteral("no.such.key")));
}

TEST(Localization, FormatsPositionalArguments)
{
    struct Case {
        const char* text;
        QStringList arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%1 von %2", {"3", "7"}, "3 von 7"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1%1", {"x"}, "xx"},
        // An argument that looks like a placeholder is not expanded again.
        {"%1 and %2", {"%2", "y"}, "%2 and y"},
        // Placeholders without an argument stay visible; a lone % stays.
        {"%1 %3 100%", {"a"}, "a %3 100%"},
        {"%10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten"},
        {"%0 stays", {"a"}, "%0 stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Localization::format(QString::fromUtf8(c.text), c.arguments), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(Localization, FormatsNumbersAndTexts)
{
    EXPECT_EQ(l10nIn(Language::english, "error.jsonDecode", "name", qint64(-1)),
              QStringLiteral("The stored data could not be read (field “name”: -1)."));
}

TEST(Localization, PlaceholdersAreSortedAndUnique)
{
    EXPECT_EQ(Localization::placeholders(QStringLiteral("%2 %1 %2 %12")), (QList<int>{1, 2, 12}));
    EXPECT_TRUE(Localization::placeholders(QStringLiteral("100% %0")).isEmpty());
}
