#include "Models/ArtifactReuse.h"
#include "Services/Workspace/WorkspaceJson_p.h"

#include <QJsonArray>

namespace veltor::workspace_json {

QDateTime normalisedDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

std::optional<QString> dateText(const QDateTime& date)
{
    const QDateTime utc = normalisedDate(date);
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc.toString(Qt::ISODate);
}

QUuid requiredUuid(const QJsonObject& object, const QString& key)
{
    const auto uuid = json::uuidFromText(json::string(object, key));
    if (!uuid)
        throw JsonDecodeError(key, QStringLiteral("expected a UUID"));
    return *uuid;
}

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    const auto date = ArtifactReuse::parseInternetDateTime(json::string(object, key));
    // An offset can carry a date past the years that can be written back.
    if (!date || !dateText(*date))
        throw JsonDecodeError(key, QStringLiteral("expected an ISO 8601 date-time"));
    return *date;
}

QList<QUuid> requiredUuids(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = json::array(object, key);
    QList<QUuid> uuids;
    uuids.reserve(array.size());
    for (const QJsonValue& value : array) {
        const auto uuid = value.isString() ? json::uuidFromText(value.toString()) : std::nullopt;
        if (!uuid)
            throw JsonDecodeError(key, QStringLiteral("expected a list of UUIDs"));
        uuids.append(*uuid);
    }
    return uuids;
}

QStringList requiredStrings(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = json::array(object, key);
    QStringList strings;
    strings.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isString())
            throw JsonDecodeError(key, QStringLiteral("expected a list of texts"));
        strings.append(value.toString());
    }
    return strings;
}

} // namespace veltor::workspace_json
