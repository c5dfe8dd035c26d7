#pragma once

#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace veltor {

// How far an earlier run of the selected workflow got, for the flow view.
namespace PipelineResumeBannerState {

struct Progress {
    qint64 completed = 0;
    qint64 total = 0;
    bool operator==(const Progress&) const = default;
};

// Counts the checkpoint's step records (only those in `validStepIDs` unless it
// is empty); returns the count and `totalSteps` when some but not all steps
// are done. None for an unreadable or damaged file. Never fails.
std::optional<Progress> detect(const QString& checkpointPath, qint64 totalSteps, const QSet<QString>& validStepIDs);

} // namespace PipelineResumeBannerState

} // namespace veltor
