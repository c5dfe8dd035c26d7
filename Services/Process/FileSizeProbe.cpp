#include "Services/Process/FileSizeProbe.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltor {
namespace {

bool isHidden(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

bool hasBamExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() != 3)
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(extension[0]) == 'b' && lower(extension[1]) == 'a' && lower(extension[2]) == 'm';
}

// Calls `visit(name, status)` for every visible entry of the open folder `fd`
// whose status can be read without following links. Closes `fd`.
template <class Visit> void forEachVisibleEntry(int fd, Visit visit)
{
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (isHidden(name))
            continue; // also skips "." and ".."
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            visit(name, status);
    }
    ::closedir(folder);
}

int openFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

qint64 FileSizeProbe::fileSizeBytes(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return static_cast<qint64>(status.st_size);
}

qint64 FileSizeProbe::directorySize(const QString& directory)
{
    if (directory.isEmpty())
        return 0;
    // Folders still to walk; an explicit list rather than recursion keeps at
    // most one folder open however deep the tree is.
    std::vector<std::string> pending{QFile::encodeName(directory).toStdString()};
    qint64 total = 0;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int fd = openFolder(folder);
        if (fd < 0)
            continue;
        forEachVisibleEntry(fd, [&](std::string_view name, const struct stat& status) {
            if (S_ISREG(status.st_mode))
                total += static_cast<qint64>(status.st_size);
            else if (S_ISDIR(status.st_mode))
                pending.push_back(folder + '/' + std::string(name));
        });
    }
    return total;
}

qint64 FileSizeProbe::bamFilesSize(const QString& directory)
{
    if (directory.isEmpty())
        return 0;
    const int fd = openFolder(QFile::encodeName(directory).toStdString());
    if (fd < 0)
        return 0;
    qint64 total = 0;
    forEachVisibleEntry(fd, [&](std::string_view name, const struct stat& status) {
        if (S_ISREG(status.st_mode) && hasBamExtension(name))
            total += static_cast<qint64>(status.st_size);
    });
    return total;
}

} // namespace veltor
