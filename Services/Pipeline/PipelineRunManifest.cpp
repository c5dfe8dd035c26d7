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

template <class T> QList<T> records(const QJsonObject& object, const QString& key)
{
    QList<T> list;
    for (const QJsonValue& element : json::array(object, key)) {
        if (!element.isObject())
            throw JsonDecodeError(key, QStringLiteral("expected objects"));
        list.append(T::fromJson(element.toObject()));
    }
    return list;
}

template <class T> QJsonArray toArray(const QList<T>& list)
{
    QJsonArray array;
    for (const T& element : list)
        array.append(element.toJson());
    return array;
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
        {QStringLiteral("inputs"), toArray(inputs)},
        {QStringLiteral("outputs"), toArray(outputs)},
        {QStringLiteral("tools"), toArray(tools)},
        {QStringLiteral("references"), toArray(references)},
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
    manifest.inputs = records<ManifestArtifact>(object, QStringLiteral("inputs"));
    manifest.outputs = records<ManifestArtifact>(object, QStringLiteral("outputs"));
    manifest.tools = records<ManifestToolVersion>(object, QStringLiteral("tools"));
    manifest.references = records<ManifestReferenceVersion>(object, QStringLiteral("references"));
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
