#include "Models/UnsupportedWorkflowPipelineStep.h"

#include "Services/Core/JsonCoding.h"

#include <QHashFunctions>

namespace veltor {

QJsonObject UnsupportedWorkflowPipelineStep::toJson() const
{
    QJsonObject object{
        {QStringLiteral("rawType"), rawType},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("originalIndex"), originalIndex},
    };
    if (id)
        object.insert(QStringLiteral("id"), json::uuidText(*id));
    return object;
}

UnsupportedWorkflowPipelineStep UnsupportedWorkflowPipelineStep::fromJson(const QJsonObject& object)
{
    UnsupportedWorkflowPipelineStep step;
    if (const std::optional<QString> idText = json::optionalString(object, QStringLiteral("id"))) {
        step.id = json::uuidFromText(*idText);
        if (!step.id)
            throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("not a UUID"));
    }
    step.rawType = json::string(object, QStringLiteral("rawType"));
    step.isEnabled = json::boolean(object, QStringLiteral("isEnabled"));
    step.originalIndex = json::integer(object, QStringLiteral("originalIndex"));
    return step;
}

size_t qHash(const UnsupportedWorkflowPipelineStep& step, size_t seed) noexcept
{
    return qHashMulti(seed, step.id.value_or(QUuid()), step.id.has_value(), step.rawType, step.isEnabled,
                      step.originalIndex);
}

} // namespace veltor
