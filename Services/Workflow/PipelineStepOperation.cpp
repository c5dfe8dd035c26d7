#include "Services/Workflow/PipelineStepOperation.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowTexts.h"

namespace veltor {

std::exception_ptr pipelineStepNotAvailable(PipelineStepType type)
{
    return std::make_exception_ptr(PipelineError(PipelineError::StepFailed{WorkflowTexts::stepNotAvailable(type)}));
}

} // namespace veltor
