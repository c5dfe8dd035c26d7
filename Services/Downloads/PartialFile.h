#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

namespace veltor {

// The open staging (".part") file of a transfer. Owns its descriptor; moving
// hands it on, destruction closes it.
class PartialFile {
public:
    PartialFile() = default;
    explicit PartialFile(int fd) : m_fd(fd) {}
    PartialFile(PartialFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() { close(); }

    // Opens `path` for writing at `offset`: a symbolic link, a FIFO, a device or
    // a folder at the path is refused without writing through it (and without
    // blocking), the parent folders are made, the file is created with mode 0600
    // at offset 0 (and truncated), and must already exist at a larger offset.
    // Throws PosixError (ELOOP for a link, EINVAL for no regular file or a
    // negative offset, ENOSPC for a full disk, the call's errno otherwise).
    static PartialFile open(const QString& path, qint64 offset);

    bool isOpen() const { return m_fd >= 0; }
    // Writes all of `data` at the current position; retries short writes and
    // EINTR. Throws PosixError (ENOSPC or EDQUOT when the disk is full).
    void write(const char* data, qint64 size, const QString& pathForErrors);
    void close();

private:
    int m_fd = -1;
};

// Size of the file at `path` in bytes; 0 when it is missing or unreadable.
qint64 partialFileSize(const QString& path);

// Whether a failed write or open means the disk (or the user's quota) is full.
bool isDiskFullErrno(int code);

} // namespace veltor
