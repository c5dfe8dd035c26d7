#include "Services/PipelineStatus/PipelinePrecheck.h"

#include "Services/Core/Localization.h"
#include "Services/Presets/BuiltInPresets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltor;
using T = PipelineStepType;
using Kind = PipelinePreflightRequirementKind;
using Issue = PipelinePreflightIssue;
using Decision = PipelinePreflightDecision;

namespace {

struct Step {
    T type;
    bool enabled = true;
};

WorkflowPreset preset(std::initializer_list<Step> steps, WorkflowPresetFields fields = {})
{
    fields.id = QUuid::createUuid();
    for (const Step& step : steps)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), step.type, step.enabled};
    return WorkflowPreset(fields);
}

BAMFile alignment(VeltorBuild build, bool chr = true, bool cram = false)
{
    BAMFile file(QUrl::fromLocalFile(cram ? "/data/sample.cram" : "/data/sample.bam"), cram);
    file.build = build;
    file.useChrPrefix = chr;
    return file;
}

class PipelinePrecheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        before = Localization::interfaceLanguage();
        Localization::setInterfaceLanguage(Language::english);
        library = root.filePath("library");
        ASSERT_TRUE(QDir().mkpath(library));
        state.referenceLibraryPath = library;
    }
    void TearDown() override { Localization::setInterfaceLanguage(before); }

    void write(const QString& name)
    {
        QFile file(QDir(library).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(">chr1\nACGT\n");
    }

    // Everything a calling and export workflow on hg38 needs.
    void installEverything()
    {
        state.tools.samtools = "/usr/bin/samtools";
        state.tools.bcftools = "/usr/bin/bcftools";
        state.tools.tabix = "/usr/bin/tabix";
        state.tools.python3 = "/usr/bin/python3";
        state.assemblies = {{"hs38d1", VeltorBuild::hg38, "https://example.invalid/hs38d1.fa.gz", std::nullopt},
                            {"hs37d5", VeltorBuild::hs37d5, "https://example.invalid/hs37d5.fa.gz", std::nullopt}};
        write("hs38d1.fa");
        write("hs38d1.fa.fai");
        write("hs37d5.fa");
        write("hs37d5.fa.fai");
        state.variantDatabaseFile = [](const QString& key) { return std::optional<QString>("/lib/" + key); };
        state.isPanelInstalled = [](const PanelDescriptor&) { return true; };
    }

    QTemporaryDir root;
    QString library;
    Language before = Language::german;
    PipelineResourceState state;
};

} // namespace

namespace veltor {
void PrintTo(const PipelinePreflightIssue& issue, std::ostream* os)
{
    *os << "{case " << int(issue.issueCase) << ", " << toRaw(issue.kind).toStdString() << ", \""
        << issue.identifier.toStdString() << "\"}";
}
} // namespace veltor

TEST_F(PipelinePrecheckTest, VerdictAndIssueOrder)
{
    const struct {
        const char* name;
        WorkflowPreset preset;
        bool installed;
        std::optional<BAMFile> loaded;
        bool hasFASTQ;
        Decision::Case expected;
        QList<Issue> issues;
    } cases[] = {
        {"one disabled step only", preset({{T::extractY, false}}), true, std::nullopt, false, Decision::Case::blocked,
         {Issue::noEnabledSteps()}},
        {"disabled steps still carry the preset's own tools",
         preset({{T::extractY, false}}, {.requiredTools = {"bwa"}}), true, std::nullopt, false,
         Decision::Case::blocked, {Issue::missingRequired(Kind::tool, "bwa"), Issue::noEnabledSteps()}},
        {"dedicated-screen step with everything there", preset({{T::polygenicScores}}), true,
         alignment(VeltorBuild::hg38), false, Decision::Case::blocked, {Issue::implausibleWorkflow()}},
        {"calling with everything there", preset({{T::callVariants}}), true, alignment(VeltorBuild::hg38), false,
         Decision::Case::ready, {}},
        {"conversion of a loaded CRAM to CRAM", preset({{T::bamToCRAM}}), true,
         alignment(VeltorBuild::hg38, true, true), false, Decision::Case::blocked,
         {Issue::missingRequired(Kind::input, "bamToCRAM")}},
        {"conversion of a loaded BAM to CRAM", preset({{T::bamToCRAM}}), true, alignment(VeltorBuild::hg38), false,
         Decision::Case::ready, {}},
        {"liftover without its VCF", preset({{T::vcfLiftover}}), true, std::nullopt, false, Decision::Case::blocked,
         {Issue::missingRequired(Kind::input, "liftoverVCF"),
          Issue::missingRequired(Kind::reference, "liftover-chain-hg38-hg19"),
          Issue::missingRequired(Kind::reference, "liftover-target-hg19")}},
        {"nothing installed: inputs, tools, references, panels in that order",
         preset({{T::callVariants}, {T::extractMicroarray}}), false, std::nullopt, false, Decision::Case::blocked,
         {Issue::missingRequired(Kind::input, "bam"), Issue::missingRequired(Kind::tool, "bcftools"),
          Issue::missingRequired(Kind::tool, "samtools"), Issue::missingRequired(Kind::tool, "tabix"),
          Issue::missingRequired(Kind::reference, "hs38d1"),
          Issue::missingRequired(Kind::reference, "microarray-reference"),
          Issue::missingRequired(Kind::reference, "dbsnp"),
          Issue::missingRequired(Kind::microarrayPanel, "veltor-plus-hg38")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineResourceState saved = state;
        if (c.installed) {
            installEverything();
        } else {
            state.referenceLibraryPath = root.filePath("empty-library");
            ASSERT_TRUE(QDir().mkpath(*state.referenceLibraryPath));
        }
        state.alignment = c.loaded;
        const Decision decision = PipelinePrecheck::decision(state, c.preset, c.hasFASTQ, c.loaded.has_value());
        EXPECT_EQ(decision.decisionCase, c.expected);
        EXPECT_EQ(decision.issues, c.issues);
        if (c.expected == Decision::Case::ready) {
            for (const RequirementsList::Item& item : PipelinePrecheck::checklist(state, c.preset)) {
                EXPECT_TRUE(item.installed) << item.label.toStdString();
                EXPECT_FALSE(item.optional);
                EXPECT_EQ(item.missingStatusKey, "misc.notInstalled");
                EXPECT_FALSE(item.isInputFile);
            }
        }
        state = saved;
    }
}

TEST_F(PipelinePrecheckTest, PanelConflicts)
{
    installEverything();
    const auto exportWith = [](const char* panel) {
        return preset({{T::extractMicroarray}}, {.requiredMicroarrayPanels = {panel}});
    };
    const auto alignThenExport = [](const char* panel) {
        return preset({{T::alignFASTQ}, {T::extractMicroarray}},
                      {.referenceVeltor = "hs38d1", .requiredMicroarrayPanels = {panel}});
    };
    const QString build = "The panel hg38 is built on hg38 / GRCh38, but the alignment file on hs37d5.";
    const QString chr = "The panel GRCh38 names chromosomes like “1”, the alignment file like “chr1”.";
    const QString pgs = "The panel veltor-pgs-grch38 is too large for the microarray export. Please choose a smaller "
                        "panel.";
    const auto identity = [](const char* panel) {
        return QStringLiteral("The panel %1 is built on hg19 / GRCh37; matching against the identity reference "
                              "(dbSNP) is only available for hg38 / GRCh38.")
            .arg(QLatin1String(panel));
    };
    const struct {
        const char* name;
        WorkflowPreset preset;
        const char* panel;
        std::optional<BAMFile> loaded;
        bool hasFASTQ;
        std::optional<QString> expected;
    } cases[] = {
        {"hg38 panel against hs37d5 file", exportWith("hg38"), "hg38", alignment(VeltorBuild::hs37d5, false), false,
         build},
        {"hg38 panel against hg38 file", exportWith("hg38"), "hg38", alignment(VeltorBuild::hg38), false, std::nullopt},
        {"GRCh38 panel against chr-named hg38 file", exportWith("GRCh38"), "GRCh38", alignment(VeltorBuild::hg38),
         false, chr},
        {"GRCh38 panel against number-named hg38 file", exportWith("GRCh38"), "GRCh38",
         alignment(VeltorBuild::hg38, false), false, std::nullopt},
        {"workflow aligns itself", alignThenExport("hg38"), "hg38", alignment(VeltorBuild::hs37d5, false), true,
         std::nullopt},
        {"workflow aligns itself, chr names", alignThenExport("GRCh38"), "GRCh38", alignment(VeltorBuild::hg38), true,
         std::nullopt},
        {"alignment step without FASTQ: the loaded file decides", alignThenExport("hg38"), "hg38",
         alignment(VeltorBuild::hs37d5, false), false, build},
        {"too large whatever the file", exportWith("veltor-pgs-grch38"), "veltor-pgs-grch38", std::nullopt, false, pgs},
        {"too large even when the workflow aligns", alignThenExport("veltor-pgs-grch38"), "veltor-pgs-grch38",
         alignment(VeltorBuild::hg38), true, pgs},
        {"hg19 needs the identity reference on hg38", exportWith("hg19"), "hg19", std::nullopt, false, identity("hg19")},
        {"GRCh37 likewise", alignThenExport("GRCh37"), "GRCh37", alignment(VeltorBuild::hs37d5, false), true,
         identity("GRCh37")},
        {"no file loaded", exportWith("hg38"), "hg38", std::nullopt, false, std::nullopt},
        {"file of unknown build", exportWith("hg38"), "hg38", alignment(VeltorBuild::unknown), false, std::nullopt},
        {"panel outside the catalogue", exportWith("my-panel"), "my-panel", alignment(VeltorBuild::hs37d5), false,
         std::nullopt},
        {"no export step", preset({{T::callVariants}}, {.requiredMicroarrayPanels = {"hg38"}}), "hg38",
         alignment(VeltorBuild::hs37d5), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.alignment = c.loaded;
        state.hasFASTQ = c.hasFASTQ;
        EXPECT_EQ(PipelinePrecheck::panelMismatch(state, c.panel, c.preset, c.hasFASTQ), c.expected);

        // The conflict follows its panel, as a checklist row and as a requirement never met.
        const QList<RequirementsList::Item> items = PipelinePrecheck::checklist(state, c.preset);
        const QString panelLabel = "Microarray panel " + QString::fromLatin1(c.panel);
        const qsizetype at = std::find_if(items.begin(), items.end(),
                                          [&](const RequirementsList::Item& i) { return i.label == panelLabel; }) -
                             items.begin();
        ASSERT_LT(at, items.size());
        if (c.expected) {
            ASSERT_LT(at + 1, items.size());
            EXPECT_EQ(items[at + 1].label, *c.expected);
            EXPECT_FALSE(items[at + 1].installed);
        } else {
            EXPECT_TRUE(at + 1 == items.size() || !items[at + 1].label.startsWith("The panel"));
        }
        const Decision decision = PipelinePrecheck::decision(state, c.preset, c.hasFASTQ, c.loaded.has_value());
        const QList<Issue> conflicts = [&] {
            QList<Issue> out;
            for (const Issue& issue : decision.issues)
                if (issue.kind == Kind::microarrayPanel && issue.identifier != QLatin1String(c.panel))
                    out << issue;
            return out;
        }();
        if (c.expected)
            EXPECT_EQ(conflicts, QList<Issue>{Issue::missingRequired(Kind::microarrayPanel, *c.expected)});
        else
            EXPECT_TRUE(conflicts.isEmpty());
    }
}

TEST_F(PipelinePrecheckTest, ChecklistRowsInOrder)
{
    installEverything();
    state.tools.bcftools.reset();
    state.alignment = alignment(VeltorBuild::hs37d5, false);
    const WorkflowPreset p = preset({{T::callVariants}, {T::extractMicroarray}},
                                    {.requiredReferences = {"clinvar"}, .requiredMicroarrayPanels = {"hg38"}});
    QList<std::pair<QString, bool>> rows;
    for (const RequirementsList::Item& item : PipelinePrecheck::checklist(state, p))
        rows << std::pair{item.label, item.installed};
    const QList<std::pair<QString, bool>> expected{
        {"bcftools", false},
        {"samtools", true},
        {"tabix", true},
        {"hs38d1", true},
        {"microarray-reference", true}, // the hs37d5 FASTA, chosen by name while the file's contigs are unread
        {"ClinVar", true},
        {"dbSNP", true},
        {"Microarray panel hg38", true},
        {"The panel hg38 is built on hg38 / GRCh38, but the alignment file on hs37d5.", false},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(PipelinePrecheckTest, BuiltInPresetsListIssuesByKindAndNeverStartWithNothingInstalled)
{
    // With an empty library, no tools and no inputs, every built-in preset is
    // blocked, and its issues come inputs, tools, references, panels, then the
    // step checks; a conflict row directly follows its panel.
    state.referenceLibraryPath = root.filePath("empty-library");
    ASSERT_TRUE(QDir().mkpath(*state.referenceLibraryPath));
    const auto rank = [](const Issue& issue) {
        switch (issue.issueCase) {
        case Issue::Case::noEnabledSteps: return 10;
        case Issue::Case::implausibleWorkflow: return 11;
        default: return static_cast<int>(issue.kind);
        }
    };
    for (const WorkflowPreset& p : BuiltInPresets::allBuiltIn()) {
        SCOPED_TRACE(p.localizedName().toStdString());
        const Decision decision = PipelinePrecheck::decision(state, p, false, false);
        EXPECT_EQ(decision.decisionCase, Decision::Case::blocked);
        EXPECT_FALSE(decision.issues.isEmpty());
        for (qsizetype i = 1; i < decision.issues.size(); ++i)
            EXPECT_LE(rank(decision.issues[i - 1]), rank(decision.issues[i])) << i;
        // The checklist names exactly the tools, references and panels the decision requires.
        qsizetype requiredRows = 0;
        for (const Issue& issue : decision.issues)
            if (issue.issueCase == Issue::Case::missingRequired && issue.kind != Kind::input)
                ++requiredRows;
        qsizetype missingRows = 0;
        for (const RequirementsList::Item& item : PipelinePrecheck::checklist(state, p))
            missingRows += item.installed ? 0 : 1;
        EXPECT_EQ(missingRows, requiredRows);
    }
}
