#include "Services/Pipeline/PipelineCommandPerformanceSummary.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject PipelineCommandPerformanceSummary::toJson() const
{
    return {
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("count"), count},
        {QStringLiteral("totalElapsedSeconds"), totalElapsedSeconds},
        {QStringLiteral("slowestElapsedSeconds"), slowestElapsedSeconds},
    };
}

PipelineCommandPerformanceSummary PipelineCommandPerformanceSummary::fromJson(const QJsonObject& object)
{
    return {
        json::string(object, QStringLiteral("displayName")),
        json::integer(object, QStringLiteral("count")),
        json::number(object, QStringLiteral("totalElapsedSeconds")),
        json::number(object, QStringLiteral("slowestElapsedSeconds")),
    };
}

} // namespace veltor
