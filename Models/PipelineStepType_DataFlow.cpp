// What each step kind needs and produces, for the plausibility check and the
// workflow engine's input resolution.
#include "Models/PipelineStepType.h"

namespace veltor {

using D = WorkflowStepDataKind;
using T = PipelineStepType;

QList<WorkflowStepDataKind> requiredInputAnyOf(PipelineStepType type)
{
    switch (type) {
    case T::alignFASTQ:
    case T::qcCheck: return {D::fastq};
    case T::vcfLiftover:
    case T::diseaseAssociationReport:
    case T::polygenicScoresReport:
    case T::technicalAuditReport: return {};
    case T::secondaryFindings:
    case T::vcfAnnotate:
    case T::vcfFilter:
    case T::vcfVarQC: return {D::variantsVCF, D::alignedReads};
    case T::hlaReport: return {D::hlaLAResult};
    case T::medicalReport:
        return {D::hlaResult,        D::pgxResult, D::kirResult,      D::kildaResult, D::repeatResult,
                D::microarrayResult, D::mtResult,  D::telomereResult, D::sfResult};
    case T::pharmacogeneticsReport: return {D::pgxResult, D::microarrayResult, D::variantsVCF};
    case T::bamToCRAM:
    case T::cramToBAM:
    case T::callVariants:
    case T::mtHaplogroup:
    case T::extractMTFASTA:
    case T::extractMTBAM:
    case T::extractMTVCF:
    case T::extractMT:
    case T::extractY:
    case T::ebvVCF:
    case T::polygenicScores:
    case T::hlaTyping:
    case T::aldyPGx:
    case T::expansionHunter:
    case T::kirT1KAnalysis:
    case T::t1kHLATyping:
    case T::kildaAnalysis:
    case T::telomereContent:
    case T::extractMicroarray:
    case T::unmappedReads: return {D::alignedReads};
    }
    return {};
}

QList<WorkflowStepDataKind> producedDataKinds(PipelineStepType type)
{
    switch (type) {
    case T::alignFASTQ:
    case T::bamToCRAM:
    case T::cramToBAM: return {D::alignedReads};
    case T::callVariants:
    case T::vcfAnnotate:
    case T::vcfFilter: return {D::variantsVCF};
    case T::mtHaplogroup:
    case T::extractMT: return {D::mtResult};
    case T::hlaTyping: return {D::hlaLAResult, D::hlaResult};
    case T::aldyPGx: return {D::pgxResult};
    case T::expansionHunter: return {D::repeatResult};
    case T::kirT1KAnalysis: return {D::kirResult};
    case T::t1kHLATyping: return {D::hlaResult};
    case T::kildaAnalysis: return {D::kildaResult};
    case T::telomereContent: return {D::telomereResult};
    case T::secondaryFindings: return {D::sfResult};
    case T::extractMicroarray: return {D::microarrayResult};
    case T::vcfLiftover:
    case T::qcCheck:
    case T::extractMTFASTA:
    case T::extractMTBAM:
    case T::extractMTVCF:
    case T::extractY:
    case T::ebvVCF:
    case T::polygenicScores:
    case T::vcfVarQC:
    case T::unmappedReads:
    case T::hlaReport:
    case T::medicalReport:
    case T::pharmacogeneticsReport:
    case T::diseaseAssociationReport:
    case T::polygenicScoresReport:
    case T::technicalAuditReport: return {};
    }
    return {};
}

} // namespace veltor
