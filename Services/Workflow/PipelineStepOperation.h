#pragma once

#include "Models/PipelineStepType.h"

#include <exception>
#include <functional>

namespace veltor {

// How an asynchronous step operation reports its end, once, on the engine's
// thread: a null error for a normal return, else what it threw.
using PipelineStepCompletion = std::function<void(std::exception_ptr error)>;

// The failure of a step whose subsystem this build does not contain yet: a step
// failure with a German message naming the step, so a workflow never counts
// such a step as done.
std::exception_ptr pipelineStepNotAvailable(PipelineStepType type);

} // namespace veltor
