#include "Services/Pipeline/AtomicArtifactWriter.h"

#include "Services/Runtime/PosixError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::AtomicArtifactWriter {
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
    // Closes now so that a failing close is seen.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

void copyFile(const QByteArray& from, const QByteArray& to, const QString& fromPath, const QString& toPath)
{
    Descriptor source(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        throw PosixError(errno, fromPath);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        throw PosixError(errno, fromPath);
    Descriptor target(::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
    if (target.get() < 0)
        throw PosixError(errno, toPath);
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, fromPath);
        }
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t done = ::write(target.get(), buffer + written, size_t(count - written));
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                throw PosixError(errno, toPath);
            }
            written += done;
        }
    }
    if (::fsync(target.get()) != 0 || target.close() != 0)
        throw PosixError(errno, toPath);
}

} // namespace

void publish(const QString& workingFile, const QString& destination)
{
    const QByteArray working = QFile::encodeName(workingFile);
    const QByteArray target = QFile::encodeName(destination);
    struct stat info {};
    if (::lstat(working.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && QFileInfo::exists(destination))
            return;
        throw PosixError(error, workingFile);
    }
    const QString partialPath = destination + QStringLiteral(".publishing");
    const QByteArray partial = QFile::encodeName(partialPath);
    try {
        copyFile(working, partial, workingFile, partialPath);
        if (::rename(partial.constData(), target.constData()) != 0)
            throw PosixError(errno, destination);
    } catch (...) {
        ::unlink(partial.constData());
        throw;
    }
    // The result is in place; a working file that cannot be removed only wastes space.
    ::unlink(working.constData());
}

} // namespace veltor::AtomicArtifactWriter
