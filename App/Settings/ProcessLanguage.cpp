#include "App/Settings/ProcessLanguage.h"

#include "Services/Runtime/DefaultsStore.h"

#include <QStringList>

namespace veltor::ProcessLanguage {
namespace {

std::optional<Language> explicitLanguage(const DefaultsStore& defaults)
{
    // QSettings reads a one-element list back as plain text; toStringList()
    // takes both forms.
    const QStringList languages = defaults.value(languagesKey).toStringList();
    QString code = languages.isEmpty() ? QString() : languages.constFirst().trimmed();
    if (code.isEmpty())
        code = defaults.value(localeKey).toString().trimmed();
    return code.isEmpty() ? std::nullopt : fromRaw<Language>(code);
}

} // namespace

Language storedLanguage(const DefaultsStore& defaults, const QLocale& systemLocale)
{
    if (const std::optional<Language> language = explicitLanguage(defaults))
        return *language;
    return systemLocale.language() == QLocale::German ? Language::german : Language::english;
}

Language applyStored(const DefaultsStore& defaults, const QLocale& systemLocale)
{
    const std::optional<Language> chosen = explicitLanguage(defaults);
    const Language language = storedLanguage(defaults, systemLocale);
    Localization::setInterfaceLanguage(language);
    QLocale::setDefault(chosen ? QLocale(toRaw(*chosen)) : systemLocale);
    return language;
}

} // namespace veltor::ProcessLanguage
