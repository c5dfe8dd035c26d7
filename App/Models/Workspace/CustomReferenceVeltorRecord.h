#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// A reference FASTA the user (or an open project) added to the reference
// library. Persisted as the JSON object {"name", "filename", "buildRawValue",
// "sizeMB"}; a list of them as a JSON array.
struct CustomReferenceVeltorRecord {
    QString name;          // display name
    QString filename;      // the FASTA's file name inside the reference library
    QString buildRawValue; // raw value of its VeltorBuild
    qint64 sizeMB = 0;

    bool operator==(const CustomReferenceVeltorRecord&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped key.
    static CustomReferenceVeltorRecord fromJson(const QJsonObject& object);

    static QByteArray encodeList(const QList<CustomReferenceVeltorRecord>& records);
    // None when `data` is not a JSON array of records.
    static std::optional<QList<CustomReferenceVeltorRecord>> decodeList(const QByteArray& data);

    // The file name becomes a path below the library folder and an argument of
    // tools, and it may come from a shared project file: it must be exactly one
    // ordinary path component. Refused: empty, "." and "..", a slash or
    // backslash, a leading dot (hidden file), whitespace or control characters,
    // more than 255 bytes in UTF-8.
    static bool isSafeFilename(const QString& filename);
    // The records whose file name is safe, in their order.
    static QList<CustomReferenceVeltorRecord> safeRecords(const QList<CustomReferenceVeltorRecord>& records);
};

} // namespace veltor
