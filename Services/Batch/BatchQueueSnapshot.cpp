#include "Services/Batch/BatchQueueSnapshot.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace veltor {

QJsonObject BatchQueueSnapshot::toJson() const
{
    QJsonArray entries;
    for (const BatchRunItem& item : items)
        entries.append(item.toJson());
    return {
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("isPaused"), isPaused},
        {QStringLiteral("items"), entries},
    };
}

BatchQueueSnapshot BatchQueueSnapshot::fromJson(const QJsonObject& object)
{
    BatchQueueSnapshot snapshot;
    snapshot.schemaVersion = json::string(object, QStringLiteral("schemaVersion"));
    if (snapshot.schemaVersion != currentSchemaVersion)
        throw JsonDecodeError(QStringLiteral("schemaVersion"), QStringLiteral("unsupported version"));
    snapshot.isPaused = json::boolean(object, QStringLiteral("isPaused"));
    const QJsonArray entries = json::array(object, QStringLiteral("items"));
    snapshot.items.reserve(entries.size());
    QSet<QUuid> seen;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            throw JsonDecodeError(QStringLiteral("items"), QStringLiteral("an entry is not an object"));
        BatchRunItem item = BatchRunItem::fromJson(entry.toObject());
        if (seen.contains(item.id))
            throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("duplicate entry"));
        seen.insert(item.id);
        snapshot.items.append(std::move(item));
    }
    return snapshot;
}

QByteArray BatchQueueSnapshot::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

BatchQueueSnapshot BatchQueueSnapshot::decode(const QByteArray& bytes)
{
    return fromJson(json::parseObject(bytes));
}

} // namespace veltor
