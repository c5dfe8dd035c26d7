#pragma once

namespace veltor {

// When the user may edit the sample identifier field.
namespace SampleIDEditingPolicy {

// Locked while anything processes or a workflow runs: the running work has
// already named its files after the identifier.
constexpr bool isLocked(bool isProcessing, bool isPipelineRunning)
{
    return isProcessing || isPipelineRunning;
}

} // namespace SampleIDEditingPolicy

} // namespace veltor
