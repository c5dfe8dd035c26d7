#include "Models/WorkflowStepDataKind.h"

namespace veltor {

QString displayDE(WorkflowStepDataKind kind)
{
    switch (kind) {
    case WorkflowStepDataKind::fastq: return QStringLiteral("FASTQ");
    case WorkflowStepDataKind::alignedReads: return QStringLiteral("BAM/CRAM");
    case WorkflowStepDataKind::variantsVCF: return QStringLiteral("VCF");
    case WorkflowStepDataKind::hlaResult: return QStringLiteral("HLA-Ergebnis");
    case WorkflowStepDataKind::hlaLAResult: return QStringLiteral("HLA*LA-Ergebnis");
    case WorkflowStepDataKind::pgxResult: return QStringLiteral("PGx-Ergebnis");
    case WorkflowStepDataKind::kirResult: return QStringLiteral("KIR-Ergebnis");
    case WorkflowStepDataKind::kildaResult: return QStringLiteral("LPA/KILDA-Ergebnis");
    case WorkflowStepDataKind::repeatResult: return QStringLiteral("Repeat-Ergebnis");
    case WorkflowStepDataKind::microarrayResult: return QStringLiteral("Microarray-Ergebnis");
    case WorkflowStepDataKind::mtResult: return QStringLiteral("mtDNA-Ergebnis");
    case WorkflowStepDataKind::telomereResult: return QStringLiteral("Telomer-Ergebnis");
    case WorkflowStepDataKind::sfResult: return QStringLiteral("ACMG-SF-Ergebnis");
    }
    return toRaw(kind);
}

} // namespace veltor
