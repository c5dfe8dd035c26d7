#include "Services/Reports/ReportManifest.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace veltor {

QJsonObject ReportManifest::toJson() const
{
    QJsonArray files;
    for (const ManifestArtifact& file : reportFiles)
        files.append(file.toJson());
    return {{QStringLiteral("reportId"), reportId},
            {QStringLiteral("sampleId"), sampleId},
            {QStringLiteral("pipelineRunId"), pipelineRunId},
            {QStringLiteral("reportFiles"), files}};
}

ReportManifest ReportManifest::fromJson(const QJsonObject& object)
{
    ReportManifest manifest;
    manifest.reportId = json::string(object, QStringLiteral("reportId"));
    manifest.sampleId = json::string(object, QStringLiteral("sampleId"));
    manifest.pipelineRunId = json::optionalString(object, QStringLiteral("pipelineRunId")).value_or(QString());
    for (const QJsonValue& value : json::array(object, QStringLiteral("reportFiles")))
        manifest.reportFiles.append(ManifestArtifact::fromJson(value.toObject()));
    return manifest;
}

ReportManifest ReportManifest::decode(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(QString(), error.errorString());
    return fromJson(document.object());
}

} // namespace veltor
