#pragma once

#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineStepCacheRecord.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace veltor {

// A workflow run that completed some but not all of its steps.
struct InterruptedRunInfo {
    std::optional<PipelineRunManifest> manifest{};
    QString checkpointPath{};
    QString sampleId{}; // the checkpoint's file name without "_pipeline-checkpoint.json"
    qint64 completedSteps = 0;
    qint64 totalSteps = 0;

    bool operator==(const InterruptedRunInfo&) const = default;
};

// Reads checkpoint files strictly: a file in which any member is not a step
// record is unusable as a whole. None when unreadable or damaged.
std::optional<QMap<QString, PipelineStepCacheRecord>> readCheckpointStrictly(const QString& path);

namespace ResumeScanner {
// The most recently started run (by its manifest) among the checkpoint files
// of `checkpointDirectory` that has completed at least one but not all of the
// steps its manifest (in `manifestDirectory`) lists as enabled, and did not
// succeed. Unreadable files, runs without manifest and empty checkpoints are
// passed over. Blocking; never fails.
std::optional<InterruptedRunInfo> scan(const QString& checkpointDirectory, const QString& manifestDirectory);
} // namespace ResumeScanner

namespace InterruptedRunDiscovery {
// The interrupted run of an output folder, looked for in its workflow state
// folder under `tempDirectory`; none when there is none or the user dismissed
// it (its dismissal key is in `dismissedKeys`). Blocking: run it in the
// background. Never fails.
std::optional<InterruptedRunInfo> find(const QString& outputDirectory, const QString& tempDirectory,
                                       const QSet<QString>& dismissedKeys);

// "<standardised checkpoint path>|<manifest runId>" (nothing after "|"
// without a manifest), so a new run of the same sample is offered again.
QString dismissalKey(const InterruptedRunInfo& info);
} // namespace InterruptedRunDiscovery

} // namespace veltor
