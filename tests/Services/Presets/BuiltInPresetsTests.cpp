#include "Services/Presets/BuiltInPresets.h"

#include "Services/Core/JsonCoding.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

QStringList stepIDs(const WorkflowPreset& preset)
{
    QStringList ids;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        ids.append(json::uuidText(step.id));
    return ids;
}

QStringList stepTypes(const WorkflowPreset& preset)
{
    QStringList types;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        types.append(toRaw(step.type));
    return types;
}

TEST(BuiltInPresets, FourInCreationOrderWithFixedIdentifiers)
{
    const QList<WorkflowPreset> presets = BuiltInPresets::allBuiltIn();
    ASSERT_EQ(presets.size(), 4);
    const char* ids[] = {"00000000-0010-0000-0000-000000000010", "00000000-0006-0000-0000-000000000006",
                         "00000000-0009-0000-0000-000000000009", "00000000-0011-0000-0000-000000000011"};
    const qint64 created[] = {-1, 1, 4, 5};
    for (int i = 0; i < 4; ++i) {
        const WorkflowPreset& preset = presets.at(i);
        EXPECT_EQ(json::uuidText(preset.id), QLatin1StringView(ids[i]));
        EXPECT_EQ(preset.createdAt.toSecsSinceEpoch(), created[i]);
        EXPECT_TRUE(preset.isBuiltIn);
        EXPECT_EQ(preset.referenceVeltor, QStringLiteral("hs38d1"));
        EXPECT_EQ(preset.fastqTrimEnabled, true);
        EXPECT_FALSE(preset.unsupportedPipelineSteps);
        for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
            EXPECT_TRUE(step.isEnabled);
        // Derived already: deriving again changes nothing.
        EXPECT_EQ(preset.applyingPipelineDerivedRequirements(), preset) << preset.name.toStdString();
    }
}

TEST(BuiltInPresets, RequirementsFollowTheSteps)
{
    const QList<WorkflowPreset> presets = BuiltInPresets::allBuiltIn();
    const WorkflowPreset& fastqToBAM = presets.at(0);
    EXPECT_EQ(fastqToBAM.requiredTools, (QStringList{"samtools", "bwa", "fastp"}));
    EXPECT_TRUE(fastqToBAM.requiredReferences.isEmpty()); // the assembly is referenceVeltor
    EXPECT_EQ(stepIDs(fastqToBAM),
              (QStringList{"C1F8B8D1-6D1E-5E7A-9B2F-92F30E7C0010", "C1F8B8D1-6D1E-5E7A-9B2F-92F30E7C0011"}));

    const WorkflowPreset& microarray = presets.at(1);
    EXPECT_EQ(microarray.requiredTools, (QStringList{"samtools", "bwa", "fastp", "bcftools", "tabix"}));
    EXPECT_EQ(microarray.requiredReferences, QStringList{"microarray-reference"});
    EXPECT_EQ(microarray.requiredMicroarrayPanels, QStringList{"veltor-plus-hg38"});
    EXPECT_FALSE(microarray.microarrayOutputFormats);
}

TEST(BuiltInPresets, CombinedReportIsTheCompleteReportAfterAnAlignment)
{
    const WorkflowPreset complete = BuiltInPresets::allBuiltIn().at(2);
    const WorkflowPreset combined = BuiltInPresets::fastqBamMedicalGenomicsCombinedReport();
    EXPECT_EQ(combined, BuiltInPresets::allBuiltIn().at(3));

    EXPECT_EQ(stepTypes(complete),
              (QStringList{"hlaTyping", "kirT1KAnalysis", "kildaAnalysis", "expansionHunter", "aldyPGx",
                           "extractMicroarray", "extractMT", "telomereContent", "medicalReport"}));
    EXPECT_TRUE(stepIDs(complete).at(7).endsWith("000A"));
    EXPECT_TRUE(stepIDs(complete).at(8).endsWith("0008"));

    ASSERT_EQ(combined.pipelineSteps.size(), 10);
    EXPECT_EQ(stepIDs(combined).first(), QStringLiteral("A1F00011-0000-4000-8000-000000000001"));
    EXPECT_EQ(combined.pipelineSteps.first().type, PipelineStepType::alignFASTQ);
    EXPECT_EQ(stepIDs(combined).mid(1), stepIDs(complete));
    EXPECT_EQ(combined.name, QStringLiteral("FASTQ → BAM + Komplettbericht"));
    EXPECT_EQ(combined.outputSubdirectory, QStringLiteral("FASTQ_BAM_Medizinische_Genomik_Bericht"));
    EXPECT_EQ(combined.recommendedDiskGB, 600);
    EXPECT_EQ(combined.icon, complete.icon);
    EXPECT_EQ(combined.microarrayOutputFormats, QStringList{"VeltorDeep"});
    // The alignment step adds its tools in front of the analyses' tools.
    EXPECT_EQ(combined.requiredTools.mid(0, 3), (QStringList{"samtools", "bwa", "fastp"}));
    for (const QString& tool : complete.requiredTools)
        EXPECT_TRUE(combined.requiredTools.contains(tool)) << tool.toStdString();
}

} // namespace
} // namespace veltor
