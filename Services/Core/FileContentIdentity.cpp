#include "Services/Core/FileContentIdentity.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace veltor {

FileContentIdentity FileContentIdentity::fromStatus(const struct stat& status)
{
    FileContentIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = status.st_size > 0 ? quint64(status.st_size) : 0;
    identity.modificationSeconds = qint64(status.st_mtim.tv_sec);
    identity.modificationNanoseconds = qint64(status.st_mtim.tv_nsec);
    identity.changeSeconds = qint64(status.st_ctim.tv_sec);
    identity.changeNanoseconds = qint64(status.st_ctim.tv_nsec);
    return identity;
}

bool FileContentIdentity::isSettled() const
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 elapsedMilliseconds =
        (qint64(now.tv_sec) - changeSeconds) * 1000 + (qint64(now.tv_nsec) - changeNanoseconds) / 1000000;
    return elapsedMilliseconds > settleMilliseconds;
}

std::optional<FileContentIdentity> FileContentIdentity::ofRegularFile(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return fromStatus(status);
}

size_t qHash(const FileContentIdentity& identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.device, identity.inode, identity.size, identity.modificationSeconds,
                      identity.modificationNanoseconds, identity.changeSeconds, identity.changeNanoseconds);
}

} // namespace veltor
