#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltor {

// What stands in on Linux for a read-only file bookmark: the file's absolute
// path together with its identity when the bookmark was made (device, inode,
// size and modification time). Linux cannot find a file again by its identity
// alone, so a bookmark resolves through its path; the identity tells whether the
// file at that path is still the one that was bookmarked. A file that was
// replaced or changed since resolves as stale, so the caller knows and makes a
// fresh bookmark; a moved or deleted file does not resolve.
//
// The data form is compact JSON with every number as decimal text (inode and
// device numbers may exceed what a JSON number holds exactly).
struct InputBookmark {
    QString path{};
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modificationTimeNs = 0; // since 1970, in nanoseconds

    bool operator==(const InputBookmark&) const = default;

    // A bookmark of the file at `path` (absolute, followed through links as
    // stat() does); none when the file cannot be examined.
    static std::optional<InputBookmark> create(const QString& path);

    QByteArray data() const;
    // None for data that is not a bookmark of this form.
    static std::optional<InputBookmark> fromData(const QByteArray& data);

    struct Resolution {
        QString path;         // where the file is now (the stored path, standardised)
        bool isStale = false; // the file there is not the bookmarked one, or changed
    };
    // None when nothing can be examined at the stored path. Reads the file system.
    std::optional<Resolution> resolve() const;
};

} // namespace veltor
