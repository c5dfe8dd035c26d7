#include "Services/Runtime/VeltorLanguagePreference.h"

#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/VeltorRuntime.h"

namespace veltor {
namespace {

// The system locale's language code; empty for a locale without a language
// (the C locale, or no language at all).
QString languageCodeOf(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(language);
}

} // namespace

QString VeltorLanguagePreference::id() const
{
    return toRaw(m_case);
}

QString VeltorLanguagePreference::effectiveLanguageCode(const QLocale& systemLocale) const
{
    switch (m_case) {
    case de: return QStringLiteral("de");
    case en: return QStringLiteral("en");
    case system: break;
    }
    const QString code = languageCodeOf(systemLocale);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

QLocale VeltorLanguagePreference::locale(const QLocale& systemLocale) const
{
    return QLocale(effectiveLanguageCode(systemLocale));
}

bool VeltorLanguagePreference::usesGerman(const QLocale& systemLocale) const
{
    switch (m_case) {
    case de: return true;
    case en: return false;
    case system: break;
    }
    return languageCodeOf(systemLocale) == u"de";
}

VeltorLanguagePreference VeltorLanguagePreference::pinnedForReport(const QLocale& systemLocale) const
{
    return isEnglish(systemLocale) ? en : de;
}

Language VeltorLanguagePreference::textLanguage(const QLocale& systemLocale) const
{
    return usesGerman(systemLocale) ? Language::german : Language::english;
}

VeltorLanguagePreference VeltorLanguagePreference::valueFrom(const std::optional<QString>& text)
{
    if (!text)
        return system;
    return fromRaw<Case>(*text).value_or(system);
}

VeltorLanguagePreference VeltorLanguagePreference::reportPreference()
{
    return reportPreference(VeltorRuntime::defaults());
}

VeltorLanguagePreference VeltorLanguagePreference::reportPreference(const DefaultsStore& defaults)
{
    if (const std::optional<Language> pinned = ReportLanguageOverride::current())
        return *pinned == Language::german ? de : en;
    const QString key = QStringLiteral("reportLanguagePreference");
    if (!defaults.contains(key))
        return system;
    return valueFrom(defaults.value(key).toString());
}

QString VeltorLanguagePreference::reportLocalizedString(const QString& key, const std::optional<QString>& languageCode)
{
    const QString code = languageCode ? *languageCode : reportPreference().effectiveLanguageCode();
    const std::optional<Language> language = fromRaw<Language>(code);
    if (!language || !Localization::contains(*language, key))
        return key;
    // A text equal to its key counts as missing, like no text at all.
    return Localization::lookup(*language, key);
}

} // namespace veltor
