#include "Platform/FileQueries.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::FileQueries {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int maximumLinkHops = 40;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

ItemInfo infoFrom(const struct stat& status)
{
    ItemInfo info;
    info.regularFile = S_ISREG(status.st_mode);
    info.directory = S_ISDIR(status.st_mode);
    info.symbolicLink = S_ISLNK(status.st_mode);
    info.size = qint64(status.st_size);
    info.owner = status.st_uid;
    info.mode = status.st_mode;
    return info;
}

QString trimmedTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString standardized(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString parentPath(const QString& path)
{
    const QString trimmed = trimmedTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString lastComponent(const QString& path)
{
    const QString trimmed = trimmedTrailingSlashes(path);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString appending(const QString& folder, const QString& relative)
{
    if (folder.isEmpty())
        return relative;
    if (folder.endsWith(u'/'))
        return relative.startsWith(u'/') ? folder + relative.mid(1) : folder + relative;
    return relative.startsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

bool hasParentReference(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

QString resolvingSymlinks(const QString& path)
{
    const QString absolute = path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    std::deque<QString> pending(parts.begin(), parts.end());
    QString resolved; // "" stands for "/"
    bool missing = false;
    int hops = 0;
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        if (part == u".")
            continue;
        if (part == u"..") {
            // Everything in `resolved` is a real folder (or lexical after a
            // missing one), so its parent is the physical parent.
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
            continue;
        }
        const QString next = resolved + u'/' + part;
        if (missing) {
            resolved = next;
            continue;
        }
        struct stat status {};
        if (::lstat(native(next).constData(), &status) != 0) {
            missing = true;
            resolved = next;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved = next;
            continue;
        }
        if (++hops > maximumLinkHops)
            return {};
        const std::optional<QString> destination = symbolicLinkDestination(next);
        if (!destination || destination->isEmpty())
            return {};
        const QStringList linkParts = destination->split(u'/', Qt::SkipEmptyParts);
        pending.insert(pending.begin(), linkParts.begin(), linkParts.end());
        if (destination->startsWith(u'/'))
            resolved.clear();
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

bool isWithin(const QString& path, const QString& root)
{
    return !path.isEmpty() && !root.isEmpty() && (path == root || isStrictlyBelow(path, root));
}

bool isStrictlyBelow(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    // Below "/" is every other absolute path; "//x" is never a path we build.
    if (root == u"/")
        return path.size() > 1 && path.startsWith(u'/');
    return path.size() > root.size() + 1 && path.startsWith(root) && path.at(root.size()) == u'/';
}

std::optional<ItemInfo> itemInfo(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(native(path).constData(), &status) != 0)
        return std::nullopt;
    return infoFrom(status);
}

std::optional<ItemInfo> entryInfo(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &status) != 0)
        return std::nullopt;
    return infoFrom(status);
}

bool exists(const QString& path)
{
    return itemInfo(path).has_value();
}

bool isSymbolicLink(const QString& path)
{
    const std::optional<ItemInfo> info = entryInfo(path);
    return info && info->symbolicLink;
}

std::optional<QString> symbolicLinkDestination(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(native(path).constData(), buffer, sizeof buffer);
    if (length < 0 || size_t(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, length));
}

bool isExecutableFile(const QString& path)
{
    const std::optional<ItemInfo> info = itemInfo(path);
    return info && info->regularFile && ::access(native(path).constData(), X_OK) == 0;
}

bool isReadable(const QString& path)
{
    return !path.isEmpty() && ::access(native(path).constData(), R_OK) == 0;
}

std::optional<QStringList> directoryEntries(const QString& path, bool includeHidden)
{
    DIR* folder = path.isEmpty() ? nullptr : ::opendir(native(path).constData());
    if (!folder)
        return std::nullopt;
    QStringList names;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!includeHidden && name.startsWith('.'))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(folder);
    if (failed)
        return std::nullopt;
    return names;
}

int openRegularFile(const QString& path, LinkPolicy links)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkPolicy::refuse ? O_NOFOLLOW : 0);
    int fd = -1;
    do {
        fd = ::open(native(path).constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// Reads from `fd` until its end or until more than `maxBytes` came; -1 with
// errno set on a read error.
qint64 readUpTo(int fd, QByteArray& bytes, qint64 maxBytes)
{
    char buffer[64 * 1024];
    while (bytes.size() <= maxBytes) {
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof buffer), maxBytes + 1 - bytes.size()));
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes.size();
}

} // namespace

FileContent readWholeFile(const QString& path, qint64 maxBytes, LinkPolicy links)
{
    FileContent content;
    const int fd = openRegularFile(path, links);
    if (fd < 0) {
        content.error = errno;
        return content;
    }
    struct stat status {};
    if (maxBytes < 0 || (::fstat(fd, &status) == 0 && qint64(status.st_size) > maxBytes)) {
        ::close(fd);
        content.error = EFBIG;
        return content;
    }
    content.bytes.reserve(qsizetype(status.st_size));
    // One byte past the cap tells a file that grew while it was read.
    if (readUpTo(fd, content.bytes, maxBytes) < 0)
        content.error = errno;
    else if (content.bytes.size() > maxBytes)
        content.error = EFBIG;
    ::close(fd);
    if (content.error != 0)
        content.bytes = QByteArray();
    return content;
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes)
{
    if (path.isEmpty() || maxBytes < 0)
        return std::nullopt;
    const int fd = openRegularFile(path, LinkPolicy::follow);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() < maxBytes) {
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof buffer), maxBytes - bytes.size()));
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

} // namespace veltor::FileQueries
