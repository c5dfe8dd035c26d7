#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace veltor {

// Reads a file the user picked without blocking the interface: the bytes are
// read on a pool thread and handed back through a future, which the caller
// continues on its own thread (future.then(receiver, ...)). Errors pass
// through as the future's exception.
namespace ViewSafeFileReader {

// The file's bytes; PosixError when it cannot be read.
QFuture<QByteArray> data(const QString& path);
// The file as UTF-8 text; PosixError when it cannot be read,
// FileReadCorruptFileError when the bytes are not valid UTF-8.
QFuture<QString> utf8Text(const QString& path);

} // namespace ViewSafeFileReader

} // namespace veltor
