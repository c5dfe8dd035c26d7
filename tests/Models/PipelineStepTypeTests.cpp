#include "Models/PipelineStepType.h"
#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Core/JsonCoding.h"

#include <gtest/gtest.h>

#include <QSet>

namespace veltor {
namespace {

struct StepKindRow {
    PipelineStepType type;
    const char* raw;
    const char* nameDE;
    const char* nameEN;
    const char* symbol;
};

// The stable identifiers and names, in declaration order. A change here breaks
// every stored preset, run journal and step cache.
const StepKindRow stepKinds[] = {
    {PipelineStepType::alignFASTQ, "alignFASTQ", "FASTQ → BAM", "FASTQ → BAM", "arrow.right.circle"},
    {PipelineStepType::bamToCRAM, "bamToCRAM", "BAM → CRAM", "BAM → CRAM", "arrow.left.arrow.right.circle"},
    {PipelineStepType::cramToBAM, "cramToBAM", "CRAM → BAM", "CRAM → BAM", "arrow.left.arrow.right.circle"},
    {PipelineStepType::vcfLiftover, "vcfLiftover", "VCF-Liftover", "VCF Liftover", "arrow.triangle.2.circlepath"},
    {PipelineStepType::callVariants, "callVariants", "Variant Calling", "Variant Calling", "waveform.path.ecg"},
    {PipelineStepType::qcCheck, "qcCheck", "QC-Check", "QC Check", "checkmark.seal"},
    {PipelineStepType::mtHaplogroup, "mtHaplogroup", "MT-Haplogruppe", "MT Haplogroup", "circle.hexagongrid"},
    {PipelineStepType::extractMTFASTA, "extractMTFASTA", "MT FASTA", "MT FASTA", "circle.hexagongrid"},
    {PipelineStepType::extractMTBAM, "extractMTBAM", "MT BAM", "MT BAM", "circle.hexagongrid"},
    {PipelineStepType::extractMTVCF, "extractMTVCF", "MT VCF", "MT VCF", "circle.hexagongrid"},
    {PipelineStepType::extractMT, "extractMT", "MT-Extraktion + Haplogrep", "MT Extraction + Haplogrep",
     "circle.hexagongrid"},
    {PipelineStepType::extractY, "extractY", "Y-Extraktion", "Y Extraction", "figure.stand"},
    {PipelineStepType::ebvVCF, "ebvVCF", "EBV-VCF", "EBV VCF", "cross.vial"},
    {PipelineStepType::polygenicScores, "polygenicScores", "Polygenic Scores", "Polygenic Scores", "chart.bar.xaxis"},
    {PipelineStepType::hlaTyping, "hlaTyping", "HLA*LA-Typisierung", "HLA*LA Typing", "staroflife"},
    {PipelineStepType::aldyPGx, "aldyPGx", "Aldy 4 PGx", "Aldy 4 PGx", "pills.circle"},
    {PipelineStepType::expansionHunter, "expansionHunter", "ExpansionHunter Repeats", "ExpansionHunter Repeats",
     "repeat.circle"},
    {PipelineStepType::kirT1KAnalysis, "kirT1KAnalysis", "KIR/T1K-Genotypisierung", "KIR/T1K Genotyping",
     "person.text.rectangle"},
    {PipelineStepType::t1kHLATyping, "t1kHLATyping", "T1K HLA-Typisierung", "T1K HLA Typing", "staroflife"},
    {PipelineStepType::kildaAnalysis, "kildaAnalysis", "KILDA LPA/KIV-2", "KILDA LPA/KIV-2", "waveform.path.ecg"},
    {PipelineStepType::telomereContent, "telomereContent", "Telomergehalt (TelomereHunter2)",
     "Telomere content (TelomereHunter2)", "timelapse"},
    {PipelineStepType::secondaryFindings, "secondaryFindings", "ACMG-Sekundärbefunde (SF v3.3)",
     "ACMG secondary findings (SF v3.3)", "staroflife"},
    {PipelineStepType::vcfAnnotate, "vcfAnnotate", "VCF annotieren", "Annotate VCF", "waveform.path.ecg"},
    {PipelineStepType::vcfFilter, "vcfFilter", "VCF filtern", "Filter VCF", "waveform.path.ecg"},
    {PipelineStepType::vcfVarQC, "vcfVarQC", "VarQC", "VarQC", "waveform.path.ecg"},
    {PipelineStepType::extractMicroarray, "extractMicroarray", "Microarray", "Microarray", "squareshape.split.2x2"},
    {PipelineStepType::unmappedReads, "unmappedReads", "Unmapped Reads", "Unmapped Reads", "tray.and.arrow.up"},
    {PipelineStepType::hlaReport, "hlaReport", "HLA-Bericht", "HLA Report", "doc.richtext"},
    {PipelineStepType::medicalReport, "medicalReport", "Medizinischer Bericht", "Medical Report", "cross.case"},
    {PipelineStepType::pharmacogeneticsReport, "pharmacogeneticsReport", "Pharmakogenetik-Bericht",
     "Pharmacogenetics Report", "pills.circle"},
    {PipelineStepType::diseaseAssociationReport, "diseaseAssociationReport", "Krankheitsassoziationen-Bericht",
     "Disease Association Report", "list.bullet.clipboard"},
    {PipelineStepType::polygenicScoresReport, "polygenicScoresReport", "Polygenic-Scores-Bericht",
     "Polygenic Scores Report", "chart.bar.xaxis"},
    {PipelineStepType::technicalAuditReport, "technicalAuditReport", "Technischer Audit-Bericht",
     "Technical Audit Report", "checklist"},
};

TEST(PipelineStepType, EveryKindRoundTripsThroughItsRawValueInDeclarationOrder)
{
    const auto cases = allCases<PipelineStepType>();
    ASSERT_EQ(cases.size(), std::size(stepKinds));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const StepKindRow& row = stepKinds[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.type);
        EXPECT_EQ(toRaw(row.type), QString::fromUtf8(row.raw));
        EXPECT_EQ(fromRaw<PipelineStepType>(QString::fromUtf8(row.raw)), row.type);

        // A step of every kind survives its JSON form unchanged.
        const WorkflowPipelineStepDefinition step{QUuid::createUuid(), row.type, i % 2 == 0};
        const QJsonObject json = step.toJson();
        EXPECT_EQ(json.value(QStringLiteral("type")).toString(), QString::fromUtf8(row.raw));
        EXPECT_EQ(WorkflowPipelineStepDefinition::fromJson(json), step);
    }
}

TEST(PipelineStepType, DisplayNamesAndSymbolsInBothLanguages)
{
    for (const StepKindRow& row : stepKinds) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(displayNameDE(row.type), QString::fromUtf8(row.nameDE));
        EXPECT_EQ(displayNameEN(row.type), QString::fromUtf8(row.nameEN));
        EXPECT_EQ(sfSymbol(row.type), QString::fromUtf8(row.symbol));
    }
}

TEST(PipelineStepType, OnlyExactRawValuesNameAKind)
{
    for (const char* text : {"AlignFASTQ", "alignfastq", "ALIGNFASTQ", " alignFASTQ", "alignFASTQ ", "", "gatk",
                             "qccheck", "hlaReport2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRaw<PipelineStepType>(QString::fromUtf8(text)).has_value());
    }
}

TEST(PipelineStepType, HashesTellKindsApart)
{
    QSet<PipelineStepType> kinds;
    for (const StepKindRow& row : stepKinds)
        kinds.insert(row.type);
    EXPECT_EQ(kinds.size(), qsizetype(std::size(stepKinds)));
}

TEST(PipelineStepType, StepPickerGroupsInTheirOrder)
{
    using T = PipelineStepType;
    const QList<WorkflowTabGroup> expected{
        {QStringLiteral("Analyse"),
         {T::callVariants,  T::qcCheck,           T::mtHaplogroup,      T::extractMTFASTA, T::extractMTBAM,
          T::extractMTVCF,  T::extractMT,         T::extractY,          T::ebvVCF,         T::polygenicScores,
          T::hlaTyping,     T::aldyPGx,           T::expansionHunter,   T::kirT1KAnalysis, T::t1kHLATyping,
          T::kildaAnalysis, T::telomereContent,   T::secondaryFindings, T::vcfAnnotate,    T::vcfFilter,
          T::vcfVarQC,      T::extractMicroarray, T::unmappedReads}},
        {QStringLiteral("Konvertierung"), {T::alignFASTQ, T::bamToCRAM, T::cramToBAM, T::vcfLiftover}},
        {QStringLiteral("Berichte"), {T::hlaReport, T::medicalReport, T::pharmacogeneticsReport}},
    };
    EXPECT_EQ(allCasesByWorkflowTab(), expected);
}

TEST(PipelineStepType, ExactlyFourKindsNeedTheirOwnTab)
{
    using T = PipelineStepType;
    QList<PipelineStepType> dedicated;
    for (PipelineStepType type : allCases<PipelineStepType>())
        if (requiresDedicatedTab(type))
            dedicated.append(type);
    EXPECT_EQ(dedicated,
              (QList<PipelineStepType>{T::polygenicScores, T::diseaseAssociationReport, T::polygenicScoresReport,
                                       T::technicalAuditReport}));
    EXPECT_EQ(dedicatedTabHint(T::polygenicScores),
              QStringLiteral("Nur im Analyse-Tab (benötigt ausgewählte Score-Dateien)"));
    EXPECT_EQ(dedicatedTabHint(T::technicalAuditReport), QStringLiteral("Nur im Berichte-Tab ausführbar"));
}

TEST(PipelineStepType, DefaultRequirementsKeepTheirOrder)
{
    using T = PipelineStepType;
    EXPECT_EQ(defaultRequiredTools(T::alignFASTQ),
              (QStringList{QStringLiteral("bwa"), QStringLiteral("samtools"), QStringLiteral("fastp")}));
    EXPECT_EQ(defaultRequiredTools(T::kildaAnalysis),
              (QStringList{QStringLiteral("samtools"), QStringLiteral("kilda"), QStringLiteral("nextflow"),
                           QStringLiteral("jellyfish"), QStringLiteral("bedtools"), QStringLiteral("python3")}));
    EXPECT_TRUE(defaultRequiredTools(T::medicalReport).isEmpty());
    EXPECT_EQ(defaultRequiredReferences(T::kirT1KAnalysis), QStringList{QStringLiteral("t1k-kir-reference")});
    EXPECT_TRUE(defaultRequiredReferences(T::hlaTyping).isEmpty());
    EXPECT_EQ(defaultRequiredMicroarrayPanels(T::extractMicroarray), QStringList{QStringLiteral("veltor-plus-hg38")});
    EXPECT_TRUE(defaultRequiredMicroarrayPanels(T::callVariants).isEmpty());
    EXPECT_EQ(pipelineCostWeight(T::alignFASTQ), 50.0);
    EXPECT_EQ(pipelineCostWeight(T::hlaTyping), 14.0);
    EXPECT_EQ(pipelineCostWeight(T::technicalAuditReport), 2.0);
}

} // namespace
} // namespace veltor
