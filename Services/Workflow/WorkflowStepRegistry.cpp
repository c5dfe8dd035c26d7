#include "Services/Workflow/WorkflowStepRegistry.h"

namespace veltor {
namespace {

class FunctionStep final : public WorkflowStepOperation {
public:
    explicit FunctionStep(WorkflowStepRegistry::StepFunction function) : m_function(std::move(function)) {}
    void run(const WorkflowStepContext& context, const CancellationToken& token,
             PipelineStepCompletion done) const override
    {
        m_function(context, token, std::move(done));
    }

private:
    WorkflowStepRegistry::StepFunction m_function;
};

} // namespace

void WorkflowStepRegistry::add(PipelineStepType type, std::shared_ptr<const WorkflowStepOperation> operation)
{
    if (operation)
        m_operations[type] = std::move(operation);
    else
        m_operations.erase(type);
}

void WorkflowStepRegistry::add(PipelineStepType type, StepFunction operation)
{
    if (operation)
        add(type, std::make_shared<FunctionStep>(std::move(operation)));
    else
        remove(type);
}

void WorkflowStepRegistry::remove(PipelineStepType type)
{
    m_operations.erase(type);
}

std::shared_ptr<const WorkflowStepOperation> WorkflowStepRegistry::find(PipelineStepType type) const
{
    const auto found = m_operations.find(type);
    return found == m_operations.end() ? nullptr : found->second;
}

} // namespace veltor
