#pragma once

#include <QDateTime>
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
    QDateTime modificationDate;
    std::optional<quint64> device;
    std::optional<quint64> inode;

    bool operator==(const SNPFileFingerprint&) const = default;
};

} // namespace veltor
