#pragma once

#include "Services/Core/Localization.h"

#include <QLocale>
#include <QString>

namespace veltor {

class DefaultsStore;

// The process's language: which table interface texts come from and which
// locale formats numbers and dates. PreferencesState writes the choice to two
// keys of the defaults ("AppleLanguages", a one-element list, and "AppleLocale",
// both "de" or "en"; absent for "follow the system"); the application reads them
// at start-up, before the first text is looked up.
namespace ProcessLanguage {

inline const QString languagesKey = QStringLiteral("AppleLanguages");
inline const QString localeKey = QStringLiteral("AppleLocale");

// The language the stored keys name: German or English when they hold "de" or
// "en" (the first entry of the list, else the locale key), otherwise the
// system's: German when `systemLocale` is German, English for any other.
Language storedLanguage(const DefaultsStore& defaults, const QLocale& systemLocale = QLocale::system());

// Puts storedLanguage() in force for this process: the interface texts'
// language (Localization::setInterfaceLanguage) and QLocale's default (the
// stored language, or the system locale when none is stored). Affects texts and
// locales made afterwards. Returns the language applied. Call on the GUI thread.
Language applyStored(const DefaultsStore& defaults, const QLocale& systemLocale = QLocale::system());

} // namespace ProcessLanguage

} // namespace veltor
