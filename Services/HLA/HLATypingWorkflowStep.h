#pragma once

#include "Services/Workflow/WorkflowStepOperation.h"

namespace veltor {

class WorkflowStepRegistry;

// The workflow step "hlaTyping": types the HLA genes of the loaded alignment
// file with HLA*LA in a private working folder, preparing the graph first when
// it is not indexed, and reports progress as one workflow step. Inputs missing
// end it with VeltorError before anything is created; a cancel of `token`
// stops the tool and ends it with CancellationError; a failed typing is thrown
// unchanged.
class HLATypingWorkflowStep final : public WorkflowStepOperation {
public:
    void run(const WorkflowStepContext& context, const CancellationToken& token,
             PipelineStepCompletion done) const override;
};

// Registers the step for PipelineStepType::hlaTyping.
void registerHLATypingWorkflowStep(WorkflowStepRegistry& registry);

} // namespace veltor
