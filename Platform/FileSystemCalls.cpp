#include "Platform/FileSystemCalls.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::FileSystemCalls {

QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString decodePath(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

UniqueFd createExclusive(const QString& path, mode_t mode, int access)
{
    UniqueFd fd(::open(encodePath(path).constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.isOpen())
        throw PosixError(errno, path);
    return fd;
}

UniqueFd openRegularForReading(const QString& path)
{
    UniqueFd fd(FileQueries::openRegularFile(path));
    if (!fd.isOpen())
        throw PosixError(errno, path);
    // Opened non-blocking so that a FIFO could not stall the open; reads of the
    // regular file then block as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw PosixError(errno, path);
    return fd;
}

void writeAll(int fd, QByteArrayView data, const QString& path)
{
    const char* cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, path);
        }
        if (written == 0)
            throw PosixError(EIO, path);
        cursor += written;
        left -= written;
    }
}

void copyContent(int source, int target, const QString& sourcePath, const QString& targetPath,
                 const std::function<void()>& afterFirstChunk)
{
    static constexpr size_t bufferSize = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    bool first = true;
    for (;;) {
        const ssize_t count = ::read(source, buffer.get(), bufferSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, sourcePath);
        }
        if (count == 0)
            return;
        writeAll(target, QByteArrayView(buffer.get(), count), targetPath);
        if (first && afterFirstChunk)
            afterFirstChunk();
        first = false;
    }
}

void syncFile(int fd, const QString& path)
{
    if (::fsync(fd) != 0)
        throw PosixError(errno, path);
}

void syncFolder(const QString& folder)
{
    const UniqueFd fd(::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) {
        if (errno == EACCES)
            return;
        throw PosixError(errno, folder);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throw PosixError(errno, folder);
}

void syncFolderQuietly(const QString& folder) noexcept
{
    const UniqueFd fd(::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get());
}

void renameReplacing(const QString& from, const QString& to)
{
    if (::rename(encodePath(from).constData(), encodePath(to).constData()) != 0)
        throw PosixError(errno, to);
}

void renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = encodePath(from);
    const QByteArray target = encodePath(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw PosixError(errno, to);
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0)
        throw PosixError(errno, from);
    if (!S_ISDIR(info.st_mode)) {
        // link(2) refuses an existing name just as the flag would.
        if (::link(source.constData(), target.constData()) != 0)
            throw PosixError(errno, to);
        ::unlink(source.constData());
        return;
    }
    if (::lstat(target.constData(), &info) == 0)
        throw PosixError(EEXIST, to);
    if (errno != ENOENT)
        throw PosixError(errno, to);
    if (::rename(source.constData(), target.constData()) != 0)
        throw PosixError(errno, to);
}

void exchange(const QString& first, const QString& second)
{
    if (::renameat2(AT_FDCWD, encodePath(first).constData(), AT_FDCWD, encodePath(second).constData(), RENAME_EXCHANGE)
        != 0)
        throw PosixError(errno == ENOSYS ? EINVAL : errno, first);
}

void removeQuietly(const QString& path) noexcept
{
    ::unlink(encodePath(path).constData());
}

} // namespace veltor::FileSystemCalls
