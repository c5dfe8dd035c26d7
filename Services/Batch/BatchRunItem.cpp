#include "Services/Batch/BatchRunItem.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject BatchRunItem::toJson() const
{
    return {
        {QStringLiteral("id"), json::uuidText(id)}, {QStringLiteral("sampleID"), sampleID},
        {QStringLiteral("workflowID"), workflowID}, {QStringLiteral("outputPath"), outputPath},
        {QStringLiteral("state"), toRaw(state)},    {QStringLiteral("attempts"), attempts},
    };
}

BatchRunItem BatchRunItem::fromJson(const QJsonObject& object)
{
    BatchRunItem item;
    const QString idText = json::string(object, QStringLiteral("id"));
    const auto id = json::uuidFromText(idText);
    if (!id)
        throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("expected a UUID"));
    item.id = *id;
    item.sampleID = json::string(object, QStringLiteral("sampleID"));
    item.workflowID = json::string(object, QStringLiteral("workflowID"));
    item.outputPath = json::string(object, QStringLiteral("outputPath"));
    const auto state = fromRaw<BatchRunState>(json::string(object, QStringLiteral("state")));
    if (!state)
        throw JsonDecodeError(QStringLiteral("state"), QStringLiteral("unknown run state"));
    item.state = *state;
    item.attempts = json::integer(object, QStringLiteral("attempts"));
    if (item.attempts < 0)
        throw JsonDecodeError(QStringLiteral("attempts"), QStringLiteral("negative"));
    return item;
}

} // namespace veltor
