#include "Services/Diagnostics/DiagnosticSupport_p.h"

#include "Platform/PosixError.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::diagnostics {

void createDirectories(const QString& path, mode_t mode)
{
    const QByteArray full = QFile::encodeName(path);
    struct stat info {};
    if (::stat(full.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        throw PosixError(ENOTDIR, path);
    }
    // Create from the top down, so each new folder gets the mode itself.
    for (qsizetype slash = full.indexOf('/', 1);; slash = full.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? full : full.left(slash);
        if (!prefix.isEmpty() && !prefix.endsWith('/')) {
            if (::mkdir(prefix.constData(), mode) == 0) {
                ::chmod(prefix.constData(), mode);
            } else if (errno != EEXIST) {
                throw PosixError(errno, QFile::decodeName(prefix));
            } else if (::stat(prefix.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                throw PosixError(ENOTDIR, QFile::decodeName(prefix));
            }
        }
        if (slash < 0)
            break;
    }
}

namespace {

void removeTreeAt(int parent, const char* name, const QString& path)
{
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw PosixError(errno, path);
    }
    if (S_ISDIR(info.st_mode)) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw PosixError(errno, path);
        DIR* folder = ::fdopendir(fd);
        if (!folder) {
            const int error = errno;
            ::close(fd);
            throw PosixError(error, path);
        }
        try {
            while (const dirent* entry = ::readdir(folder)) {
                const QByteArray child(entry->d_name);
                if (child == "." || child == "..")
                    continue;
                removeTreeAt(::dirfd(folder), child.constData(), path + u'/' + QFile::decodeName(child));
            }
        } catch (...) {
            ::closedir(folder);
            throw;
        }
        ::closedir(folder);
        if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            throw PosixError(errno, path);
        return;
    }
    if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT)
        throw PosixError(errno, path);
}

} // namespace

void removeTree(const QString& path)
{
    removeTreeAt(AT_FDCWD, QFile::encodeName(path).constData(), path);
}

QString lastPathComponent(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(u'/'))
        view.chop(1);
    if (view == u"/")
        return QStringLiteral("/");
    return view.mid(view.lastIndexOf(u'/') + 1).toString();
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    // A grapheme spans at least one UTF-16 unit, so a short text fits whole.
    if (text.size() <= count)
        return text;
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        position = finder.toNextBoundary();
        if (position < 0)
            return text;
    }
    return text.left(position);
}

QString graphemeSuffix(const QString& text, qsizetype count, bool* cut)
{
    if (cut)
        *cut = false;
    if (text.size() <= count)
        return text;
    if (count <= 0) {
        if (cut)
            *cut = !text.isEmpty();
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        position = finder.toPreviousBoundary();
        if (position <= 0)
            return text;
    }
    if (cut)
        *cut = true;
    return text.mid(position);
}

quint64 monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000ULL + static_cast<quint64>(now.tv_nsec);
}

} // namespace veltor::diagnostics
