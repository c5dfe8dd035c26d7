#include "App/Settings/AppSettingsOptionCatalog.h"
#include "App/Settings/AppSettingsRegistry.h"
#include "Services/Core/Localization.h"

#include <QSet>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;

TEST(AppSettingsRegistry, TableHasUniqueAnchorsAndStandardEntries)
{
    const auto& table = AppSettingsRegistry::definitions();
    ASSERT_EQ(table.size(), 49);
    QSet<QString> ids;
    for (const AppSettingDefinition& entry : table) {
        EXPECT_TRUE(entry.id.startsWith(u"setting:")) << entry.id.toStdString();
        EXPECT_FALSE(ids.contains(entry.id)) << entry.id.toStdString();
        ids.insert(entry.id);
        EXPECT_EQ(entry.visibility, AppSettingVisibility::standard);
        EXPECT_TRUE(entry.isSearchable);
        EXPECT_FALSE(entry.effects.empty()) << entry.id.toStdString();
    }
}

TEST(AppSettingsRegistry, AnchorsFindTheirEntry)
{
    struct Case {
        std::optional<QString> anchor;
        const char* expectedId; // nullptr: no entry
        AppSettingsCategory category;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, AppSettingsCategory::general},
        {u""_s, nullptr, AppSettingsCategory::general},
        {u"setting:nothing"_s, nullptr, AppSettingsCategory::general},
        {u"setting:logRetention"_s, "setting:logRetention", AppSettingsCategory::storage},
        {u"setting:autoOpen"_s, "setting:completionBehavior", AppSettingsCategory::runs},
        {u"setting:performanceMode"_s, "setting:resourceProfile", AppSettingsCategory::runs},
        {u"setting:cacheThreshold"_s, "setting:cacheLimit", AppSettingsCategory::storage},
        {u"setting:logRetention.detail"_s, "setting:logRetention", AppSettingsCategory::storage},
        {u"setting:theme.preview"_s, "setting:theme", AppSettingsCategory::general},
        {u"setting:logRetentionX"_s, nullptr, AppSettingsCategory::general},
        {u"setting:themeX"_s, nullptr, AppSettingsCategory::general},
        {u"setting:notificationSuccess"_s, "setting:notificationSuccess", AppSettingsCategory::notifications},
        {u"setting:resetCategory"_s, "setting:resetCategory", AppSettingsCategory::general},
        {u"Setting:theme"_s, nullptr, AppSettingsCategory::general},
        {u"setting:theme "_s, nullptr, AppSettingsCategory::general},
    };
    for (const Case& c : cases) {
        const auto entry = AppSettingsRegistry::definition(c.anchor);
        const std::string shown = c.anchor.value_or(u"<none>"_s).toStdString();
        if (c.expectedId) {
            ASSERT_TRUE(entry) << shown;
            EXPECT_EQ(entry->id, QString::fromLatin1(c.expectedId)) << shown;
        } else {
            EXPECT_FALSE(entry) << shown;
        }
        EXPECT_EQ(AppSettingsRegistry::category(c.anchor), c.category) << shown;
        EXPECT_EQ(AppSettingsCategories::category(c.anchor), c.category) << shown;
    }
}

TEST(AppSettingsRegistry, KnownAnchorsListIdsWithTheirAliases)
{
    const QStringList& anchors = AppSettingsRegistry::knownAnchors();
    ASSERT_EQ(anchors.size(), 52);
    EXPECT_EQ(anchors.mid(0, 3), (QStringList{u"setting:theme"_s, u"setting:dockIcon"_s, u"setting:font"_s}));
    const qsizetype profile = anchors.indexOf(u"setting:resourceProfile"_s);
    ASSERT_GE(profile, 0);
    EXPECT_EQ(anchors.value(profile + 1), u"setting:performanceMode");
    for (const QString& anchor : anchors)
        EXPECT_TRUE(AppSettingsRegistry::definition(anchor)) << anchor.toStdString();
}

TEST(AppSettingsRegistry, SearchableHonoursVisibility)
{
    EXPECT_EQ(AppSettingsRegistry::searchable(false), AppSettingsRegistry::definitions());
    EXPECT_EQ(AppSettingsRegistry::searchable(true), AppSettingsRegistry::definitions());

    QList<AppSettingDefinition> table(4, AppSettingsRegistry::definitions().first());
    table[0].id = u"setting:standard"_s;
    table[1].id = u"setting:developer"_s;
    table[1].visibility = AppSettingVisibility::developer;
    table[2].id = u"setting:unavailable"_s;
    table[2].visibility = AppSettingVisibility::unavailable;
    table[3].id = u"setting:hidden"_s;
    table[3].isSearchable = false;
    const auto ids = [](const QList<AppSettingDefinition>& entries) {
        QStringList result;
        for (const auto& entry : entries)
            result.append(entry.id);
        return result;
    };
    EXPECT_EQ(ids(AppSettingsRegistry::searchable(table, false)), QStringList{u"setting:standard"_s});
    EXPECT_EQ(ids(AppSettingsRegistry::searchable(table, true)),
              (QStringList{u"setting:standard"_s, u"setting:developer"_s}));
    // The first match wins, in table order.
    table[1].aliases = {u"setting:standard"_s};
    EXPECT_EQ(AppSettingsRegistry::definition(table, u"setting:standard"_s)->id, u"setting:standard");
}

TEST(AppSettingsRegistry, DestructiveRetentionChangesAskForConfirmation)
{
    for (const char* anchor : {"setting:runHistoryRetention", "setting:logRetention"}) {
        const auto entry = AppSettingsRegistry::definition(QString::fromLatin1(anchor));
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->guards.contains(AppSettingGuard::confirmation)) << anchor;
        EXPECT_TRUE(entry->effects.contains(AppSettingEffect::destructive)) << anchor;
    }
    EXPECT_TRUE(AppSettingsRegistry::definition(u"setting:theme"_s)->guards.empty());
    EXPECT_EQ(AppSettingsRegistry::definition(u"setting:devmenu"_s)->scope, AppSettingScope::developer);
}

TEST(AppSettingsRegistry, EveryTextIsInBothTablesAndUsesLinuxWords)
{
    for (const AppSettingDefinition& entry : AppSettingsRegistry::definitions()) {
        for (const QString& key : {entry.titleKey, entry.detailKey}) {
            EXPECT_TRUE(Localization::contains(Language::german, key)) << key.toStdString();
            EXPECT_TRUE(Localization::contains(Language::english, key)) << key.toStdString();
        }
        // The German table is the primary text: it matches the fallback.
        EXPECT_EQ(entry.localizedTitle(u"de"_s), entry.titleFallback) << entry.id.toStdString();
        EXPECT_EQ(entry.localizedDetail(u"de"_s), entry.detailFallback) << entry.id.toStdString();
        if (entry.optionGroup) {
            EXPECT_FALSE(AppSettingsOptionCatalog::metadata(*entry.optionGroup).isEmpty());
        }
    }
    for (const Language language : allCases<Language>()) {
        for (const QString& key : Localization::keys(language)) {
            if (!key.startsWith(u"settings.") && !key.startsWith(u"search.settings."))
                continue;
            const QString text = Localization::lookup(language, key);
            for (const char* platformWord : {"macOS", "Finder", "⌘"})
                EXPECT_FALSE(text.contains(QString::fromUtf8(platformWord))) << key.toStdString();
        }
    }
}

} // namespace
} // namespace veltor
