#pragma once

#include "Services/Pipeline/PipelineArtifactKind.h"

#include <QJsonObject>
#include <QString>

namespace veltor {

// One expected, input or output file of a pipeline step: its kind and its
// absolute path.
struct PipelineArtifact {
    PipelineArtifactKind kind = PipelineArtifactKind::unknown;
    QString path{};

    bool operator==(const PipelineArtifact&) const = default;

    // The last path component.
    QString fileName() const;

    // Keys "kind" (raw value) and "path". Throws JsonDecodeError.
    QJsonObject toJson() const;
    static PipelineArtifact fromJson(const QJsonObject& object);
};

} // namespace veltor
