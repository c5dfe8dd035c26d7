#include "Services/Pipeline/PipelineCommandMeasurement.h"

namespace veltor {

double PipelineCommandMeasurement::elapsedSeconds() const
{
    const double seconds = std::chrono::duration<double>(finishedAt - startedAt).count();
    return seconds > 0 ? seconds : 0.0;
}

} // namespace veltor
