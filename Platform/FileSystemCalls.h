#pragma once

#include "Platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace veltor {

// The system calls that put files into place, in one spot: exclusive creation,
// complete writes, file and folder syncs, renames that replace, refuse to
// replace or exchange, and the one conversion between QString paths and the
// bytes the kernel sees. Failures are thrown as PosixError (errno plus path)
// unless a function says otherwise. Every function may be called from any
// thread; none follows a final symbolic link where it creates or renames.
namespace FileSystemCalls {

// The bytes the kernel sees for `path` (the local 8-bit file-name encoding).
QByteArray encodePath(const QString& path);
// The path a file name read from the kernel (readdir, readlink) stands for.
QString decodePath(const QByteArray& bytes);

// Creates `path`, which must not exist (O_CREAT | O_EXCL | O_NOFOLLOW |
// O_CLOEXEC): a leftover or planted file or link of that name fails with
// EEXIST instead of being written through. `access` is O_WRONLY or O_RDWR,
// optionally with O_APPEND; `mode` is narrowed by the umask.
UniqueFd createExclusive(const QString& path, mode_t mode, int access);

// Opens the regular file at `path` read-only (links followed). Never blocks: a
// folder is refused with EISDIR, a FIFO, device or socket with EINVAL.
UniqueFd openRegularForReading(const QString& path);

// Writes all of `data`, retrying short writes and interruptions; a write that
// makes no progress fails with EIO. The error names `path`.
void writeAll(int fd, QByteArrayView data, const QString& path);

// Copies everything readable from `source` to `target` through one buffer.
// `afterFirstChunk`, if set, runs once when the first chunk is written (the
// copy then exists but is incomplete). Read errors name `sourcePath`, write
// errors `targetPath`. Does not sync.
void copyContent(int source, int target, const QString& sourcePath, const QString& targetPath,
                 const std::function<void()>& afterFirstChunk = {});

// fsync(2): the file's content is on storage.
void syncFile(int fd, const QString& path);

// Makes creations, renames and removals in `folder` durable: opens it
// O_DIRECTORY and fsyncs it. A folder this process may not read (EACCES) and a
// file system that cannot sync folders (EINVAL) leave the order to the kernel
// without an error; a failing sync (EIO) throws.
void syncFolder(const QString& folder);
// The same for roll-backs and recovery passes, which go on whatever happens.
void syncFolderQuietly(const QString& folder) noexcept;

// rename(2): `from` takes the name `to`, replacing what is there in one step.
// The error names `to`.
void renameReplacing(const QString& from, const QString& to);

// Moves `from` to `to` only if nothing is at `to` (renameat2 RENAME_NOREPLACE);
// EEXIST otherwise. Where the file system refuses the flag (EINVAL, ENOSYS) a
// file is linked to `to` (which also fails on an existing name) and its old
// name removed; a crash between the two leaves both names on the same file. A
// folder cannot be linked: there the fallback checks that `to` is free and
// then renames, so only an empty folder that appears in between could be
// replaced. The error names `to`.
void renameNoReplace(const QString& from, const QString& to);

// Swaps the two names in one step (renameat2 RENAME_EXCHANGE): each names what
// the other named before. Both must exist (ENOENT otherwise); a file system
// without the flag fails with EINVAL, as an exchange cannot be emulated. The
// error names `first`.
void exchange(const QString& first, const QString& second);

// unlink(2), errors ignored: for temporaries and backups that may already be gone.
void removeQuietly(const QString& path) noexcept;

} // namespace FileSystemCalls
} // namespace veltor
