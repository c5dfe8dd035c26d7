#include "Models/WorkflowPipelineStepDefinition.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject WorkflowPipelineStepDefinition::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("type"), toRaw(type)},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

WorkflowPipelineStepDefinition WorkflowPipelineStepDefinition::fromJson(const QJsonObject& object)
{
    WorkflowPipelineStepDefinition step;
    const QString idText = json::string(object, QStringLiteral("id"));
    const std::optional<QUuid> id = json::uuidFromText(idText);
    if (!id)
        throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("not a UUID"));
    step.id = *id;
    const QString rawType = json::string(object, QStringLiteral("type"));
    const std::optional<PipelineStepType> type = fromRaw<PipelineStepType>(rawType);
    if (!type)
        throw JsonDecodeError(QStringLiteral("type"), QStringLiteral("unknown step kind \"%1\"").arg(rawType));
    step.type = *type;
    step.isEnabled = json::boolean(object, QStringLiteral("isEnabled"));
    return step;
}

size_t qHash(const WorkflowPipelineStepDefinition& step, size_t seed) noexcept
{
    return qHashMulti(seed, step.id, step.type, step.isEnabled);
}

} // namespace veltor
