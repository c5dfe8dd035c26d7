#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace veltor {

// The file-system questions that tool discovery and the owned-folder checks ask,
// answered with plain POSIX calls. Paths are local path texts; nothing here
// throws, writes or logs: a failed call reads as "no" or as none. Every function
// may be called from any thread.
namespace FileQueries {

// What lstat() or stat() says about one item.
struct ItemInfo {
    bool regularFile = false;
    bool directory = false;
    bool symbolicLink = false; // only ever true for entryInfo()
    qint64 size = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

// "." and ".." removed lexically, repeated and trailing slashes dropped; links
// are not followed and a relative path stays relative ("" stays "").
QString standardized(const QString& path);
// The folder that lexically holds `path` ("/a/b/" -> "/a", "/a" -> "/").
QString parentPath(const QString& path);
// The last component ("/a/b/" -> "b").
QString lastComponent(const QString& path);
// `relative` appended to `folder` with one slash between them.
QString appending(const QString& folder, const QString& relative);
// Whether any component of `path` is "..".
bool hasParentReference(const QString& path);

// `path` absolute (relative ones against the current folder) with every
// symbolic link in it resolved, as realpath(3) does; where a component is
// missing (also behind a dangling link) the rest is appended lexically, so a
// dangling link names the place it points to. Empty when the links loop or
// nest too deep: an empty path lies inside no folder.
QString resolvingSymlinks(const QString& path);

// `path` equals `root` or lies below it, compared as texts; empty texts never match.
bool isWithin(const QString& path, const QString& root);
// `path` lies strictly below `root` (begins with root + "/"); empty texts never match.
bool isStrictlyBelow(const QString& path, const QString& root);

// The item behind `path`, links followed (stat).
std::optional<ItemInfo> itemInfo(const QString& path);
// The entry `path` itself (lstat): a link reports itself.
std::optional<ItemInfo> entryInfo(const QString& path);
// Something exists at `path`, links followed (a dangling link does not exist).
bool exists(const QString& path);
// `path` itself is a symbolic link, dangling or not.
bool isSymbolicLink(const QString& path);
// The stored destination text of the link at `path`; none when it is no link.
std::optional<QString> symbolicLinkDestination(const QString& path);
// A regular file (links followed) that the process may execute. Folders do not
// count, although their search bit would pass access(X_OK).
bool isExecutableFile(const QString& path);
// The process may read the item (access(R_OK), links followed).
bool isReadable(const QString& path);

// The names in a folder, in no particular order, without "." and "..";
// hidden names (a leading ".") only when asked. None when it cannot be listed.
std::optional<QStringList> directoryEntries(const QString& path, bool includeHidden);
// Whether a read follows a symbolic link that is the last component of its path.
enum class LinkPolicy { follow, refuse };

// Opens the regular file at `path` for reading without ever waiting: opened
// non-blocking (a FIFO with no writer would block a plain open), then the type
// checked on the open descriptor (fstat), so nothing swapped in between slips
// through. Returns the descriptor, which the caller closes, or -1 with errno set:
// the open's own (ENOENT, EACCES ...), ELOOP for a link `links` refuses, EISDIR
// for a folder, EINVAL for a FIFO, device or socket.
int openRegularFile(const QString& path, LinkPolicy links = LinkPolicy::follow);

// What readWholeFile() read, or why it read nothing.
struct FileContent {
    QByteArray bytes; // the whole file; empty unless error == 0
    int error = 0;    // 0, or errno as openRegularFile() sets it; EFBIG for a file over the cap
};

// The whole regular file at `path` when it holds at most `maxBytes` bytes. A file
// over the cap is refused from its size before any byte is read, and one that
// grows past it while being read is refused too, so memory stays bounded. Never
// blocks on a FIFO or device. Any thread; never throws.
FileContent readWholeFile(const QString& path, qint64 maxBytes, LinkPolicy links = LinkPolicy::follow);

// At most `maxBytes` of the regular file at `path` (links followed) from its
// start; none when it is no regular file or cannot be opened or read. Never
// blocks on a FIFO or device.
std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes);

} // namespace FileQueries

} // namespace veltor
