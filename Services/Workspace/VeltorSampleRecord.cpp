#include "Services/Workspace/VeltorSampleRecord.h"

#include "Services/Workspace/WorkspaceJson_p.h"

#include <QJsonArray>

namespace veltor {

QJsonObject VeltorSampleRecord::toJson() const
{
    return {
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("projectID"), json::uuidText(projectID)},
        {QStringLiteral("sampleID"), sampleID},
        {QStringLiteral("sourcePaths"), QJsonArray::fromStringList(sourcePaths)},
        {QStringLiteral("createdAt"), workspace_json::dateText(createdAt).value_or(QString())},
    };
}

VeltorSampleRecord VeltorSampleRecord::fromJson(const QJsonObject& object)
{
    VeltorSampleRecord record;
    record.id = workspace_json::requiredUuid(object, QStringLiteral("id"));
    record.projectID = workspace_json::requiredUuid(object, QStringLiteral("projectID"));
    record.sampleID = json::string(object, QStringLiteral("sampleID"));
    record.sourcePaths = workspace_json::requiredStrings(object, QStringLiteral("sourcePaths"));
    record.createdAt = workspace_json::requiredDate(object, QStringLiteral("createdAt"));
    return record;
}

} // namespace veltor
