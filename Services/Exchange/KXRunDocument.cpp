#include "Services/Exchange/KXRunDocument.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/ExchangeDate.h"

#include <QJsonArray>

namespace veltor {

namespace {

template <class E> E enumValue(const QJsonObject& object, const QString& key)
{
    const QString text = json::string(object, key);
    const std::optional<E> value = fromRaw<E>(text);
    if (!value)
        throw JsonDecodeError(key, QStringLiteral("unknown value"));
    return *value;
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

QJsonObject KXRunArtifact::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("relativePath"), relativePath},
        {QStringLiteral("availability"), toRaw(availability)},
    };
    insertOptional(object, QStringLiteral("sha256"), sha256);
    return object;
}

KXRunArtifact KXRunArtifact::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("id")), json::string(object, QStringLiteral("kind")),
            json::string(object, QStringLiteral("relativePath")),
            json::optionalString(object, QStringLiteral("sha256")),
            enumValue<KXRunAvailability>(object, QStringLiteral("availability"))};
}

QJsonObject KXRunTool::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    insertOptional(object, QStringLiteral("version"), version);
    return object;
}

KXRunTool KXRunTool::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("id")), json::optionalString(object, QStringLiteral("version"))};
}

QJsonObject KXRunReference::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    insertOptional(object, QStringLiteral("version"), version);
    insertOptional(object, QStringLiteral("sha256"), sha256);
    return object;
}

KXRunReference KXRunReference::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("id")), json::optionalString(object, QStringLiteral("version")),
            json::optionalString(object, QStringLiteral("sha256"))};
}

QJsonObject KXRunDocument::toJson() const
{
    QJsonObject parameterObject;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        parameterObject.insert(it.key(), it.value());
    return {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("runID"), runID},
        {QStringLiteral("pipelineID"), pipelineID},
        {QStringLiteral("sampleID"), sampleID},
        {QStringLiteral("startedAt"), ExchangeDate::text(startedAt, QStringLiteral("startedAt"))},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("artifacts"), json::recordArray(artifacts)},
        {QStringLiteral("tools"), json::recordArray(tools)},
        {QStringLiteral("references"), json::recordArray(references)},
        {QStringLiteral("parameters"), parameterObject},
        {QStringLiteral("redactedLog"), redactedLog},
    };
}

KXRunDocument KXRunDocument::fromJson(const QJsonObject& object)
{
    KXRunDocument document;
    document.schemaVersion = json::string(object, QStringLiteral("schemaVersion"));
    document.runID = json::string(object, QStringLiteral("runID"));
    document.pipelineID = json::string(object, QStringLiteral("pipelineID"));
    document.sampleID = json::string(object, QStringLiteral("sampleID"));
    document.startedAt =
        ExchangeDate::parse(json::string(object, QStringLiteral("startedAt")), QStringLiteral("startedAt"));
    document.status = enumValue<PipelineRunStatus>(object, QStringLiteral("status"));
    document.artifacts = json::records<KXRunArtifact>(object, QStringLiteral("artifacts"));
    document.tools = json::records<KXRunTool>(object, QStringLiteral("tools"));
    document.references = json::records<KXRunReference>(object, QStringLiteral("references"));
    const QJsonObject parameterObject = json::object(object, QStringLiteral("parameters"));
    for (auto it = parameterObject.begin(); it != parameterObject.end(); ++it) {
        if (!it.value().isString())
            throw JsonDecodeError(QStringLiteral("parameters"), QStringLiteral("expected text values"));
        document.parameters.insert(it.key(), it.value().toString());
    }
    document.redactedLog = json::string(object, QStringLiteral("redactedLog"));
    return document;
}

} // namespace veltor
