#include "Services/Pipeline/PipelineStepCacheDecision.h"

#include "Services/Core/JsonCoding.h"

namespace veltor::PipelineStepCacheDecisionCases {

QJsonObject Hit::toJson() const
{
    QJsonArray array;
    for (const PipelineArtifact& output : outputs)
        array.append(output.toJson());
    return {{QStringLiteral("outputs"), array}};
}

Hit Hit::fromJson(const QJsonObject& object)
{
    Hit hit;
    for (const QJsonValue& output : json::array(object, QStringLiteral("outputs"))) {
        if (!output.isObject())
            throw JsonDecodeError(QStringLiteral("outputs"), QStringLiteral("expected objects"));
        hit.outputs.append(PipelineArtifact::fromJson(output.toObject()));
    }
    return hit;
}

QJsonObject Stale::toJson() const
{
    return {{QStringLiteral("reason"), reason}};
}

Stale Stale::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("reason"))};
}

} // namespace veltor::PipelineStepCacheDecisionCases
