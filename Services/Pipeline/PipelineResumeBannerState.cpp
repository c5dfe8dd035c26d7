#include "Services/Pipeline/PipelineResumeBannerState.h"

#include "Services/Pipeline/InterruptedRunDiscovery.h"

namespace veltor {

std::optional<PipelineResumeBannerState::Progress>
PipelineResumeBannerState::detect(const QString& checkpointPath, qint64 totalSteps, const QSet<QString>& validStepIDs)
{
    const auto records = readCheckpointStrictly(checkpointPath);
    if (!records)
        return std::nullopt;
    qint64 count = 0;
    for (auto record = records->begin(); record != records->end(); ++record)
        if (validStepIDs.isEmpty() || validStepIDs.contains(record.key()))
            ++count;
    if (count > 0 && count < totalSteps)
        return Progress{count, totalSteps};
    return std::nullopt;
}

} // namespace veltor
