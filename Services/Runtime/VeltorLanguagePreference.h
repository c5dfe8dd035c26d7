#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Core/TaskLocal.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace veltor {

class DefaultsStore;

// The one value with which the program chooses a language, used twice and
// independently: for the interface ("appLanguagePreference") and for reports
// ("reportLanguagePreference"). `system` follows the operating system's
// language. An immutable value, usable from any thread.
//
// Members that depend on the system's language take its locale as an argument
// that defaults to QLocale::system() (the user's language settings, unaffected
// by QLocale::setDefault).
class VeltorLanguagePreference {
public:
    enum Case { system, de, en };

    constexpr VeltorLanguagePreference(Case value = system) : m_case(value) {}
    constexpr Case value() const { return m_case; }
    constexpr bool operator==(const VeltorLanguagePreference&) const = default;

    // The raw value, also the identifier and the stored form: "system", "de", "en".
    QString id() const;

    // "de" for de, "en" for en; for system the language code of the system
    // locale ("fr" on a French system), or "en" when it has none (the C locale).
    QString effectiveLanguageCode(const QLocale& systemLocale = QLocale::system()) const;
    // A locale of effectiveLanguageCode().
    QLocale locale(const QLocale& systemLocale = QLocale::system()) const;
    // de: true; en: false; system: true exactly when the system language is German.
    bool usesGerman(const QLocale& systemLocale = QLocale::system()) const;
    bool isEnglish(const QLocale& systemLocale = QLocale::system()) const { return !usesGerman(systemLocale); }
    // en when isEnglish(), otherwise de; never system.
    VeltorLanguagePreference pinnedForReport(const QLocale& systemLocale = QLocale::system()) const;
    // The table of interface texts this choice reads from.
    Language textLanguage(const QLocale& systemLocale = QLocale::system()) const;

    // The case whose raw value equals `text` exactly (case-sensitive); system for
    // an absent or unrecognised text.
    static VeltorLanguagePreference valueFrom(const std::optional<QString>& text);

    // The report language pinned for the report generation running on this
    // thread, set only by report generation (ReportComposerConfiguration). Like
    // every TaskLocal it does not follow work to another thread by itself.
    using ReportLanguageOverride = TaskLocal<Language>;

    // The report language in force now: the pinned one inside a report
    // generation, otherwise valueFrom() of the text stored under
    // "reportLanguagePreference" (in VeltorRuntime::defaults() or `defaults`).
    static VeltorLanguagePreference reportPreference();
    static VeltorLanguagePreference reportPreference(const DefaultsStore& defaults);

    // The text of a localisation key in a language (the code of reportPreference()
    // when none is given): the table's text when it has one that differs from the
    // key, otherwise the key itself. Languages without a table ("fr") give the key.
    static QString reportLocalizedString(const QString& key, const std::optional<QString>& languageCode = std::nullopt);

private:
    Case m_case;
};

template <> struct EnumCases<VeltorLanguagePreference::Case> {
    static constexpr std::array values{
        std::pair{VeltorLanguagePreference::system, std::string_view("system")},
        std::pair{VeltorLanguagePreference::de, std::string_view("de")},
        std::pair{VeltorLanguagePreference::en, std::string_view("en")},
    };
};

} // namespace veltor
