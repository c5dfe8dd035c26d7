// The one-line German settings summary the flow editor shows under each step.
#include "Models/PipelineStepType.h"

#include "Models/WorkflowPreset.h"

namespace veltor {
namespace {

const QString separator = QStringLiteral(" · ");

QString alignmentSummary(const WorkflowPreset& preset)
{
    QString summary = preset.pipelineAligner == u"minimap2" ? QStringLiteral("minimap2") : QStringLiteral("bwa mem");
    summary += separator;
    summary +=
        preset.splitReadsMode == u"secondary" ? QStringLiteral("Secondary (-M)") : QStringLiteral("Supplementary");
    summary += QStringLiteral(" · Markdup ") + preset.pipelineMarkdup;
    summary += separator;
    summary += preset.fastqTrimEnabled.value_or(true) ? QStringLiteral("fastp an") : QStringLiteral("fastp aus");
    summary += separator;
    summary += preset.referenceVeltor.value_or(QStringLiteral("kein Referenzgenom"));
    return summary;
}

QString microarraySummary(const WorkflowPreset& preset)
{
    const QString panel = preset.requiredMicroarrayPanels.isEmpty()
        ? QStringLiteral("Panel nicht gesetzt")
        : QStringLiteral("Panel ") + preset.requiredMicroarrayPanels.first();
    const QStringList formats = preset.microarrayOutputFormats.value_or(QStringList{QStringLiteral("CombinedKit")});
    return panel + QStringLiteral(" · Ausgabe ") + formats.join(QStringLiteral(", "));
}

} // namespace

std::optional<QString> settingsSummary(PipelineStepType type, const WorkflowPreset& preset)
{
    using T = PipelineStepType;
    switch (type) {
    case T::alignFASTQ: return alignmentSummary(preset);
    case T::bamToCRAM:
    case T::cramToBAM: return QStringLiteral("Konvertierung mit aktueller BAM/CRAM-Auswahl · Ausgabeordner");
    case T::vcfLiftover: return QStringLiteral("VCF-Liftover · gewählte Quelle/Ziel-Referenz · Ausgabeordner");
    case T::callVariants:
        return QStringLiteral("bcftools · Referenz ")
            + preset.referenceVeltor.value_or(QStringLiteral("nicht gesetzt"));
    case T::qcCheck: return QStringLiteral("Qualitätscheck · FASTQ/BAM-Kontext · Ausgabeordner");
    case T::mtHaplogroup:
    case T::extractMT: return QStringLiteral("Haplogrep 3 · ") + preset.haplogrepTree;
    case T::extractMicroarray: return microarraySummary(preset);
    case T::hlaReport: return QStringLiteral("Berichte: HLA · Eingaben + Export-Einstellungen");
    case T::medicalReport:
        return QStringLiteral("Berichte: Medizinische Genomik · SNP/HLA/KIR/LPA/PGx/Repeats + Export");
    case T::pharmacogeneticsReport: return QStringLiteral("Berichte: Pharmakogenetik · SNP/PGx + Export");
    case T::diseaseAssociationReport:
        return QStringLiteral("Berichte: Krankheitsassoziationen · SNP/HLA/KIR/LPA + Export");
    case T::polygenicScoresReport: return QStringLiteral("Berichte: Polygenic Scores · Score-Datei + Export");
    case T::technicalAuditReport: return QStringLiteral("Berichte: Technischer Audit · Manifest/Inputs + Export");
    default: return QStringLiteral("Ausgabeordner · Sample-ID · geladene Eingabedateien aus Analyse-Tab");
    }
}

} // namespace veltor
