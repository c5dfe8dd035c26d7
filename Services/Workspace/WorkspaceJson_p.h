#pragma once

// Field coding shared by the workspace store's records.

#include "Services/Core/JsonCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace veltor::workspace_json {

// ISO 8601 in UTC with whole seconds ("2024-05-01T12:00:00Z"); none for a date
// that has no such text (invalid, or outside the years 1 to 9999).
std::optional<QString> dateText(const QDateTime& date);
// The instant in UTC, cut to whole seconds: what a write and a read give back.
QDateTime normalisedDate(const QDateTime& date);

QUuid requiredUuid(const QJsonObject& object, const QString& key);
QDateTime requiredDate(const QJsonObject& object, const QString& key);
QList<QUuid> requiredUuids(const QJsonObject& object, const QString& key);
QStringList requiredStrings(const QJsonObject& object, const QString& key);

} // namespace veltor::workspace_json
