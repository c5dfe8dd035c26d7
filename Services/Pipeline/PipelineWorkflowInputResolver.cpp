#include "Services/Pipeline/PipelineWorkflowInputResolver.h"

#include "Models/PipelineStepType.h"

namespace veltor {
namespace {

// "FASTQ + BAM → Komplettbericht" reads both inputs whatever its steps are.
const QUuid completeReportPresetID(QStringLiteral("00000000-0009-0000-0000-000000000009"));

bool intersects(const QList<WorkflowStepDataKind>& kinds, const WorkflowStepDataKindSet& set)
{
    for (const WorkflowStepDataKind kind : kinds)
        if (set.contains(kind))
            return true;
    return false;
}

void insertAll(WorkflowStepDataKindSet& set, const QList<WorkflowStepDataKind>& kinds)
{
    for (const WorkflowStepDataKind kind : kinds)
        set.insert(kind);
}

} // namespace

PipelineWorkflowInputSet PipelineWorkflowInputResolver::requiredInputs(const WorkflowPreset& preset)
{
    using Input = PipelineWorkflowInput;
    if (preset.id == completeReportPresetID)
        return {Input::fastq, Input::bam};

    PipelineWorkflowInputSet required;
    WorkflowStepDataKindSet produced;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps) {
        if (!step.isEnabled)
            continue;
        const QList<WorkflowStepDataKind> needs = requiredInputAnyOf(step.type);
        if (needs.isEmpty() || !intersects(needs, produced)) {
            switch (step.type) {
            case PipelineStepType::bamToCRAM:
                required.insert(Input::bamToCRAM);
                produced.insert(WorkflowStepDataKind::alignedReads);
                break;
            case PipelineStepType::cramToBAM:
                required.insert(Input::cramToBAM);
                produced.insert(WorkflowStepDataKind::alignedReads);
                break;
            case PipelineStepType::vcfLiftover: required.insert(Input::liftoverVCF); break;
            case PipelineStepType::kildaAnalysis: required.insert(Input::fastqOrBam); break;
            default:
                if (needs.contains(WorkflowStepDataKind::fastq)) {
                    required.insert(Input::fastq);
                    produced.insert(WorkflowStepDataKind::fastq);
                } else if (needs.contains(WorkflowStepDataKind::alignedReads)) {
                    required.insert(Input::bam);
                    produced.insert(WorkflowStepDataKind::alignedReads);
                }
                break;
            }
        }
        insertAll(produced, producedDataKinds(step.type));
    }
    if (required.contains(Input::fastq) || required.contains(Input::bam))
        required.remove(Input::fastqOrBam);
    return required;
}

PipelineWorkflowInputSet PipelineWorkflowInputResolver::missingInputs(const WorkflowPreset& preset, bool hasFASTQ,
                                                                      bool hasBAM, std::optional<bool> inputIsCRAM,
                                                                      bool hasLiftoverVCF)
{
    using Input = PipelineWorkflowInput;
    PipelineWorkflowInputSet missing;
    for (const Input input : requiredInputs(preset)) {
        bool absent = false;
        switch (input) {
        case Input::fastq: absent = !hasFASTQ; break;
        case Input::bam: absent = !hasBAM; break;
        case Input::fastqOrBam: absent = !hasFASTQ && !hasBAM; break;
        case Input::bamToCRAM: absent = !hasBAM || inputIsCRAM.value_or(true); break;
        case Input::cramToBAM: absent = !hasBAM || !inputIsCRAM.value_or(false); break;
        case Input::liftoverVCF: absent = !hasLiftoverVCF; break;
        }
        if (absent)
            missing.insert(input);
    }
    return missing;
}

bool PipelineWorkflowInputResolver::effectiveAlignedReadsAvailable(const WorkflowPreset& preset, bool hasFASTQ,
                                                                   bool hasBAM)
{
    WorkflowStepDataKindSet available;
    if (hasFASTQ)
        available.insert(WorkflowStepDataKind::fastq);
    if (hasBAM)
        available.insert(WorkflowStepDataKind::alignedReads);
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps) {
        if (!step.isEnabled)
            continue;
        const QList<WorkflowStepDataKind> needs = requiredInputAnyOf(step.type);
        if (!needs.isEmpty() && !intersects(needs, available))
            continue; // cannot run
        if (step.type == PipelineStepType::alignFASTQ && available.contains(WorkflowStepDataKind::fastq)) {
            available.remove(WorkflowStepDataKind::fastq);
            available.insert(WorkflowStepDataKind::alignedReads);
        } else {
            insertAll(available, producedDataKinds(step.type));
        }
    }
    return available.contains(WorkflowStepDataKind::alignedReads);
}

} // namespace veltor
