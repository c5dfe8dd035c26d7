#include "Services/Runtime/LossyJSONStorage.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Platform/UniqueFd.h"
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
        aside = folder + u'/' + stem + QStringLiteral(".corrupt-") + seconds + u'-'
            + json::uuidText(QUuid::createUuid()) + extensionPart;
    return aside;
}

// 0, or the errno of the step that failed. A partial copy is removed.
int copyRegularFile(const QString& from, const QString& to)
{
    try {
        const UniqueFd source = FileSystemCalls::openRegularForReading(from);
        struct stat status {};
        if (::fstat(source.get(), &status) != 0)
            return errno;
        const UniqueFd copy = FileSystemCalls::createExclusive(to, status.st_mode & 0666, O_WRONLY);
        try {
            FileSystemCalls::copyContent(source.get(), copy.get(), from, to);
            // The damaged file may be overwritten next: its copy must be on disk first.
            FileSystemCalls::syncFile(copy.get(), to);
        } catch (...) {
            FileSystemCalls::removeQuietly(to);
            throw;
        }
        return 0;
    } catch (const PosixError& error) {
        return error.code() != 0 ? error.code() : EIO;
    }
}

} // namespace

std::optional<QString> preserveCorruptFile(const QString& path, const QDateTime& date)
{
    const QString name = veltor::detail::lastPathComponent(path);
    const QString copy = asideName(path, date);
    if (const int error = copyRegularFile(path, copy); error != 0) {
        qCWarning(lcLossyJSONStorage).noquote() << QStringLiteral("Sicherung von %1 fehlgeschlagen: %2")
                                                       .arg(name, QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    qCWarning(lcLossyJSONStorage).noquote()
        << QStringLiteral("Unlesbare Einträge in %1, Sicherung angelegt.").arg(name);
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
        qCWarning(lcLossyJSONStorage).noquote() << QStringLiteral("%1 konnte nicht beiseitegelegt werden: %2")
                                                       .arg(name, QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    qCWarning(lcLossyJSONStorage).noquote()
        << QStringLiteral("%1 ist zu groß zum Lesen und wurde als %2 beiseitegelegt.")
               .arg(name, veltor::detail::lastPathComponent(aside));
    return aside;
}

} // namespace veltor::LossyJSONStorage
