#include "Services/PipelineStatus/PipelineRequirementLists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltor;
using T = PipelineStepType;
namespace Lists = PipelineRequirementLists;

namespace {

WorkflowPreset preset(std::initializer_list<T> enabled, WorkflowPresetFields fields = {},
                      std::initializer_list<T> disabled = {})
{
    fields.id = QUuid::createUuid();
    for (const T type : enabled)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    for (const T type : disabled)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, false};
    return WorkflowPreset(fields);
}

} // namespace

TEST(PipelineRequirementLists, ToolsInStepOrderThenPresetOwn)
{
    const struct {
        const char* name;
        WorkflowPreset preset;
        QStringList expected;
    } cases[] = {
        {"disabled steps count for nothing, own tools stay",
         preset({}, {.requiredTools = {"bwa", "bwa", "mosdepth"}}, {T::hlaTyping}),
         {"bwa", "mosdepth"}},
        {"two steps needing samtools give it once, first position",
         preset({T::extractY, T::callVariants}),
         {"samtools", "bcftools"}},
        {"alignment with bwa, samtools marking, no trimming",
         preset({T::alignFASTQ}, {.pipelineAligner = "bwa", .pipelineMarkdup = "samtools", .fastqTrimEnabled = false}),
         {"samtools", "bwa"}},
        {"alignment with minimap2, picard, trimming by default",
         preset({T::alignFASTQ}, {.pipelineAligner = "minimap2", .pipelineMarkdup = "picard"}),
         {"samtools", "minimap2", "picard", "fastp"}},
        {"calling without tabix, then liftover brings it",
         preset({T::callVariants, T::vcfLiftover}),
         {"bcftools", "samtools", "tabix"}},
        {"reports need nothing", preset({T::hlaReport, T::medicalReport}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lists::requiredTools(c.preset), c.expected);
    }
}

TEST(PipelineRequirementLists, ReferenceKeysFollowStepsPresetAndSituation)
{
    const auto h38 = LiftoverDirection::hg38ToHg19;
    const auto h19 = LiftoverDirection::hg19ToHg38;
    const struct {
        const char* name;
        WorkflowPreset preset;
        bool hasFASTQ, hasBAM;
        LiftoverDirection direction;
        QStringList expected;
    } cases[] = {
        {"no enabled steps keeps the preset's own keys",
         preset({}, {.referenceVeltor = "hs37d5", .requiredReferences = {"clinvar", "hs37d5"}}, {T::hlaTyping}), false,
         false, h38, {"hs37d5", "clinvar"}},
        {"alignment and typing", preset({T::alignFASTQ, T::kirT1KAnalysis, T::hlaTyping}), true, false, h38,
         {"hs38d1", "t1k-kir-reference", "hla-la-graph", "t1k-kir-coordinate"}},
        {"KIR typing without any aligned reads has no coordinate key", preset({T::kirT1KAnalysis}), false, false, h38,
         {"t1k-kir-reference"}},
        {"HLA typing of a loaded file", preset({T::t1kHLATyping}), false, true, h38,
         {"t1k-hla-reference", "t1k-hla-coordinate"}},
        {"liftover hg38 to hg19", preset({T::vcfLiftover}), false, false, h38,
         {"liftover-chain-hg38-hg19", "liftover-target-hg19"}},
        {"liftover hg19 to hg38", preset({T::vcfLiftover}), false, false, h19,
         {"liftover-chain-hg19-hg38", "liftover-target-hg38"}},
        {"expansion hunter", preset({T::expansionHunter}), false, true, h38, {"expansionhunter-reference"}},
        {"export with catalogue panel brings dbsnp", preset({T::extractMicroarray}), false, true, h38,
         {"microarray-reference", "dbsnp"}},
        {"export with a non-catalogue panel does not",
         preset({T::extractMicroarray}, {.requiredMicroarrayPanels = {"my-panel"}}), false, true, h38,
         {"microarray-reference"}},
        {"preset assembly replaces the default", preset({T::callVariants}, {.referenceVeltor = "hs37d5"}), false, true,
         h38, {"hs37d5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lists::requiredReferenceKeys(c.preset, c.hasFASTQ, c.hasBAM, c.direction), c.expected);
    }
}

TEST(PipelineRequirementLists, PanelKeysDropOutputFormatNames)
{
    EXPECT_EQ(Lists::requiredPanelKeys(preset({T::extractMicroarray}, {.requiredMicroarrayPanels = {"VeltorDeep"}})),
              QStringList{"veltor-plus-hg38"});
    EXPECT_EQ(Lists::requiredPanelKeys(
                  preset({T::extractMicroarray}, {.requiredMicroarrayPanels = {"CombinedKit", "hg19", "GRCh38"}})),
              (QStringList{"hg19", "GRCh38"}));
    // Own panels are required even without an export step.
    EXPECT_EQ(Lists::requiredPanelKeys(preset({}, {.requiredMicroarrayPanels = {"MTHFR_Genetics", "hg38"}})),
              QStringList{"hg38"});
}

TEST(PipelineToolAvailability, ByResolvedPathsAndCustomFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString plainFile = dir.filePath("not-a-folder");
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ToolPaths tools;
    tools.samtools = "/usr/bin/samtools";
    tools.hlaLa = "/opt/hla-la";
    tools.picardBin = "/opt/picard";
    const std::optional<QString> none;
    const struct {
        const char* tool;
        std::optional<QString> custom;
        bool expected;
    } cases[] = {
        {"samtools", none, true},
        {"samtools", folder, true},
        {"samtools", dir.filePath("gone"), false}, // chosen folder no longer exists
        {"samtools", plainFile, false},
        {"hla-la", none, true},
        {"picard", none, true}, // the launcher stands in for the jar
        {"bcftools", none, false},
        {"Samtools", none, false}, // exact names only
        {"mosdepth", none, false}, // not a pipeline tool
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " custom=" + c.custom.value_or("-").toStdString());
        EXPECT_EQ(PipelineToolAvailability::isAvailable(c.tool, tools, none, c.custom), c.expected);
    }
}
