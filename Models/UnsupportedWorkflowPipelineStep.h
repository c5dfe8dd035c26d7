#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

// A step of a kind this version does not know, kept beside the preset's steps so
// that saving the preset writes it back and a version that knows the kind puts
// it back in its place.
struct UnsupportedWorkflowPipelineStep {
    // The step's identifier as read, when it was present and well-formed.
    std::optional<QUuid> id{};
    // The step kind's raw value exactly as read.
    QString rawType{};
    bool isEnabled = true;
    // The step's 0-based position in the step list it was read from.
    qint64 originalIndex = 0;

    bool operator==(const UnsupportedWorkflowPipelineStep&) const = default;

    // {"id" (only when present), "rawType", "isEnabled", "originalIndex"}.
    QJsonObject toJson() const;
    // "rawType", "isEnabled" and "originalIndex" are required; "id" may be absent
    // but not malformed. Throws JsonDecodeError.
    static UnsupportedWorkflowPipelineStep fromJson(const QJsonObject& object);
};

size_t qHash(const UnsupportedWorkflowPipelineStep& step, size_t seed = 0) noexcept;

} // namespace veltor
