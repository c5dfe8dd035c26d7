#include "Services/Pipeline/PipelineRunManifest.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineJSON_p.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace veltor {

namespace {

QString dateText(const QDateTime& date, const QString& key)
{
    return json::internetDateTimeText(date, key);
}

QDateTime parseDate(const QString& text, const QString& key)
{
    return json::parseInternetDateTime(text, key);
}

QDateTime date(const QJsonObject& object, const QString& key)
{
    return parseDate(json::string(object, key), key);
}

} // namespace

QString PipelineRunManifest::fileName(const QString& sampleId)
{
    QString sample = sampleId;
    sample.replace(u'/', u'_').replace(QChar(0), u'_');
    return sample + QStringLiteral("_pipeline-run-manifest.json");
}

QJsonObject PipelineRunManifest::toJson() const
{
    QJsonObject object{
        {QStringLiteral("runId"), runId},
        {QStringLiteral("pipelineId"), pipelineId},
        {QStringLiteral("sampleId"), sampleId},
        {QStringLiteral("startedAt"), dateText(startedAt, QStringLiteral("startedAt"))},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("inputs"), json::recordArray(inputs)},
        {QStringLiteral("outputs"), json::recordArray(outputs)},
        {QStringLiteral("tools"), json::recordArray(tools)},
        {QStringLiteral("references"), json::recordArray(references)},
        {QStringLiteral("parameters"), PipelineJSON::fromStringMap(parameters)},
    };
    if (schemaVersion)
        object.insert(QStringLiteral("schemaVersion"), *schemaVersion);
    if (finishedAt)
        object.insert(QStringLiteral("finishedAt"), dateText(*finishedAt, QStringLiteral("finishedAt")));
    return object;
}

PipelineRunManifest PipelineRunManifest::fromJson(const QJsonObject& object)
{
    PipelineRunManifest manifest;
    manifest.runId = json::string(object, QStringLiteral("runId"));
    manifest.pipelineId = json::string(object, QStringLiteral("pipelineId"));
    manifest.sampleId = json::string(object, QStringLiteral("sampleId"));
    manifest.startedAt = date(object, QStringLiteral("startedAt"));
    const std::optional<PipelineRunStatus> status =
        fromRaw<PipelineRunStatus>(json::string(object, QStringLiteral("status")));
    if (!status)
        throw JsonDecodeError(QStringLiteral("status"), QStringLiteral("unknown run status"));
    manifest.status = *status;
    manifest.inputs = json::records<ManifestArtifact>(object, QStringLiteral("inputs"));
    manifest.outputs = json::records<ManifestArtifact>(object, QStringLiteral("outputs"));
    manifest.tools = json::records<ManifestToolVersion>(object, QStringLiteral("tools"));
    manifest.references = json::records<ManifestReferenceVersion>(object, QStringLiteral("references"));
    manifest.parameters = PipelineJSON::stringMap(object, QStringLiteral("parameters"));
    manifest.schemaVersion = json::optionalString(object, QStringLiteral("schemaVersion"));
    if (const std::optional<QString> finished = json::optionalString(object, QStringLiteral("finishedAt")))
        manifest.finishedAt = parseDate(*finished, QStringLiteral("finishedAt"));
    return manifest;
}

QByteArray PipelineRunManifest::encode() const
{
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

PipelineRunManifest PipelineRunManifest::decode(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("not a JSON object"));
    return fromJson(document.object());
}

} // namespace veltor
