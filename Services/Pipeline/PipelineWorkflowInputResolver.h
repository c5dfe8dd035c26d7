#pragma once

#include "Models/WorkflowPreset.h"
#include "Services/Pipeline/PipelineWorkflowInput.h"

#include <optional>

namespace veltor {

// Which input files a preset's enabled steps need from outside the run. Pure
// functions of their arguments; callable from any thread.
namespace PipelineWorkflowInputResolver {

// The inputs the enabled steps need, leaving out what an earlier enabled step
// produces. The complete-report preset always asks for FASTQ and BAM.
PipelineWorkflowInputSet requiredInputs(const WorkflowPreset& preset);

// The required inputs the given situation does not supply. `inputIsCRAM`
// none: the loaded file's format is unknown, so both conversions count as
// missing.
PipelineWorkflowInputSet missingInputs(const WorkflowPreset& preset, bool hasFASTQ, bool hasBAM,
                                       std::optional<bool> inputIsCRAM, bool hasLiftoverVCF);

// Whether aligned reads exist at some point of the run, loaded or produced.
bool effectiveAlignedReadsAvailable(const WorkflowPreset& preset, bool hasFASTQ, bool hasBAM);

} // namespace PipelineWorkflowInputResolver
} // namespace veltor
