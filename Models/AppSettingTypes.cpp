#include "Models/AppSettingTypes.h"

#include "Services/Core/Localization.h"

#include <QHash>
#include <QJsonDocument>

namespace veltor {

namespace detail {

void throwUnknownSettingValue(const QString& key, const QJsonValue& value)
{
    const QString shown = value.isString() ? value.toString() : QString::number(value.toDouble());
    throw JsonDecodeError(key, QStringLiteral("unknown value \"%1\"").arg(shown));
}

void throwMistypedSettingValue(const QString& key, const char* expected)
{
    throw JsonDecodeError(key, QStringLiteral("expected %1").arg(QLatin1StringView(expected)));
}

} // namespace detail

template <>
InterruptedRunScanPolicy fromJsonValue<InterruptedRunScanPolicy>(const QJsonValue& value, const QString& key)
{
    if (!value.isString())
        detail::throwMistypedSettingValue(key, "a string");
    const QString text = value.toString();
    // "automatic" is what earlier versions wrote for the policy that now asks.
    if (text == u"ask" || text == u"automatic")
        return InterruptedRunScanPolicy::ask;
    if (text == u"off")
        return InterruptedRunScanPolicy::off;
    throw JsonDecodeError(key, QStringLiteral("Unknown interrupted run scan policy."));
}

// --- localisation --------------------------------------------------------------------

namespace AppSettingsLocalization {

QString string(const QString& key, const QString& fallback, const std::optional<QString>& languageCode)
{
    std::optional<Language> language;
    if (languageCode)
        language = fromRaw<Language>(*languageCode);
    const Language table = language.value_or(Localization::interfaceLanguage());
    // Checked first so that a key without a text shows its fallback, never the
    // visible missing-key marker.
    return Localization::contains(table, key) ? Localization::lookup(table, key) : fallback;
}

} // namespace AppSettingsLocalization

// --- categories ----------------------------------------------------------------------

namespace {

struct CategoryTexts {
    AppSettingsCategory category;
    const char* titleKey;
    const char* titleFallback;
    const char* subtitleFallback;
    const char* icon;
};

// The subtitle key is the title key followed by ".subtitle".
constexpr CategoryTexts categoryTexts[] = {
    {AppSettingsCategory::general, "settings.category.general", "Allgemein", "Erscheinungsbild, Sprache und Fenster.",
     "gearshape"},
    {AppSettingsCategory::runs, "settings.category.runs", "Analysen",
     "Leistung, Standardwerte und Verhalten von Läufen.", "gauge.with.dots.needle.50percent"},
    {AppSettingsCategory::reports, "settings.category.reports", "Berichte",
     "Sprache, Eingaben und Erzeugung von PDF-Berichten.", "doc.richtext"},
    {AppSettingsCategory::notifications, "settings.category.notifications", "Mitteilungen",
     "Hinweise in Veltor und Mitteilungen des Systems.", "bell"},
    {AppSettingsCategory::storage, "settings.category.storage", "Speicher",
     "Speicherreserve, Aufbewahrung und lokale Daten.", "internaldrive"},
    {AppSettingsCategory::privacy, "settings.category.privacy", "Datenschutz",
     "Was Veltor lokal hält und was online geprüft wird.", "hand.raised"},
    {AppSettingsCategory::updates, "settings.category.updates", "Updates",
     "Neue Versionen von Veltor sicher prüfen und installieren.", "arrow.down.circle"},
    {AppSettingsCategory::advanced, "settings.category.advanced", "Erweitert",
     "Einstellungen sichern, zurücksetzen und Entwicklerfunktionen.", "slider.horizontal.3"},
    {AppSettingsCategory::about, "settings.category.about", "Über Veltor", "Version, Hilfe, Kontakt und Lizenzen.",
     "info.circle"},
};

const CategoryTexts& textsOf(AppSettingsCategory category)
{
    for (const CategoryTexts& texts : categoryTexts)
        if (texts.category == category)
            return texts;
    return categoryTexts[0];
}

} // namespace

namespace AppSettingsCategories {

QString titleKey(AppSettingsCategory category)
{
    return QString::fromUtf8(textsOf(category).titleKey);
}

QString subtitleKey(AppSettingsCategory category)
{
    return titleKey(category) + QStringLiteral(".subtitle");
}

QString localizedTitle(AppSettingsCategory category, const std::optional<QString>& languageCode)
{
    return AppSettingsLocalization::string(titleKey(category), QString::fromUtf8(textsOf(category).titleFallback),
                                           languageCode);
}

QString localizedSubtitle(AppSettingsCategory category, const std::optional<QString>& languageCode)
{
    return AppSettingsLocalization::string(subtitleKey(category), QString::fromUtf8(textsOf(category).subtitleFallback),
                                           languageCode);
}

QString icon(AppSettingsCategory category)
{
    return QString::fromUtf8(textsOf(category).icon);
}

} // namespace AppSettingsCategories

// --- definition ----------------------------------------------------------------------

QString AppSettingDefinition::localizedTitle(const std::optional<QString>& languageCode) const
{
    return AppSettingsLocalization::string(titleKey, titleFallback, languageCode);
}

QString AppSettingDefinition::localizedDetail(const std::optional<QString>& languageCode) const
{
    return AppSettingsLocalization::string(detailKey, detailFallback, languageCode);
}

size_t qHash(const AppSettingDefinition& definition, size_t seed)
{
    size_t hash =
        qHashMulti(seed, definition.id, int(definition.category), definition.icon, definition.titleKey,
                   definition.titleFallback, definition.detailKey, definition.detailFallback, definition.searchTerms,
                   definition.optionGroup ? int(*definition.optionGroup) + 1 : 0, definition.aliases,
                   int(definition.scope), int(definition.visibility), definition.isSearchable);
    for (const AppSettingEffect effect : definition.effects)
        hash = qHashMulti(hash, int(effect));
    hash = qHashMulti(hash, -1); // keeps the effects apart from the guards
    for (const AppSettingGuard guard : definition.guards)
        hash = qHashMulti(hash, int(guard));
    return hash;
}

} // namespace veltor
