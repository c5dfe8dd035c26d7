#include "Services/Workspace/VeltorWorkspaceSnapshot.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace veltor {
namespace {

template <class Record> QJsonArray encodeList(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& record : records)
        array.append(record.toJson());
    return array;
}

// Decodes the list under `key`, refusing two records with the same identity.
template <class Record, class Identity>
QList<Record> decodeList(const QJsonObject& object, const QString& key, const Identity& identity)
{
    const QJsonArray array = json::array(object, key);
    QList<Record> records;
    records.reserve(array.size());
    QSet<QString> seen;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw JsonDecodeError(key, QStringLiteral("an entry is not an object"));
        Record record = Record::fromJson(element.toObject());
        const QString id = identity(record);
        if (seen.contains(id))
            throw JsonDecodeError(key, QStringLiteral("duplicate entry"));
        seen.insert(id);
        records.append(std::move(record));
    }
    return records;
}

} // namespace

VeltorWorkspaceSnapshot VeltorWorkspaceSnapshot::sorted() const
{
    VeltorWorkspaceSnapshot result = *this;
    std::sort(result.projects.begin(), result.projects.end(),
              [](const VeltorProjectRecord& a, const VeltorProjectRecord& b) {
                  const qint64 aTime = a.createdAt.toMSecsSinceEpoch(), bTime = b.createdAt.toMSecsSinceEpoch();
                  if (aTime != bTime)
                      return aTime < bTime;
                  if (const int order = a.name.compare(b.name); order != 0)
                      return order < 0;
                  return json::uuidText(a.id) < json::uuidText(b.id);
              });
    std::sort(result.samples.begin(), result.samples.end(),
              [](const VeltorSampleRecord& a, const VeltorSampleRecord& b) {
                  const QString aProject = json::uuidText(a.projectID), bProject = json::uuidText(b.projectID);
                  if (aProject != bProject)
                      return aProject < bProject;
                  if (const int order = a.sampleID.compare(b.sampleID); order != 0)
                      return order < 0;
                  return json::uuidText(a.id) < json::uuidText(b.id);
              });
    std::sort(result.links.begin(), result.links.end(), [](const VeltorSampleRunLink& a, const VeltorSampleRunLink& b) {
        return a.identifier() < b.identifier();
    });
    return result;
}

QJsonObject VeltorWorkspaceSnapshot::toJson() const
{
    return {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("projects"), encodeList(projects)},
        {QStringLiteral("samples"), encodeList(samples)},
        {QStringLiteral("links"), encodeList(links)},
    };
}

VeltorWorkspaceSnapshot VeltorWorkspaceSnapshot::fromJson(const QJsonObject& object)
{
    VeltorWorkspaceSnapshot snapshot;
    snapshot.schemaVersion = json::string(object, QStringLiteral("schemaVersion"));
    if (snapshot.schemaVersion != currentSchemaVersion)
        throw JsonDecodeError(QStringLiteral("schemaVersion"), QStringLiteral("unsupported version"));
    snapshot.projects = decodeList<VeltorProjectRecord>(
        object, QStringLiteral("projects"), [](const VeltorProjectRecord& r) { return json::uuidText(r.id); });
    snapshot.samples = decodeList<VeltorSampleRecord>(object, QStringLiteral("samples"),
                                                      [](const VeltorSampleRecord& r) { return json::uuidText(r.id); });
    snapshot.links = decodeList<VeltorSampleRunLink>(object, QStringLiteral("links"),
                                                     [](const VeltorSampleRunLink& r) { return r.identifier(); });
    return snapshot;
}

QByteArray VeltorWorkspaceSnapshot::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

VeltorWorkspaceSnapshot VeltorWorkspaceSnapshot::decode(const QByteArray& bytes)
{
    return fromJson(json::parseObject(bytes));
}

} // namespace veltor
