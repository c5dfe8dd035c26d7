#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace veltor::PipelineJSON {

// A JSON object whose members are all strings (settings, tool and reference
// identities); throws JsonDecodeError naming `key` when it is missing or any
// member is not a string.
QMap<QString, QString> stringMap(const QJsonObject& object, const QString& key);
QJsonObject fromStringMap(const QMap<QString, QString>& map);

} // namespace veltor::PipelineJSON
