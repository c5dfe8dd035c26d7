#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The identity of a file on disk, by which cached results tell whether the
// file they were made from is still the same one: path, size, modification
// time and the file system's own identifiers (device and inode) where known.
struct SNPFileFingerprint {
    QString path;
    qint64 size = 0;
    QDateTime modificationDate;                 // invalid: not known
    std::optional<quint64> device;              // JSON "volumeNumber"
    std::optional<quint64> inode;               // JSON "fileNumber"
    std::optional<qint64> changeTimeNanoseconds; // status-change time since the epoch

    bool operator==(const SNPFileFingerprint&) const = default;

    // The fingerprint of the file at `path` now: links are resolved and the
    // resolved item is examined without following it further. An item that
    // cannot be examined, or that is no regular file (a folder, FIFO or
    // device must never pass for data), gives only the path and size 0.
    // Any thread; never throws; never blocks on a special file.
    static SNPFileFingerprint current(const QString& path);

    // A stored fingerprint a project may carry: an absolute path without NUL
    // of at most 16384 bytes, a size other than 0, a known modification time,
    // and device and inode both present or both absent.
    bool isValidForProject() const;
    // Whether this stored fingerprint still describes the file at `path`:
    // sizes equal and, where both sides know the same volume, the same inode
    // (and the same status-change time when one was stored); otherwise the
    // same path and modification times less than a second apart.
    bool matchesCurrentFile(const QString& path) const;
    bool matches(const SNPFileFingerprint& current) const;

    // Keys "path", "size", "modificationTime" (seconds since 2001-01-01),
    // "fileNumber", "volumeNumber", "changeTimeNanoseconds"; absent optionals
    // are left out. fromJson throws JsonDecodeError.
    QJsonObject toJson() const;
    static SNPFileFingerprint fromJson(const QJsonObject& object);
};

} // namespace veltor
