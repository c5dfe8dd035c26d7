// The status-bar groups computed from the status input: verdicts, fractions,
// values, detail lines and target screens, one table of inputs per group; the
// highlighted group per screen; the managed tool counts of a tool path set.

#include "Services/PipelineStatus/PipelineStatusEvaluator.h"

#include "Services/Core/Localization.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <gtest/gtest.h>

#include <functional>

namespace veltor {
namespace {

using R = PipelineReadiness;
using Mutate = std::function<void(PipelineStatusInput&)>;

struct GroupCase {
    const char* name;
    Mutate mutate;
    R readiness;
    double fraction;
    std::optional<QString> value;
    QString detail;
};

// Restores the interface language a test changes.
class LanguageGuard {
public:
    explicit LanguageGuard(Language language) : previous(Localization::interfaceLanguage())
    {
        Localization::setInterfaceLanguage(language);
    }
    ~LanguageGuard() { Localization::setInterfaceLanguage(previous); }

private:
    Language previous;
};

void expectGroup(const PipelineStatusGroup& group, const GroupCase& c)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group.readiness, c.readiness);
    EXPECT_DOUBLE_EQ(group.fraction, c.fraction);
    EXPECT_EQ(group.valueText, c.value);
    EXPECT_EQ(group.detail, c.detail);
}

PipelineStatusInput with(const Mutate& mutate)
{
    PipelineStatusInput input = PipelineStatusInput::empty();
    mutate(input);
    return input;
}

QList<ToolReadiness> toolsReady(std::initializer_list<std::pair<const char*, bool>> list)
{
    QList<ToolReadiness> tools;
    for (const auto& [name, ready] : list)
        tools.append(ToolReadiness{QString::fromLatin1(name), ready});
    return tools;
}

QList<ToolReadiness> allCore(bool bwaReady = true)
{
    return toolsReady({{"samtools", true}, {"bcftools", true}, {"tabix", true}, {"bgzip", true}, {"bwa", bwaReady}});
}

TEST(PipelineStatusEvaluator, EmptyInputGivesFourMissingGroupsInOrder)
{
    const LanguageGuard german(Language::german);
    const QList<PipelineStatusGroup> groups = PipelineStatusEvaluator::evaluate(PipelineStatusInput::empty());
    ASSERT_EQ(groups.size(), 4);
    const PipelineStatusGroupID ids[] = {PipelineStatusGroupID::directories, PipelineStatusGroupID::input,
                                         PipelineStatusGroupID::tools, PipelineStatusGroupID::references};
    const AppSection sections[] = {AppSection::settings, AppSection::analyze, AppSection::tools,
                                   AppSection::references};
    const char* labels[] = {"Verzeichnisse", "Eingabe", "Tools", "Referenzen"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(groups[i].id, ids[i]);
        EXPECT_EQ(groups[i].targetSection, sections[i]);
        EXPECT_EQ(groups[i].label, QString::fromUtf8(labels[i]));
        EXPECT_EQ(groups[i].readiness, R::missing);
    }
    expectGroup(groups[0],
                {"directories",
                 {},
                 R::missing,
                 1.0 / 3.0,
                 QStringLiteral("1/3"),
                 QStringLiteral("Referenzbibliothek: nicht gesetzt\nAusgabeverzeichnis: nicht gesetzt\n"
                                "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht gesetzt")});
    expectGroup(groups[1],
                {"input",
                 {},
                 R::missing,
                 0.0,
                 std::nullopt,
                 QStringLiteral("BAM: nicht geladen\nFASTQ: nicht geladen\nTXT: nicht geladen")});
    expectGroup(groups[2],
                {"tools", {}, R::missing, 0.0, QStringLiteral("0/0"), QStringLiteral("Tools: 0/0 installiert")});
    expectGroup(groups[3],
                {"references",
                 {},
                 R::missing,
                 0.0,
                 QStringLiteral("0/3"),
                 QStringLiteral("Referenzgenom: fehlt\ndbSNP: fehlt\nClinVar: fehlt")});
}

TEST(PipelineStatusEvaluator, LabelsFollowTheInterfaceLanguage)
{
    const LanguageGuard english(Language::english);
    const QList<PipelineStatusGroup> groups = PipelineStatusEvaluator::evaluate(PipelineStatusInput::empty());
    EXPECT_EQ(groups[0].label, QStringLiteral("Folders"));
    EXPECT_EQ(groups[3].label, QStringLiteral("References"));
    // The detail lines are fixed German texts in every language.
    EXPECT_TRUE(groups[1].detail.startsWith(QStringLiteral("BAM: nicht geladen")));
}

const Mutate allFoldersFine = [](PipelineStatusInput& in) {
    in.referenceLibrarySet = true;
    in.outputDirSet = true;
};

TEST(PipelineStatusEvaluator, DirectoriesTable)
{
    const GroupCase cases[] = {
        {"all set, no tools folder", allFoldersFine, R::ready, 1.0, QStringLiteral("3/3"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht gesetzt")},
        {"library set but unreachable",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.referenceLibraryReachable = false;
             in.toolsDirSet = true;
         },
         R::missing, 3.0 / 4.0, QStringLiteral("3/4"),
         QStringLiteral("Referenzbibliothek: nicht erreichbar\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: erreichbar")},
        {"tools folder chosen but missing",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.toolsDirSet = true;
             in.toolsDirReachable = false;
         },
         R::partial, 3.0 / 4.0, QStringLiteral("3/4"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht erreichbar")},
        {"tools folder chosen and reachable",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.toolsDirSet = true;
         },
         R::ready, 1.0, QStringLiteral("4/4"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: erreichbar")},
        {"library only, no output folder", [](PipelineStatusInput& in) { in.referenceLibrarySet = true; }, R::partial,
         2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: nicht gesetzt\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht gesetzt")},
        {"temporary folder unreachable",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.tempDirReachable = false;
         },
         R::partial, 2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: nicht erreichbar\nTools-Installationspfad: nicht gesetzt")},
        {"output folder set but unreachable",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.outputDirReachable = false;
         },
         R::partial, 2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzbibliothek: erreichbar\nAusgabeverzeichnis: nicht erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht gesetzt")},
        {"unset library counts as missing though marked reachable",
         [](PipelineStatusInput& in) {
             allFoldersFine(in);
             in.referenceLibrarySet = false;
         },
         R::missing, 2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzbibliothek: nicht gesetzt\nAusgabeverzeichnis: erreichbar\n"
                        "Temporäres Verzeichnis: erreichbar\nTools-Installationspfad: nicht gesetzt")},
    };
    for (const GroupCase& c : cases)
        expectGroup(PipelineStatusEvaluator::directories(with(c.mutate)), c);
}

TEST(PipelineStatusEvaluator, InputTable)
{
    const GroupCase cases[] = {
        {"unindexed BAM only", [](PipelineStatusInput& in) { in.bamName = QStringLiteral("sample.bam"); }, R::partial,
         0.5, QStringLiteral("BAM"),
         QStringLiteral("BAM: sample.bam (nicht indexiert)\nFASTQ: nicht geladen\nTXT: nicht geladen")},
        {"indexed BAM",
         [](PipelineStatusInput& in) {
             in.bamName = QStringLiteral("sample.bam");
             in.bamIndexed = true;
         },
         R::ready, 1.0, QStringLiteral("BAM"),
         QStringLiteral("BAM: sample.bam\nFASTQ: nicht geladen\nTXT: nicht geladen")},
        {"unindexed BAM with R1",
         [](PipelineStatusInput& in) {
             in.bamName = QStringLiteral("sample.bam");
             in.fastqR1Set = true;
         },
         R::ready, 1.0, QStringLiteral("BAM+FASTQ"),
         QStringLiteral("BAM: sample.bam (nicht indexiert)\nFASTQ: geladen (R1)\nTXT: nicht geladen")},
        {"R2 alone loads nothing", [](PipelineStatusInput& in) { in.fastqR2Set = true; }, R::missing, 0.0, std::nullopt,
         QStringLiteral("BAM: nicht geladen\nFASTQ: nicht geladen\nTXT: nicht geladen")},
        {"paired FASTQ",
         [](PipelineStatusInput& in) {
             in.fastqR1Set = true;
             in.fastqR2Set = true;
         },
         R::ready, 1.0, QStringLiteral("FASTQ"),
         QStringLiteral("BAM: nicht geladen\nFASTQ: geladen (R1+R2)\nTXT: nicht geladen")},
        {"BAM and TXT",
         [](PipelineStatusInput& in) {
             in.bamName = QStringLiteral("a.bam");
             in.txtName = QStringLiteral("raw.txt");
         },
         R::ready, 1.0, QStringLiteral("BAM+TXT"),
         QStringLiteral("BAM: a.bam (nicht indexiert)\nFASTQ: nicht geladen\nTXT: raw.txt")},
        {"all three",
         [](PipelineStatusInput& in) {
             in.bamName = QStringLiteral("a.bam");
             in.bamIndexed = true;
             in.fastqR1Set = true;
             in.txtName = QStringLiteral("raw.txt");
         },
         R::ready, 1.0, QStringLiteral("BAM+FASTQ+TXT"),
         QStringLiteral("BAM: a.bam\nFASTQ: geladen (R1)\nTXT: raw.txt")},
    };
    for (const GroupCase& c : cases)
        expectGroup(PipelineStatusEvaluator::inputGroup(with(c.mutate)), c);
}

TEST(PipelineStatusEvaluator, ToolsTable)
{
    const GroupCase cases[] = {
        {"bwa and mosdepth missing, no managed counts",
         [](PipelineStatusInput& in) {
             in.coreTools = allCore(false);
             in.recommendedTools = toolsReady({{"mosdepth", false}, {"minimap2", true}});
         },
         R::missing, 4.0 / 5.0, QStringLiteral("4/5"),
         QStringLiteral("Tools: 4/5 installiert\nKern fehlt: bwa\nEmpfohlen fehlt: mosdepth")},
        {"core ready, mosdepth missing, 20 of 26 managed",
         [](PipelineStatusInput& in) {
             in.coreTools = allCore();
             in.recommendedTools = toolsReady({{"mosdepth", false}, {"minimap2", true}});
             in.toolsInstalled = 20;
             in.toolsTotal = 26;
         },
         R::partial, 20.0 / 26.0, QStringLiteral("20/26"),
         QStringLiteral("Tools: 20/26 installiert\nEmpfohlen fehlt: mosdepth")},
        {"everything ready but no managed tool installed",
         [](PipelineStatusInput& in) {
             in.coreTools = allCore();
             in.recommendedTools = toolsReady({{"mosdepth", true}, {"minimap2", true}});
             in.toolsInstalled = 0;
             in.toolsTotal = 26;
         },
         R::missing, 0.0, QStringLiteral("0/26"), QStringLiteral("Tools: 0/26 installiert")},
        {"everything ready, counts from the core list",
         [](PipelineStatusInput& in) {
             in.coreTools = allCore();
             in.recommendedTools = toolsReady({{"mosdepth", true}, {"minimap2", true}});
         },
         R::ready, 1.0, QStringLiteral("5/5"), QStringLiteral("Tools: 5/5 installiert")},
        {"several missing keep list order",
         [](PipelineStatusInput& in) {
             in.coreTools = toolsReady({{"samtools", false}, {"bcftools", true}, {"tabix", false}});
             in.recommendedTools = toolsReady({{"mosdepth", false}, {"minimap2", false}});
             in.toolsInstalled = 3;
             in.toolsTotal = 26;
         },
         R::missing, 3.0 / 26.0, QStringLiteral("3/26"),
         QStringLiteral("Tools: 3/26 installiert\nKern fehlt: samtools, tabix\nEmpfohlen fehlt: mosdepth, minimap2")},
    };
    for (const GroupCase& c : cases)
        expectGroup(PipelineStatusEvaluator::tools(with(c.mutate)), c);
}

TEST(PipelineStatusEvaluator, ReferencesTable)
{
    const GroupCase cases[] = {
        {"10 of 12 assets, 2 missing",
         [](PipelineStatusInput& in) {
             in.referenceAssetsReady = 10;
             in.referenceAssetsTotal = 12;
             in.referenceAssetsMissing = 2;
         },
         R::partial, 10.0 / 12.0, QStringLiteral("10/12"), QStringLiteral("Referenz-Assets: 10/12 bereit\nFehlt: 2")},
        {"all assets ready but one inconsistent",
         [](PipelineStatusInput& in) {
             in.referenceAssetsReady = 12;
             in.referenceAssetsTotal = 12;
             in.referenceAssetsInconsistent = 1;
         },
         R::missing, 1.0, QStringLiteral("12/12"), QStringLiteral("Referenz-Assets: 12/12 bereit\nInkonsistent: 1")},
        {"all assets ready",
         [](PipelineStatusInput& in) {
             in.referenceAssetsReady = 12;
             in.referenceAssetsTotal = 12;
             in.referenceVeltorReady = false; // the flags play no part with counts
         },
         R::ready, 1.0, QStringLiteral("12/12"), QStringLiteral("Referenz-Assets: 12/12 bereit")},
        {"no asset ready",
         [](PipelineStatusInput& in) {
             in.referenceAssetsTotal = 4;
             in.referenceAssetsMissing = 4;
             in.referenceVeltorReady = true;
             in.dbsnpReady = true;
             in.clinvarReady = true;
         },
         R::missing, 0.0, QStringLiteral("0/4"), QStringLiteral("Referenz-Assets: 0/4 bereit\nFehlt: 4")},
        {"flags: reference and dbSNP",
         [](PipelineStatusInput& in) {
             in.referenceVeltorReady = true;
             in.dbsnpReady = true;
         },
         R::partial, 2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzgenom: bereit\ndbSNP: bereit\nClinVar: fehlt")},
        {"flags: databases without reference",
         [](PipelineStatusInput& in) {
             in.dbsnpReady = true;
             in.clinvarReady = true;
         },
         R::missing, 2.0 / 3.0, QStringLiteral("2/3"),
         QStringLiteral("Referenzgenom: fehlt\ndbSNP: bereit\nClinVar: bereit")},
        {"flags: all three",
         [](PipelineStatusInput& in) {
             in.referenceVeltorReady = true;
             in.dbsnpReady = true;
             in.clinvarReady = true;
         },
         R::ready, 1.0, QStringLiteral("3/3"), QStringLiteral("Referenzgenom: bereit\ndbSNP: bereit\nClinVar: bereit")},
    };
    for (const GroupCase& c : cases)
        expectGroup(PipelineStatusEvaluator::references(with(c.mutate)), c);
}

TEST(PipelineStatusEvaluator, GroupsAreEqualOnlyWhenEveryFieldIs)
{
    const PipelineStatusGroup base = PipelineStatusEvaluator::tools(PipelineStatusInput::empty());
    EXPECT_EQ(base, PipelineStatusEvaluator::tools(PipelineStatusInput::empty()));
    PipelineStatusGroup other = base;
    other.targetSection = AppSection::logs;
    EXPECT_NE(base, other);
    other = base;
    other.valueText.reset();
    EXPECT_NE(base, other);
}

TEST(PipelineStatusGroupID, RawValuesRoundTripExactly)
{
    ASSERT_EQ(PipelineStatusGroupIDs::all.size(), 4U);
    for (PipelineStatusGroupID id : PipelineStatusGroupIDs::all)
        EXPECT_EQ(PipelineStatusGroupIDs::fromRawValue(PipelineStatusGroupIDs::rawValue(id)), id);
    EXPECT_EQ(PipelineStatusGroupIDs::fromRawValue(QStringLiteral("input")), PipelineStatusGroupID::input);
    EXPECT_EQ(PipelineStatusGroupIDs::fromRawValue(QStringLiteral("Input")), std::nullopt);
    EXPECT_EQ(PipelineStatusGroupIDs::fromRawValue(QStringLiteral("tools ")), std::nullopt);
    EXPECT_EQ(PipelineStatusGroupIDs::fromRawValue(QString()), std::nullopt);
}

TEST(PipelineStatusTimelineSelection, HighlightsTheOpenScreensGroup)
{
    const std::pair<AppSection, std::optional<PipelineStatusGroupID>> table[] = {
        {AppSection::settings, PipelineStatusGroupID::directories},
        {AppSection::fastq, PipelineStatusGroupID::input},
        {AppSection::analyze, PipelineStatusGroupID::input},
        {AppSection::snpSearch, PipelineStatusGroupID::input},
        {AppSection::tools, PipelineStatusGroupID::tools},
        {AppSection::references, PipelineStatusGroupID::references},
        {AppSection::start, std::nullopt},
        {AppSection::reports, std::nullopt},
        {AppSection::logs, std::nullopt},
        {AppSection::appSettings, std::nullopt},
        {AppSection::artifacts, std::nullopt},
    };
    for (const auto& [section, expected] : table)
        EXPECT_EQ(PipelineStatusTimelineSelection::activeGroupID(section), expected) << int(section);
}

TEST(ToolPathsManagedCounts, CountsPresentNonEmptyManagedPaths)
{
    ToolPaths none;
    EXPECT_EQ(none.managedToolTotal(), 26);
    EXPECT_EQ(none.managedInstalledCount(), 0);

    ToolPaths paths;
    paths.samtools = QStringLiteral("/opt/t/samtools");
    paths.bracken = QStringLiteral("/opt/t/bracken");
    paths.picardJar = QStringLiteral("/opt/t/picard.jar"); // no launcher: the jar counts
    paths.bwa = QString();                                 // present but empty: not installed
    // Not managed: never counted.
    paths.bgzip = QStringLiteral("/usr/bin/bgzip");
    paths.sambamba = QStringLiteral("/opt/t/sambamba");
    paths.t1kHlaReference = QStringLiteral("/opt/t/hla.fa");
    paths.verifyBamID2 = QStringLiteral("/opt/t/verifybamid2");
    paths.prsice2 = QStringLiteral("/opt/t/prsice");
    paths.vep = QStringLiteral("/opt/t/vep");
    EXPECT_EQ(paths.managedInstalledCount(), 3);
    EXPECT_EQ(paths.managedToolTotal(), 26);

    const QList<std::optional<QString>> list = paths.managedExecutablePaths();
    ASSERT_EQ(list.size(), 26);
    EXPECT_EQ(list.front(), paths.samtools);
    EXPECT_EQ(list[11], paths.picardJar);
    EXPECT_EQ(list.back(), paths.bracken);

    paths.picardBin = QStringLiteral("/opt/t/picard");
    EXPECT_EQ(paths.managedExecutablePaths()[11], paths.picardBin);
    EXPECT_EQ(paths.managedInstalledCount(), 3);
}

} // namespace
} // namespace veltor
