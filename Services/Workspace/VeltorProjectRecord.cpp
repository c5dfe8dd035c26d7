#include "Services/Workspace/VeltorProjectRecord.h"

#include "Services/Workspace/WorkspaceJson_p.h"

namespace veltor {

QJsonObject VeltorProjectRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("createdAt"), workspace_json::dateText(createdAt).value_or(QString())},
    };
    if (notes && !notes->isEmpty())
        object.insert(QStringLiteral("notes"), *notes);
    return object;
}

VeltorProjectRecord VeltorProjectRecord::fromJson(const QJsonObject& object)
{
    VeltorProjectRecord record;
    record.id = workspace_json::requiredUuid(object, QStringLiteral("id"));
    record.name = json::string(object, QStringLiteral("name"));
    record.createdAt = workspace_json::requiredDate(object, QStringLiteral("createdAt"));
    record.notes = json::optionalString(object, QStringLiteral("notes"));
    if (record.notes && record.notes->isEmpty())
        record.notes.reset();
    return record;
}

} // namespace veltor
