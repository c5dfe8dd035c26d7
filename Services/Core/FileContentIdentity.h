#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

struct stat;

namespace veltor {

// One state of one file's content, as far as the file system tells it without
// reading: the file (device and inode), its size and its modification and
// status-change times to the nanosecond. Rewriting a file in place and then
// restoring its modification time still moves the status-change time, so two
// equal identities name the same bytes for every writer that goes through the
// kernel. Plain value; every function may be called from any thread.
struct FileContentIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    qint64 modificationSeconds = 0;
    qint64 modificationNanoseconds = 0;
    qint64 changeSeconds = 0;
    qint64 changeNanoseconds = 0;

    bool operator==(const FileContentIdentity&) const = default;

    static FileContentIdentity fromStatus(const struct stat& status);

    // True when the status-change time lies far enough before now (more than
    // settleMilliseconds) that any later write must give another identity.
    // File times come from a coarse kernel clock: a write in the same tick as
    // the last one can leave all seven fields unchanged, so an identity taken
    // right after a write must not stand for the content.
    bool isSettled() const;
    static constexpr qint64 settleMilliseconds = 100;

    // The regular file at `path`, links followed (the identity of the target,
    // whatever path reaches it). None when it cannot be examined or is not a
    // regular file.
    static std::optional<FileContentIdentity> ofRegularFile(const QString& path);
};

size_t qHash(const FileContentIdentity& identity, size_t seed = 0) noexcept;

} // namespace veltor
