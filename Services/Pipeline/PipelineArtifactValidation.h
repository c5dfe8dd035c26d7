#pragma once

#include "Services/Pipeline/PipelineArtifact.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <string_view>
#include <variant>

namespace veltor {

// The verdict on one artifact file (cases of PipelineArtifactValidation).
namespace PipelineArtifactValidationCases {
struct InvalidExtension {
    static constexpr std::string_view caseName = "invalidExtension";
    QString expected{};
    bool operator==(const InvalidExtension&) const = default;
    QJsonObject toJson() const;
    static InvalidExtension fromJson(const QJsonObject& object);
};
struct MissingRequiredArtifact {
    static constexpr std::string_view caseName = "missingRequiredArtifact";
    PipelineArtifact artifact{};
    bool operator==(const MissingRequiredArtifact&) const = default;
    QJsonObject toJson() const;
    static MissingRequiredArtifact fromJson(const QJsonObject& object);
};
struct Valid {
    static constexpr std::string_view caseName = "valid";
    bool operator==(const Valid&) const = default;
    QJsonObject toJson() const { return {}; }
    static Valid fromJson(const QJsonObject&) { return {}; }
};
struct Missing {
    static constexpr std::string_view caseName = "missing";
    bool operator==(const Missing&) const = default;
    QJsonObject toJson() const { return {}; }
    static Missing fromJson(const QJsonObject&) { return {}; }
};
struct Empty {
    static constexpr std::string_view caseName = "empty";
    bool operator==(const Empty&) const = default;
    QJsonObject toJson() const { return {}; }
    static Empty fromJson(const QJsonObject&) { return {}; }
};
} // namespace PipelineArtifactValidationCases

using PipelineArtifactValidation =
    std::variant<PipelineArtifactValidationCases::InvalidExtension,
                 PipelineArtifactValidationCases::MissingRequiredArtifact, PipelineArtifactValidationCases::Valid,
                 PipelineArtifactValidationCases::Missing, PipelineArtifactValidationCases::Empty>;

// The validator's answer for one artifact.
struct PipelineArtifactValidationResult {
    PipelineArtifact artifact{};
    PipelineArtifactValidation validation{PipelineArtifactValidationCases::Valid{}};
    QList<PipelineArtifact> requiredArtifacts{};

    bool operator==(const PipelineArtifactValidationResult&) const = default;

    bool isValid() const { return std::holds_alternative<PipelineArtifactValidationCases::Valid>(validation); }

    // "Invalid extension for <name>; expected <ext>", "Missing required
    // artifact: <required> for <name>", "Valid artifact: <name>", "Missing
    // artifact: <name>" or "Empty artifact: <name>" (file names only). These
    // texts become stale reasons of the step cache.
    QString message() const;
};

} // namespace veltor
