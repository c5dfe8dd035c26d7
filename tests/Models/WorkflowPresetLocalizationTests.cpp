#include "Models/WorkflowPreset.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <optional>

namespace veltor {
namespace {

const QString hlaAnalysisID = QStringLiteral("00000000-0007-0000-0000-000000000007");
const QString combinedReportID = QStringLiteral("00000000-0011-0000-0000-000000000011");

// Writes (or, with none, removes) the interface-language choice where the
// settings keep it.
void setLanguageChoice(const std::optional<QString>& choice)
{
    DefaultsStore& defaults = VeltorRuntime::defaults();
    if (choice)
        defaults.setValue(QStringLiteral("appLanguagePreference"), *choice);
    else
        defaults.remove(QStringLiteral("appLanguagePreference"));
}

WorkflowPreset storedTexts(const QString& id, bool builtIn)
{
    return WorkflowPreset({.id = *json::uuidFromText(id),
                           .name = QStringLiteral("Gespeicherter Name"),
                           .description = QStringLiteral("Gespeicherte Beschreibung"),
                           .isBuiltIn = builtIn});
}

class WorkflowPresetTexts : public ::testing::Test {
protected:
    test::TestRoot root;
};

TEST_F(WorkflowPresetTexts, LanguageChoiceIsReadOnEveryUse)
{
    const bool systemIsGerman = QLocale::system().language() == QLocale::German;
    struct Case {
        std::optional<QString> choice;
        bool german;
    };
    const Case cases[] = {
        {QStringLiteral("de"), true},
        {QStringLiteral("en"), false},
        {QStringLiteral("de"), true},
        {std::nullopt, systemIsGerman},
        {QStringLiteral("system"), systemIsGerman},
        {QStringLiteral("DE"), systemIsGerman},
        {QString(), systemIsGerman},
    };
    const WorkflowPreset hla = storedTexts(hlaAnalysisID, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.value_or(QStringLiteral("<absent>")).toStdString());
        setLanguageChoice(c.choice);
        EXPECT_EQ(WorkflowPreset::usesGermanAppLanguage(), c.german);
        EXPECT_EQ(hla.localizedName(), c.german ? QStringLiteral("HLA-Analyse") : QStringLiteral("HLA Analysis"));
        EXPECT_EQ(hla.localizedDescription(),
                  c.german ? QStringLiteral("HLA-Typisierung und HTML-Berichterstellung direkt aus einer BAM-Datei. "
                                            "Bestimmt HLA-Allele für alle klinisch relevanten Gene.")
                           : QStringLiteral("HLA typing and HTML report generation directly from a BAM file. "
                                            "Determines HLA alleles for all clinically relevant genes."));
    }
}

TEST_F(WorkflowPresetTexts, UserPresetsAndUnknownBuiltInsShowTheirStoredTexts)
{
    setLanguageChoice(QStringLiteral("en"));
    for (const WorkflowPreset& preset : {storedTexts(hlaAnalysisID, false),
                                         storedTexts(QStringLiteral("00000000-0012-0000-0000-000000000012"), true)}) {
        EXPECT_EQ(preset.localizedName(), QStringLiteral("Gespeicherter Name"));
        EXPECT_EQ(preset.localizedDescription(), QStringLiteral("Gespeicherte Beschreibung"));
    }
}

TEST_F(WorkflowPresetTexts, BuiltInNamesInBothLanguages)
{
    struct Case {
        const char* id;
        const char* german;
        const char* english;
    };
    const Case cases[] = {
        {"00000000-0010-0000-0000-000000000010", "FASTQ → BAM (hs38d1)", "FASTQ → BAM (hs38d1)"},
        {"00000000-0006-0000-0000-000000000006", "FASTQ → Microarray", "FASTQ → Microarray"},
        {"00000000-0009-0000-0000-000000000009", "FASTQ + BAM → Komplettbericht", "Complete Medical Genomics Report"},
        {"00000000-0007-0000-0000-000000000007", "HLA-Analyse", "HLA Analysis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const WorkflowPreset preset = storedTexts(QString::fromUtf8(c.id), true);
        setLanguageChoice(QStringLiteral("de"));
        EXPECT_EQ(preset.localizedName(), QString::fromUtf8(c.german));
        const QString germanDescription = preset.localizedDescription();
        setLanguageChoice(QStringLiteral("en"));
        EXPECT_EQ(preset.localizedName(), QString::fromUtf8(c.english));
        const QString englishDescription = preset.localizedDescription();
        for (const QString& description : {germanDescription, englishDescription}) {
            EXPECT_FALSE(description.isEmpty());
            EXPECT_FALSE(description.contains(u'⟦')) << "missing text";
        }
        EXPECT_NE(germanDescription, englishDescription);
    }
}

TEST_F(WorkflowPresetTexts, CombinedReportFollowsTheInterfaceLanguageOfTheTables)
{
    const WorkflowPreset preset = storedTexts(combinedReportID, true);
    setLanguageChoice(QStringLiteral("de"));
    const Language before = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::english);
    EXPECT_EQ(preset.localizedName(), QStringLiteral("FASTQ → BAM + Complete Report"));
    Localization::setInterfaceLanguage(Language::german);
    EXPECT_EQ(preset.localizedName(), QStringLiteral("FASTQ → BAM + Komplettbericht"));
    EXPECT_TRUE(preset.localizedDescription().startsWith(QStringLiteral("Erzeugt aus FASTQ R1/R2")));
    Localization::setInterfaceLanguage(before);
}

} // namespace
} // namespace veltor
