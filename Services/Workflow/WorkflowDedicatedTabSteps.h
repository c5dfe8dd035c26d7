#pragma once

namespace veltor {

class WorkflowStepRegistry;

// The steps a preset may list but that run only from their own tab (the
// polygenic scores and the report steps without pipeline inputs): inside a
// workflow each fails at once with a fixed message saying where it runs.
void registerDedicatedTabWorkflowSteps(WorkflowStepRegistry& registry);

} // namespace veltor
