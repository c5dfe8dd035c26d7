#include "Platform/FileIdentity.h"

#include <QFile>

#include <bit>
#include <dirent.h>
#include <sys/stat.h>

namespace veltor {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr qint64 referenceEpoch = 978307200;

} // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path, bool followLinks)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if ((followLinks ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status)) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.size = qint64(status.st_size);
    identity.modificationSeconds =
        double(qint64(status.st_mtim.tv_sec) - referenceEpoch) + double(status.st_mtim.tv_nsec) / 1e9;
    identity.device = quint64(status.st_dev);
    identity.file = quint64(status.st_ino);
    identity.isDirectory = S_ISDIR(status.st_mode);
    identity.isSymbolicLink = S_ISLNK(status.st_mode);
    return identity;
}

quint64 FileIdentity::modificationTimeBits() const
{
    return std::bit_cast<quint64>(modificationSeconds);
}

double FileIdentity::secondsFromBits(quint64 bits)
{
    return std::bit_cast<double>(bits);
}

std::optional<QString> FileIdentity::volumeUUID(quint64 device)
{
    static const char* const folder = "/dev/disk/by-uuid";
    DIR* directory = ::opendir(folder);
    if (!directory)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat status {};
        if (::stat((QByteArray(folder) + '/' + name).constData(), &status) != 0 || !S_ISBLK(status.st_mode))
            continue;
        if (quint64(status.st_rdev) == device) {
            found = QFile::decodeName(name);
            break;
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace veltor
