#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <type_traits>

namespace veltor {

// The two languages of interface texts and reports.
enum class Language { german, english };

template <> struct EnumCases<Language> {
    static constexpr std::array values{
        std::pair{Language::german, std::string_view("de")},
        std::pair{Language::english, std::string_view("en")},
    };
};

// Interface texts are dotted keys ("settings.group.diskSpace") looked up in one
// table per language, compiled in from resources/l10n/<lang>/*.json. Texts take
// positional arguments %1 ... %9, which a translation may reorder.
namespace Localization {

// The language of interface texts; German until the settings say otherwise.
// Thread-safe; a change applies to texts looked up afterwards.
Language interfaceLanguage();
void setInterfaceLanguage(Language language);

// The raw text behind a key, or a visible "⟦key⟧" when the table lacks it (a
// missing key is logged once, never thrown: a text must never crash a screen).
QString lookup(Language language, const QString& key);
bool contains(Language language, const QString& key);

// Every key of a language's table, sorted; for the tables' consistency test.
QStringList keys(Language language);

// Keys that more than one table file defines (a key belongs to exactly one).
QStringList duplicateKeys(Language language);

// Replaces %1 ... %99 in one pass, so a '%2' inside an argument stays as it is.
// A placeholder without an argument is left in place.
QString format(const QString& text, const QStringList& arguments);

// The placeholder numbers a text uses, sorted and unique ("%2 of %1" -> 1, 2).
QList<int> placeholders(const QString& text);

} // namespace Localization

namespace detail {
inline QString l10nArgument(const QString& value)
{
    return value;
}
inline QString l10nArgument(const char* value)
{
    return QString::fromUtf8(value);
}
inline QString l10nArgument(QStringView value)
{
    return value.toString();
}
inline QString l10nArgument(QLatin1StringView value)
{
    return QString(value);
}
template <std::integral T>
requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>) QString l10nArgument(T value)
{
    return QString::number(value);
}
inline QString l10nArgument(double value)
{
    return QString::number(value);
}
} // namespace detail

// The interface text for a key, formatted with positional arguments.
template <class... Args> QString l10n(const QString& key, const Args&... args)
{
    return Localization::format(Localization::lookup(Localization::interfaceLanguage(), key),
                                QStringList{detail::l10nArgument(args)...});
}

// The same in a given language (reports choose theirs per generation).
template <class... Args> QString l10nIn(Language language, const QString& key, const Args&... args)
{
    return Localization::format(Localization::lookup(language, key), QStringList{detail::l10nArgument(args)...});
}

} // namespace veltor
