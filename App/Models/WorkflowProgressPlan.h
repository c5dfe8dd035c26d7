#pragma once

#include "App/Models/ActiveOperation.h"
#include "Models/PipelineStepType.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace veltor {

struct WorkflowPreset;

// ---- Progress groups of the step types ---------------------------------------
// A step type runs one operation per group; a group lists its sub-step labels
// (localised now, except the German display names, which never change).
QList<QStringList> progressGroups(PipelineStepType type);
// One weight list per group (one weight per label); none for most types.
std::optional<QList<QList<double>>> progressGroupWeights(PipelineStepType type);
// The number of labels over all groups.
int progressStepCount(PipelineStepType type);

// The sub-step count of a preset's enabled steps; 0 without one.
int progressStepCount(const WorkflowPreset& preset);
// The sub-step numbers (first, last; 1-based, closed) that the enabled step
// `stepID` occupies in the run; none for a disabled or unknown step.
std::optional<std::pair<int, int>> progressStepRange(const WorkflowPreset& preset, const QUuid& stepID);

// The progress plan of a running workflow: which step types run with which
// weights, and which step and group run now. From it the one bar of the whole
// run is computed (presenting()). A value record.
struct WorkflowProgressPlan {
    QUuid presetID{};
    QString presetName{};
    QList<PipelineStepType> types{}; // never empty
    QList<double> weights{};         // one positive weight per type
    QDateTime startedAt{};
    int stage = 0; // index into types
    int group = 0; // index into the groups of types[stage]

    bool operator==(const WorkflowProgressPlan&) const = default;

    // A plan over the preset's enabled steps, starting now at stage 0, group 0;
    // none when no step is enabled.
    static std::optional<WorkflowProgressPlan> make(const WorkflowPreset& preset, const QList<double>& weights);

    // Every label of every group of every type, in order.
    QStringList labels() const;
    int stageOffset() const;
    int groupOffset() const;

    // The operation the bar shows for the whole workflow while `operation` runs
    // within the current stage and group.
    ActiveOperation presenting(const ActiveOperation& operation) const;
};

// "workflow_" and the preset identifier in upper-case canonical form.
QString workflowOperationTag(const QUuid& presetID);

} // namespace veltor
