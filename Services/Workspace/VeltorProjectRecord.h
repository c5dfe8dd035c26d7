#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

// A project of the workspace catalogue. `id` and `createdAt` are fixed once
// stored; `name` and `notes` may change.
struct VeltorProjectRecord {
    QUuid id;
    QString name;
    QDateTime createdAt;
    std::optional<QString> notes; // none: the "notes" key is left out

    bool operator==(const VeltorProjectRecord&) const = default;

    // Throws JsonDecodeError for a missing or mistyped key (every key but
    // "notes" is required), an id that is no UUID or a date that is no ISO 8601
    // date-time. Empty notes count as none, so they are never written as "".
    QJsonObject toJson() const;
    static VeltorProjectRecord fromJson(const QJsonObject& object);
};

} // namespace veltor
