#include "Services/Artifacts/VeltorArtifactRecord.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/ExchangeDate.h"

#include <QJsonArray>
#include <QUrl>

namespace veltor {

QJsonObject VeltorArtifactRecord::toJson() const
{
    QJsonArray tagArray;
    for (const QString& tag : tags)
        tagArray.append(tag);
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("tags"), tagArray},
    };
    const auto optional = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QString::fromLatin1(key), *value);
    };
    optional("sampleID", sampleID);
    optional("runID", runID);
    optional("tool", tool);
    optional("note", note);
    if (createdAt)
        object.insert(QStringLiteral("createdAt"), ExchangeDate::text(*createdAt, QStringLiteral("createdAt")));
    return object;
}

VeltorArtifactRecord VeltorArtifactRecord::fromJson(const QJsonObject& object)
{
    VeltorArtifactRecord record;
    const std::optional<QUuid> id = json::uuidFromText(json::string(object, QStringLiteral("id")));
    if (!id)
        throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("not a UUID"));
    record.id = *id;
    record.sampleID = json::optionalString(object, QStringLiteral("sampleID"));
    record.runID = json::optionalString(object, QStringLiteral("runID"));
    record.kind = json::string(object, QStringLiteral("kind"));
    const QUrl url(json::string(object, QStringLiteral("url")), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.toLocalFile().startsWith(u'/'))
        throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not an absolute file URL"));
    record.path = url.toLocalFile();
    record.tool = json::optionalString(object, QStringLiteral("tool"));
    if (const std::optional<QString> created = json::optionalString(object, QStringLiteral("createdAt")))
        record.createdAt = ExchangeDate::parse(*created, QStringLiteral("createdAt"));
    const std::optional<VeltorArtifactStatus> status =
        fromRaw<VeltorArtifactStatus>(json::string(object, QStringLiteral("status")));
    if (!status)
        throw JsonDecodeError(QStringLiteral("status"), QStringLiteral("unknown value"));
    record.status = *status;
    for (const QJsonValue& tag : json::array(object, QStringLiteral("tags"))) {
        if (!tag.isString())
            throw JsonDecodeError(QStringLiteral("tags"), QStringLiteral("expected text"));
        record.tags.append(tag.toString());
    }
    record.note = json::optionalString(object, QStringLiteral("note"));
    return record;
}

} // namespace veltor
