#include "Services/Presets/PresetFiles_p.h"

#include "Platform/PosixError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::detail {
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

QByteArray readWholeFile(const QString& path, qint64 maximumBytes, FileQueries::LinkPolicy links)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumBytes, links);
    if (content.error != 0)
        throw PosixError(content.error, path);
    return std::move(content.bytes);
}

std::optional<QString> entryInsideFolder(const QString& folder, const QString& name)
{
    const QString path = FileQueries::appending(folder, name);
    if (!FileQueries::isSymbolicLink(path))
        return path;
    const QString resolved = FileQueries::resolvingSymlinks(path);
    const QString resolvedFolder = FileQueries::resolvingSymlinks(folder);
    if (!FileQueries::isStrictlyBelow(resolved, resolvedFolder))
        return std::nullopt;
    return resolved;
}

void removeFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw PosixError(errno, path);
}

} // namespace veltor::detail
