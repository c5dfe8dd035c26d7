#include "Services/Presets/PresetFiles_p.h"

#include "Platform/PosixError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::detail {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool pathExists(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QStringList listDirectory(const QString& path)
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throw PosixError(errno, path);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw PosixError(error, path);
    return names;
}

QByteArray readWholeFile(const QString& path, qint64 maximumBytes)
{
    // O_NONBLOCK: a FIFO of that name must not hang the caller in open().
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw PosixError(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw PosixError(errno, path);
    if (S_ISDIR(info.st_mode))
        throw PosixError(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        throw PosixError(EINVAL, path); // a device or FIFO is never a preset
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PosixError(errno, path);
        if (got == 0)
            return data;
        if (data.size() + got > maximumBytes)
            throw PosixError(EFBIG, path);
        data.append(buffer, got);
    }
}

void removeFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw PosixError(errno, path);
}

} // namespace veltor::detail
