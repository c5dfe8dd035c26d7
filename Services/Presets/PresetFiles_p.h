#pragma once

// Internal to the preset store: file-system calls that report the failing call's
// errno as PosixError, since the store shows that text for every failure.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace veltor::detail {

// Whether anything (of any type) is at `path`, following links.
bool pathExists(const QString& path);
// The names in a folder, in the order the file system lists them, hidden ones
// included, without "." and "..".
QStringList listDirectory(const QString& path);
// The whole regular file; a folder fails with EISDIR, any other kind of file
// with EINVAL, one larger than `maximumBytes` with EFBIG.
QByteArray readWholeFile(const QString& path, qint64 maximumBytes);
// unlink(2).
void removeFile(const QString& path);

} // namespace veltor::detail
