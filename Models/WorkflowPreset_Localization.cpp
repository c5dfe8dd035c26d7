// The names and descriptions a preset shows, in the interface's language.
#include "Models/WorkflowPreset.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QLocale>

namespace veltor {
namespace {

// The settings' interface-language choice: "de", "en", or anything else for
// "follow the system". Read on every use so that a change applies at once.
QString appLanguagePreference()
{
    return VeltorRuntime::defaults().value(QStringLiteral("appLanguagePreference")).toString();
}

// Where a built-in preset's texts come from: the text tables, in the language
// usesGermanAppLanguage() picks, or, for the one preset whose texts follow the
// interface language of the tables, in that language.
struct BuiltInTexts {
    const char* id;
    const char* keyStem;
    bool chosenByAppLanguage;
};

constexpr BuiltInTexts builtInTexts[] = {
    {"00000000-0010-0000-0000-000000000010", "workflow.fastqToBAM", true},
    {"00000000-0011-0000-0000-000000000011", "workflow.fastqCompleteReport", false},
    {"00000000-0006-0000-0000-000000000006", "workflow.fastqToMicroarray", true},
    {"00000000-0009-0000-0000-000000000009", "workflow.completeMedicalReport", true},
    {"00000000-0007-0000-0000-000000000007", "workflow.hlaAnalysis", true},
};

const BuiltInTexts* builtInTextsFor(const WorkflowPreset& preset)
{
    if (!preset.isBuiltIn)
        return nullptr;
    const QString id = json::uuidText(preset.id);
    for (const BuiltInTexts& texts : builtInTexts)
        if (id == QLatin1StringView(texts.id))
            return &texts;
    return nullptr;
}

QString builtInText(const BuiltInTexts& texts, const char* suffix)
{
    const QString key = QLatin1StringView(texts.keyStem) + u'.' + QLatin1StringView(suffix);
    if (!texts.chosenByAppLanguage)
        return l10n(key);
    return l10nIn(WorkflowPreset::usesGermanAppLanguage() ? Language::german : Language::english, key);
}

} // namespace

bool WorkflowPreset::usesGermanAppLanguage()
{
    const QString choice = appLanguagePreference();
    if (choice == u"de")
        return true;
    if (choice == u"en")
        return false;
    // Follow the system; the C locale has no language and counts as not German.
    return QLocale::system().language() == QLocale::German;
}

QString WorkflowPreset::localizedName() const
{
    const BuiltInTexts* texts = builtInTextsFor(*this);
    return texts ? builtInText(*texts, "name") : name;
}

QString WorkflowPreset::localizedDescription() const
{
    const BuiltInTexts* texts = builtInTextsFor(*this);
    return texts ? builtInText(*texts, "description") : description;
}

} // namespace veltor
