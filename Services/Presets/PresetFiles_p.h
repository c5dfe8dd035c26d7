#pragma once

// Internal to the preset store: file-system calls that report the failing call's
// errno as PosixError, since the store shows that text for every failure.

#include "Platform/FileQueries.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor::detail {

// Whether anything (of any type) is at `path`, following links.
bool pathExists(const QString& path);
// The names in a folder, in the order the file system lists them, hidden ones
// included, without "." and "..".
QStringList listDirectory(const QString& path);
// The whole regular file (FileQueries::readWholeFile, so a FIFO or device never
// blocks); a folder fails with EISDIR, any other kind of file with EINVAL, one
// larger than `maximumBytes` with EFBIG. A link in the last component is
// followed unless `links` refuses it (ELOOP).
QByteArray readWholeFile(const QString& path, qint64 maximumBytes,
                         FileQueries::LinkPolicy links = FileQueries::LinkPolicy::follow);
// The path to read for the entry `name` of `folder`: the entry itself, or for a
// symbolic link the file it resolves to when that lies inside the folder; none
// for a link that leads out of the folder (or loops), which is never opened.
// The path returned is read with LinkPolicy::refuse, so a link swapped in after
// the check is refused rather than followed.
std::optional<QString> entryInsideFolder(const QString& folder, const QString& name);
// unlink(2).
void removeFile(const QString& path);

} // namespace veltor::detail
