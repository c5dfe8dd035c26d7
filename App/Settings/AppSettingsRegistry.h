#pragma once

#include "Models/AppSettingTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The one catalogue of every user-visible setting and settings action: which
// category shows it, its symbol and texts, its search words and choice list,
// when a change takes effect and what guards it. Data only; it reads and writes
// no preference. Built once on first use (thread-safe), read-only afterwards,
// usable from any thread.
//
// Anchors name entries: "setting:" and a name ("setting:logRetention"), an
// older alias ("setting:autoOpen"), or an entry's anchor followed by a full stop
// and a finer target ("setting:theme.preview").
namespace AppSettingsRegistry {

// Every entry, in table order (the order of knownAnchors, searchable() and the
// first-match rule of definition()).
const QList<AppSettingDefinition>& definitions();

// Each entry's id followed by its aliases, in table order: the anchors the
// settings pages register for the global search to scroll to.
const QStringList& knownAnchors();

// The searchable entries whose visibility is standard, or developer when
// `showDeveloperSettings`; unavailable entries never.
QList<AppSettingDefinition> searchable(bool showDeveloperSettings);

// The entry an anchor names: the first entry, in table order, whose id equals
// it, one of whose aliases equals it, or whose id followed by "." begins it.
// Exact, case-sensitive comparisons. None for a missing or unknown anchor.
std::optional<AppSettingDefinition> definition(const std::optional<QString>& anchor);

// The category of definition(anchor); general when no entry matches.
AppSettingsCategory category(const std::optional<QString>& anchor);

// The same lookup among a given table (for tests of the matching rules).
std::optional<AppSettingDefinition> definition(const QList<AppSettingDefinition>& table,
                                               const std::optional<QString>& anchor);
QList<AppSettingDefinition> searchable(const QList<AppSettingDefinition>& table, bool showDeveloperSettings);

} // namespace AppSettingsRegistry

namespace AppSettingsCategories {
// The category that shows the entry an anchor names (AppSettingsRegistry::category).
AppSettingsCategory category(const std::optional<QString>& anchor);
} // namespace AppSettingsCategories

} // namespace veltor
