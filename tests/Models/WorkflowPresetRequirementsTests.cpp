#include "Models/WorkflowPreset.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using T = PipelineStepType;

WorkflowPreset presetWithSteps(QList<PipelineStepType> types, WorkflowPresetFields fields = {})
{
    fields.id = QUuid::createUuid();
    fields.name = QStringLiteral("Test");
    for (PipelineStepType type : types)
        fields.pipelineSteps.append({QUuid::createUuid(), type, true});
    return WorkflowPreset(std::move(fields));
}

TEST(WorkflowPresetRequirements, ToolsForTheAlignmentStepFollowTheSettings)
{
    struct Case {
        const char* what;
        WorkflowPresetFields fields;
        QStringList expected;
    };
    const Case cases[] = {
        {"defaults: samtools as marker collapses into the first entry", {}, {"samtools", "bwa", "fastp"}},
        {"minimap2, picard, no trimming",
         {.pipelineAligner = "minimap2", .pipelineMarkdup = "picard", .fastqTrimEnabled = false},
         {"samtools", "minimap2", "picard"}},
        {"trimming switched on explicitly", {.fastqTrimEnabled = true}, {"samtools", "bwa", "fastp"}},
        {"any other aligner counts as bwa, an unknown marker is carried through",
         {.pipelineAligner = "Minimap2", .pipelineMarkdup = "biobambam"},
         {"samtools", "bwa", "biobambam", "fastp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WorkflowPreset(c.fields).requiredToolsFor(T::alignFASTQ), c.expected);
    }
    EXPECT_EQ(WorkflowPreset().requiredToolsFor(T::callVariants), (QStringList{"bcftools", "samtools"}));
    EXPECT_EQ(WorkflowPreset().requiredToolsFor(T::mtHaplogroup), defaultRequiredTools(T::mtHaplogroup));
}

TEST(WorkflowPresetRequirements, ReferencesForOneStep)
{
    struct Case {
        const char* what;
        WorkflowPresetFields fields;
        PipelineStepType type;
        QStringList expected;
    };
    const Case cases[] = {
        {"the preset's build replaces the default build", {.referenceVeltor = "GRCh38"}, T::callVariants, {"GRCh38"}},
        {"other resources stay", {.referenceVeltor = "GRCh38"}, T::extractMicroarray, {"microarray-reference"}},
        {"without a build the default stays and the stored entry collapses into it",
         {.requiredReferences = {"hs38d1"}},
         T::vcfFilter,
         {"hs38d1"}},
        {"a stored default follows the preset's build",
         {.referenceVeltor = "GRCh38", .requiredReferences = {"hs38d1"}},
         T::vcfFilter,
         {"GRCh38", "hs38d1"}},
        {"stored entries outside the defaults are not the step's",
         {.requiredReferences = {"dbsnp", "hg19"}},
         T::vcfFilter,
         {"hs38d1"}},
        {"a step without references", {.referenceVeltor = "hs38d1"}, T::hlaTyping, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WorkflowPreset(c.fields).requiredReferencesFor(c.type), c.expected);
    }
}

TEST(WorkflowPresetRequirements, PanelsForOneStep)
{
    struct Case {
        QStringList stored;
        PipelineStepType type;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, T::extractMicroarray, {"veltor-plus-hg38"}},
        {{"CombinedKit", "VeltorDeep"}, T::extractMicroarray, {"veltor-plus-hg38"}},
        {{"VeltorDeep", "mthfr-hg38", "hg38"}, T::extractMicroarray, {"mthfr-hg38"}},
        {{"mthfr-hg38"}, T::callVariants, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.join(',').toStdString());
        EXPECT_EQ(WorkflowPreset({.requiredMicroarrayPanels = c.stored}).requiredMicroarrayPanelsFor(c.type),
                  c.expected);
    }
}

TEST(WorkflowPresetRequirements, DerivedListsCoverEveryStepInOrderWithoutRepeats)
{
    WorkflowPreset preset = presetWithSteps({T::alignFASTQ, T::callVariants, T::extractMicroarray, T::hlaTyping});
    preset.pipelineSteps[2].isEnabled = false; // disabled steps count as well
    EXPECT_EQ(preset.pipelineDerivedRequiredTools(),
              (QStringList{"samtools", "bwa", "fastp", "bcftools", "tabix", "hla-la", "java", "picard"}));
    EXPECT_EQ(preset.pipelineDerivedRequiredReferences(), (QStringList{"hs38d1", "microarray-reference"}));
    EXPECT_EQ(preset.pipelineDerivedRequiredMicroarrayPanels(), QStringList{"veltor-plus-hg38"});
}

TEST(WorkflowPresetRequirements, ApplyingToAPresetWithoutStepsOnlyDropsTheRetiredCaller)
{
    WorkflowPreset preset = presetWithSteps({},
                                            {.referenceVeltor = std::nullopt,
                                             .requiredReferences = {"hs38d1", "dbsnp"},
                                             .requiredMicroarrayPanels = {"CombinedKit"}});
    preset.requiredTools = {"samtools", "GATK"}; // assigned after construction, so still present
    WorkflowPreset expected = preset;
    expected.requiredTools = {"samtools"};
    EXPECT_EQ(preset.applyingPipelineDerivedRequirements(), expected);
}

TEST(WorkflowPresetRequirements, ApplyingDerivesListsAndTheMissingBuild)
{
    WorkflowPreset disabledCaller = presetWithSteps({T::callVariants}, {.requiredTools = {"fastp"}});
    disabledCaller.pipelineSteps[0].isEnabled = false;
    const WorkflowPreset derived = disabledCaller.applyingPipelineDerivedRequirements();
    EXPECT_EQ(derived.requiredTools, (QStringList{"bcftools", "samtools"}));
    EXPECT_EQ(derived.referenceVeltor, QStringLiteral("hs38d1"));
    EXPECT_TRUE(derived.requiredReferences.isEmpty());
    EXPECT_TRUE(derived.requiredMicroarrayPanels.isEmpty());

    const WorkflowPreset kir = presetWithSteps({T::alignFASTQ, T::kirT1KAnalysis}, {.referenceVeltor = "hs38d1"})
                                   .applyingPipelineDerivedRequirements();
    EXPECT_EQ(kir.requiredReferences, QStringList{"t1k-kir-reference"});
    EXPECT_EQ(kir.referenceVeltor, QStringLiteral("hs38d1"));

    // Untouched fields stay as they were.
    const WorkflowPreset microarray = presetWithSteps({T::extractMicroarray},
                                                      {.requiredMicroarrayPanels = {"CombinedKit"},
                                                       .microarrayOutputFormats = QStringList{"VeltorDeep"},
                                                       .recommendedDiskGB = 250})
                                          .applyingPipelineDerivedRequirements();
    EXPECT_EQ(microarray.requiredMicroarrayPanels, QStringList{"veltor-plus-hg38"});
    EXPECT_EQ(microarray.requiredReferences, QStringList{"microarray-reference"});
    EXPECT_FALSE(microarray.referenceVeltor) << "a further resource is no reference build";
    EXPECT_EQ(microarray.microarrayOutputFormats, QStringList{"VeltorDeep"});
    EXPECT_EQ(microarray.recommendedDiskGB, 250);
}

TEST(WorkflowPresetRequirements, ApplyingNeverBringsBackTheRetiredCaller)
{
    const WorkflowPreset derived =
        presetWithSteps({T::alignFASTQ}, {.pipelineMarkdup = "gatk"}).applyingPipelineDerivedRequirements();
    EXPECT_EQ(derived.requiredTools, (QStringList{"samtools", "bwa", "fastp"}));
}

TEST(WorkflowPresetRequirements, BuildIdentifiers)
{
    for (const char* build : {"hs38d1", "hs37d5", "GRCh38", "GRCh37", "hg19", "hg38"})
        EXPECT_TRUE(isReferenceBuildIdentifier(QString::fromUtf8(build))) << build;
    for (const char* other : {"microarray-reference", "t1k-kir-reference", "HS38", "grch38", "Hg19", "chm13"})
        EXPECT_FALSE(isReferenceBuildIdentifier(QString::fromUtf8(other))) << other;
}

TEST(WorkflowPresetRequirements, SettingsSummaries)
{
    struct Case {
        const char* what;
        PipelineStepType type;
        WorkflowPresetFields fields;
        const char* expected;
    };
    const Case cases[] = {
        {"alignment with the defaults",
         T::alignFASTQ,
         {.referenceVeltor = "hs38d1"},
         "bwa mem · Supplementary · Markdup samtools · fastp an · hs38d1"},
        {"alignment with every choice changed",
         T::alignFASTQ,
         {.pipelineAligner = "minimap2",
          .splitReadsMode = "secondary",
          .pipelineMarkdup = "picard",
          .fastqTrimEnabled = false},
         "minimap2 · Secondary (-M) · Markdup picard · fastp aus · kein Referenzgenom"},
        {"variant calling without reference", T::callVariants, {}, "bcftools · Referenz nicht gesetzt"},
        {"variant calling with reference",
         T::callVariants,
         {.referenceVeltor = "GRCh38"},
         "bcftools · Referenz GRCh38"},
        {"microarray without panels or formats", T::extractMicroarray, {}, "Panel nicht gesetzt · Ausgabe CombinedKit"},
        {"microarray with panel and formats",
         T::extractMicroarray,
         {.requiredMicroarrayPanels = {"veltor-plus-hg38", "x"},
          .microarrayOutputFormats = QStringList{"CombinedKit", "MTHFR_Genetics"}},
         "Panel veltor-plus-hg38 · Ausgabe CombinedKit, MTHFR_Genetics"},
        {"haplogroup", T::extractMT, {}, "Haplogrep 3 · phylotree-rcrs@17.2"},
        {"conversion", T::cramToBAM, {}, "Konvertierung mit aktueller BAM/CRAM-Auswahl · Ausgabeordner"},
        {"liftover", T::vcfLiftover, {}, "VCF-Liftover · gewählte Quelle/Ziel-Referenz · Ausgabeordner"},
        {"qc", T::qcCheck, {}, "Qualitätscheck · FASTQ/BAM-Kontext · Ausgabeordner"},
        {"report", T::technicalAuditReport, {}, "Berichte: Technischer Audit · Manifest/Inputs + Export"},
        {"any other analysis",
         T::kildaAnalysis,
         {},
         "Ausgabeordner · Sample-ID · geladene Eingabedateien aus Analyse-Tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settingsSummary(c.type, WorkflowPreset(c.fields)), QString::fromUtf8(c.expected));
    }
    for (PipelineStepType type : allCases<PipelineStepType>())
        EXPECT_TRUE(settingsSummary(type, WorkflowPreset()).has_value()) << toRaw(type).toStdString();
}

} // namespace
} // namespace veltor
