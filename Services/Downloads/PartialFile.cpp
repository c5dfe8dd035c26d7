#include "Services/Downloads/PartialFile.h"

#include "Platform/PosixError.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void PartialFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // nothing to do about a failed close of a partial file
    m_fd = -1;
}

PartialFile PartialFile::open(const QString& path, qint64 offset)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat linkInfo {};
    if (::lstat(native.constData(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode))
        throw PosixError(ELOOP, path);
    makeDirectories(QFileInfo(path).absolutePath());
    if (offset < 0)
        throw PosixError(EINVAL, path);
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (offset == 0)
        flags |= O_CREAT;
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        throw PosixError(errno, path);
    PartialFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw PosixError(errno, path);
    if (!S_ISREG(info.st_mode))
        throw PosixError(EINVAL, path);
    // Writes to a regular file never block; the flag only kept open() from
    // waiting on a FIFO.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (offset == 0 && ::ftruncate(fd, 0) != 0)
        throw PosixError(errno, path);
    if (offset > 0 && info.st_size < offset)
        throw PosixError(EINVAL, path); // the resumed-from bytes are not all there
    if (::lseek(fd, offset, SEEK_SET) != offset)
        throw PosixError(errno ? errno : EINVAL, path);
    return file;
}

void PartialFile::write(const char* data, qint64 size, const QString& pathForErrors)
{
    if (m_fd < 0)
        throw PosixError(EBADF, pathForErrors);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, pathForErrors);
        }
        if (written == 0)
            throw PosixError(ENOSPC, pathForErrors);
        data += written;
        size -= written;
    }
}

qint64 partialFileSize(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return qint64(info.st_size);
}

bool isDiskFullErrno(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

} // namespace veltor
