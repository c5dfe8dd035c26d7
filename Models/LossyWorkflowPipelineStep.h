#pragma once

#include "Models/UnsupportedWorkflowPipelineStep.h"
#include "Models/WorkflowPipelineStepDefinition.h"

#include <QJsonValue>
#include <QList>

#include <optional>

namespace veltor {

// One element of a preset's "pipelineSteps" as read by a version that may not know
// its kind. Used only while reading; never written. Exactly one of `known` and
// `unsupportedRawType` is set.
struct LossyWorkflowPipelineStep {
    std::optional<WorkflowPipelineStepDefinition> known{};
    std::optional<QString> unsupportedRawType{};
    std::optional<QUuid> unsupportedID{};
    bool unsupportedIsEnabled = true;

    bool operator==(const LossyWorkflowPipelineStep&) const = default;

    // A known kind must be a complete, well-formed step; an unknown kind never
    // fails: a missing or malformed "id" is dropped and a missing or malformed
    // "isEnabled" reads as true. Throws JsonDecodeError when the element is not
    // an object, has no text "type", or is a broken step of a known kind.
    static LossyWorkflowPipelineStep fromJson(const QJsonValue& value);

    struct Split {
        QList<WorkflowPipelineStepDefinition> steps{};
        QList<UnsupportedWorkflowPipelineStep> unsupported{};
    };

    // Separates the read elements into supported steps and unsupported ones (with
    // their positions among all elements), then puts back every previously
    // unsupported entry whose kind is now known at its original position; the
    // others are kept after the newly found ones. Entries without an identifier
    // get a new random one when they come back.
    static Split split(const QList<LossyWorkflowPipelineStep>& elements,
                       const QList<UnsupportedWorkflowPipelineStep>& previouslyUnsupported);
};

} // namespace veltor
