#pragma once

#include "Models/PipelineStepType.h"

#include <QJsonObject>
#include <QUuid>

namespace veltor {

// One step of a workflow preset. Disabled steps stay in the preset's list; a run
// skips them.
struct WorkflowPipelineStepDefinition {
    // Identity within its preset: the flow editor, progress plan and resume logic
    // address a step by it.
    QUuid id{};
    PipelineStepType type = PipelineStepType::alignFASTQ;
    bool isEnabled = true;

    bool operator==(const WorkflowPipelineStepDefinition&) const = default;

    // {"id": upper-case UUID, "type": raw value, "isEnabled": bool}.
    QJsonObject toJson() const;
    // All three keys are required; an unknown "type" is an error here (the
    // tolerant reading of a preset's step list sorts those out beforehand).
    // Throws JsonDecodeError.
    static WorkflowPipelineStepDefinition fromJson(const QJsonObject& object);
};

size_t qHash(const WorkflowPipelineStepDefinition& step, size_t seed = 0) noexcept;

} // namespace veltor
