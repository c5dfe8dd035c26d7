#include "Services/Pipeline/PipelineCommandResult.h"

namespace veltor {

std::optional<PipelineCommandPerformanceEvent> PipelineCommandResult::performanceEvent() const
{
    if (!measurement)
        return std::nullopt;
    return PipelineCommandPerformanceEvent{command.displayName, command.arguments, processResult.exitCode,
                                           *measurement};
}

} // namespace veltor
