#include "Services/Pipeline/PipelineJSON_p.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QMap<QString, QString> PipelineJSON::stringMap(const QJsonObject& object, const QString& key)
{
    const QJsonObject members = json::object(object, key);
    QMap<QString, QString> map;
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (!member.value().isString())
            throw JsonDecodeError(key, QStringLiteral("member %1 is not a string").arg(member.key()));
        map.insert(member.key(), member.value().toString());
    }
    return map;
}

QJsonObject PipelineJSON::fromStringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        object.insert(entry.key(), entry.value());
    return object;
}

} // namespace veltor
