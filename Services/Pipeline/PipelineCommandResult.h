#pragma once

#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Pipeline/PipelineCommandMeasurement.h"
#include "Services/Process/ProcessRunner.h"

#include <optional>

namespace veltor {

// The outcome of one command run: the command, how the process ended and,
// when it was timed, the measurement. Judging success is the caller's business
// (processResult.isSuccess()).
struct PipelineCommandResult {
    PipelineCommand command;
    ProcessRunner::Result processResult;
    std::optional<PipelineCommandMeasurement> measurement;

    // None without a measurement; otherwise the command's name and arguments,
    // the exit code and the measurement.
    std::optional<PipelineCommandPerformanceEvent> performanceEvent() const;
};

} // namespace veltor
