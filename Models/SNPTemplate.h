#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace veltor {

// A named, saved list of rsIDs the user searches for, with notes and an icon.
// Stored as one JSON object per template: keys "id", "name", "rsids", "notes",
// "icon", "isBuiltIn", "createdAt"; the id as upper-case UUID text, createdAt as
// seconds since 2001-01-01T00:00:00Z.
struct SNPTemplate {
    QUuid id;
    QString name;
    QString rsids; // as entered, one per line
    QString notes;
    QString icon = QStringLiteral("bookmark"); // a symbol name
    bool isBuiltIn = false;
    QDateTime createdAt;

    // Equality covers all seven fields.
    bool operator==(const SNPTemplate&) const = default;

    // The number of non-empty lines of rsids after trimming horizontal blanks;
    // no check that a line looks like an rsID, duplicates count.
    qsizetype rsidCount() const;

    // All seven keys, always.
    QJsonObject toJson() const;
    // The record as its file holds it: pretty-printed, keys in ascending order.
    QByteArray toJsonData() const;

    // "id", "name" and "rsids" are required; missing or null "notes", "icon",
    // "isBuiltIn" and "createdAt" become "", "bookmark", false and now. A present
    // key of the wrong type, or an id that is not a UUID, throws JsonDecodeError.
    static SNPTemplate fromJson(const QJsonObject& object);
    // The same from file contents; text that is not one JSON object throws too.
    static SNPTemplate fromJsonData(const QByteArray& data);
};

size_t qHash(const SNPTemplate& record, size_t seed = 0) noexcept;

} // namespace veltor
