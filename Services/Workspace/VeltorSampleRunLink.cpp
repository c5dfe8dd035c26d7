#include "Services/Workspace/VeltorSampleRunLink.h"

#include "Services/Workspace/WorkspaceJson_p.h"

#include <QJsonArray>

namespace veltor {

QString VeltorSampleRunLink::identifier() const
{
    return json::uuidText(sampleRecordID) + u':' + runID;
}

QJsonObject VeltorSampleRunLink::toJson() const
{
    QJsonArray artifacts;
    for (const QUuid& artifact : artifactIDs)
        artifacts.append(json::uuidText(artifact));
    return {
        {QStringLiteral("sampleRecordID"), json::uuidText(sampleRecordID)},
        {QStringLiteral("runID"), runID},
        {QStringLiteral("artifactIDs"), artifacts},
    };
}

VeltorSampleRunLink VeltorSampleRunLink::fromJson(const QJsonObject& object)
{
    VeltorSampleRunLink link;
    link.sampleRecordID = workspace_json::requiredUuid(object, QStringLiteral("sampleRecordID"));
    link.runID = json::string(object, QStringLiteral("runID"));
    link.artifactIDs = workspace_json::requiredUuids(object, QStringLiteral("artifactIDs"));
    return link;
}

} // namespace veltor
