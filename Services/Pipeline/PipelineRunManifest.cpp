#include "Services/Pipeline/PipelineRunManifest.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineJSON_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace veltor {

namespace {

QString isoText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

QDateTime isoDate(const QJsonObject& object, const QString& key)
{
    const QDateTime date = QDateTime::fromString(json::string(object, key), Qt::ISODate);
    if (!date.isValid())
        throw JsonDecodeError(key, QStringLiteral("not an ISO 8601 date"));
    return date;
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

template <class T>
QList<T> records(const QJsonObject& object, const QString& key)
{
    QList<T> list;
    for (const QJsonValue& element : json::array(object, key)) {
        if (!element.isObject())
            throw JsonDecodeError(key, QStringLiteral("expected objects"));
        list.append(T::fromJson(element.toObject()));
    }
    return list;
}

template <class T>
QJsonArray toArray(const QList<T>& list)
{
    QJsonArray array;
    for (const T& element : list)
        array.append(element.toJson());
    return array;
}

} // namespace

QJsonObject ManifestToolVersion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertOptional(object, QStringLiteral("version"), version);
    insertOptional(object, QStringLiteral("executablePath"), executablePath);
    insertOptional(object, QStringLiteral("sha256"), sha256);
    return object;
}

ManifestToolVersion ManifestToolVersion::fromJson(const QJsonObject& object)
{
    return {
        json::string(object, QStringLiteral("id")),
        json::string(object, QStringLiteral("name")),
        json::optionalString(object, QStringLiteral("version")),
        json::optionalString(object, QStringLiteral("executablePath")),
        json::optionalString(object, QStringLiteral("sha256")),
    };
}

QJsonObject ManifestReferenceVersion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertOptional(object, QStringLiteral("version"), version);
    insertOptional(object, QStringLiteral("path"), path);
    insertOptional(object, QStringLiteral("sha256"), sha256);
    insertOptional(object, QStringLiteral("source"), source);
    insertOptional(object, QStringLiteral("releaseDate"), releaseDate);
    return object;
}

ManifestReferenceVersion ManifestReferenceVersion::fromJson(const QJsonObject& object)
{
    return {
        json::string(object, QStringLiteral("id")),
        json::string(object, QStringLiteral("name")),
        json::optionalString(object, QStringLiteral("version")),
        json::optionalString(object, QStringLiteral("path")),
        json::optionalString(object, QStringLiteral("sha256")),
        json::optionalString(object, QStringLiteral("source")),
        json::optionalString(object, QStringLiteral("releaseDate")),
    };
}

QJsonObject ManifestArtifact::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
    };
    insertOptional(object, QStringLiteral("sha256"), sha256);
    insertOptional(object, QStringLiteral("freshness"), freshness);
    if (byteSize)
        object.insert(QStringLiteral("byteSize"), qint64(*byteSize));
    return object;
}

ManifestArtifact ManifestArtifact::fromJson(const QJsonObject& object)
{
    ManifestArtifact artifact;
    artifact.id = json::string(object, QStringLiteral("id"));
    artifact.kind = json::string(object, QStringLiteral("kind"));
    const QString url = json::string(object, QStringLiteral("url"));
    if (url.startsWith(QLatin1String("file:"))) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || !parsed.isLocalFile())
            throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not a file URL"));
        artifact.path = parsed.toLocalFile();
    } else if (url.startsWith(QLatin1Char('/'))) {
        artifact.path = url;
    } else {
        throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not a file location"));
    }
    artifact.sha256 = json::optionalString(object, QStringLiteral("sha256"));
    artifact.freshness = json::optionalString(object, QStringLiteral("freshness"));
    if (const auto size = json::optionalInteger(object, QStringLiteral("byteSize"))) {
        if (*size < 0)
            throw JsonDecodeError(QStringLiteral("byteSize"), QStringLiteral("negative size"));
        artifact.byteSize = quint64(*size);
    }
    return artifact;
}

QString PipelineRunManifest::fileName(const QString& sampleId)
{
    return sampleId + QStringLiteral("_pipeline-run-manifest.json");
}

QJsonObject PipelineRunManifest::toJson() const
{
    QJsonObject object{
        {QStringLiteral("runId"), runId},
        {QStringLiteral("pipelineId"), pipelineId},
        {QStringLiteral("sampleId"), sampleId},
        {QStringLiteral("startedAt"), isoText(startedAt)},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("inputs"), toArray(inputs)},
        {QStringLiteral("outputs"), toArray(outputs)},
        {QStringLiteral("tools"), toArray(tools)},
        {QStringLiteral("references"), toArray(references)},
        {QStringLiteral("parameters"), PipelineJSON::fromStringMap(parameters)},
    };
    insertOptional(object, QStringLiteral("schemaVersion"), schemaVersion);
    if (finishedAt)
        object.insert(QStringLiteral("finishedAt"), isoText(*finishedAt));
    return object;
}

PipelineRunManifest PipelineRunManifest::fromJson(const QJsonObject& object)
{
    PipelineRunManifest manifest;
    manifest.runId = json::string(object, QStringLiteral("runId"));
    manifest.pipelineId = json::string(object, QStringLiteral("pipelineId"));
    manifest.sampleId = json::string(object, QStringLiteral("sampleId"));
    manifest.startedAt = isoDate(object, QStringLiteral("startedAt"));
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
    if (object.contains(QStringLiteral("finishedAt")) && !object.value(QStringLiteral("finishedAt")).isNull())
        manifest.finishedAt = isoDate(object, QStringLiteral("finishedAt"));
    return manifest;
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
