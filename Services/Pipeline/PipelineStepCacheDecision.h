#pragma once

#include "Services/Pipeline/PipelineArtifact.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <string_view>
#include <variant>

namespace veltor {

// The step cache's answer (cases of PipelineStepCacheDecision).
namespace PipelineStepCacheDecisionCases {
// The step may be skipped; its outputs are reused.
struct Hit {
    static constexpr std::string_view caseName = "hit";
    QList<PipelineArtifact> outputs{};
    bool operator==(const Hit&) const = default;
    QJsonObject toJson() const;
    static Hit fromJson(const QJsonObject& object);
};
// A record exists but cannot be trusted; the step runs.
struct Stale {
    static constexpr std::string_view caseName = "stale";
    QString reason{};
    bool operator==(const Stale&) const = default;
    QJsonObject toJson() const;
    static Stale fromJson(const QJsonObject& object);
};
// No record for the step; it runs.
struct Miss {
    static constexpr std::string_view caseName = "miss";
    bool operator==(const Miss&) const = default;
    QJsonObject toJson() const { return {}; }
    static Miss fromJson(const QJsonObject&) { return {}; }
};
} // namespace PipelineStepCacheDecisionCases

using PipelineStepCacheDecision =
    std::variant<PipelineStepCacheDecisionCases::Hit, PipelineStepCacheDecisionCases::Stale,
                 PipelineStepCacheDecisionCases::Miss>;

} // namespace veltor
