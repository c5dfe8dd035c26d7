#include "Services/Runtime/LossyJSONStorage.h"

#include "Platform/FileQueries.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/PathNames_p.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VELTOR_LOGGING_CATEGORY(lcLossyJSONStorage, "LossyJSONStorage")

namespace veltor::LossyJSONStorage {
namespace {

QString asideName(const QString& path, const QDateTime& date)
{
    const QString name = veltor::detail::lastPathComponent(path);
    const std::optional<QString> extension = veltor::detail::pathExtension(name);
    const QString stem = extension ? name.left(name.size() - extension->size() - 1) : name;
    const QString extensionPart = extension ? u'.' + *extension : QString();
    const QString folder = QFileInfo(path).absolutePath();
    // Integer division truncates toward zero, also before 1970.
    const QString seconds = QString::number(date.toMSecsSinceEpoch() / 1000);

    QString aside = folder + u'/' + stem + QStringLiteral(".corrupt-") + seconds + extensionPart;
    if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
        aside = folder + u'/' + stem + QStringLiteral(".corrupt-") + seconds + u'-' + json::uuidText(QUuid::createUuid())
                + extensionPart;
    return aside;
}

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

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// 0, or the errno of the step that failed. A partial copy is removed.
int copyRegularFile(const QString& from, const QString& to)
{
    const Descriptor source(FileQueries::openRegularFile(from));
    if (source.get() < 0)
        return errno;
    struct stat status {};
    if (::fstat(source.get(), &status) != 0)
        return errno;
    const QByteArray target = QFile::encodeName(to);
    const Descriptor copy(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 status.st_mode & 0666));
    if (copy.get() < 0)
        return errno;
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(copy.get(), buffer, got)) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    // The damaged file may be overwritten next: its copy must be on disk first.
    if (error == 0 && ::fsync(copy.get()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(target.constData());
    return error;
}

} // namespace

std::optional<QString> preserveCorruptFile(const QString& path, const QDateTime& date)
{
    const QString name = veltor::detail::lastPathComponent(path);
    const QString copy = asideName(path, date);
    if (const int error = copyRegularFile(path, copy); error != 0) {
        qCWarning(lcLossyJSONStorage).noquote()
            << QStringLiteral("Sicherung von %1 fehlgeschlagen: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    qCWarning(lcLossyJSONStorage).noquote() << QStringLiteral("Unlesbare Einträge in %1, Sicherung angelegt.").arg(name);
    return copy;
}

std::optional<QString> moveCorruptFileAside(const QString& path, const QDateTime& date)
{
    const QString name = veltor::detail::lastPathComponent(path);
    const QString aside = asideName(path, date);
    // RENAME_NOREPLACE: a name that appeared since it was chosen is not overwritten.
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                    RENAME_NOREPLACE)
        != 0) {
        const int error = errno;
        qCWarning(lcLossyJSONStorage).noquote()
            << QStringLiteral("%1 konnte nicht beiseitegelegt werden: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    qCWarning(lcLossyJSONStorage).noquote()
        << QStringLiteral("%1 ist zu groß zum Lesen und wurde als %2 beiseitegelegt.")
               .arg(name, veltor::detail::lastPathComponent(aside));
    return aside;
}

} // namespace veltor::LossyJSONStorage
