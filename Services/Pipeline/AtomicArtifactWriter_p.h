#pragma once

#include "Platform/UniqueFd.h"

#include <QString>

#include <functional>
#include <sys/types.h>

// The locking protocol the publishers share: a temporary or record that a
// publisher is still working with stays locked (flock) for as long as its
// descriptor is open, so AtomicArtifactWriter::recoverInterrupted() in another
// thread or process leaves it alone.
namespace veltor::AtomicArtifactWriter::detail {

// Creates `path` (never over an existing name), read-write, and locks it.
// Throws PosixError; ENOENT when a recovery pass removed the name between the
// creation and the lock.
UniqueFd createLocked(const QString& path, mode_t mode);

// Copies the regular file `from` into the new, locked file `to` (with the
// source's permission bits) and syncs it. `afterFirstChunk` marks the moment
// the copy exists but is incomplete. Throws PosixError; the caller removes `to`.
UniqueFd copyToLocked(const QString& from, const QString& to, const std::function<void()>& afterFirstChunk = {});

// The same for a source that is discarded after the publication: where both
// names lie on one file system `to` becomes a second link to the source (a
// whole-genome BAM is not written twice), locked and synced like a copy; across
// file systems, or where links are refused, it is copied.
UniqueFd linkOrCopyToLocked(const QString& from, const QString& to, const std::function<void()>& afterFirstChunk = {});

// Keeps the old file of a destination that is about to be replaced under the
// hidden name `backup`: a second link, so the destination keeps a complete
// file until the new one replaces it; where the file system has no hard links
// the file is moved aside instead. Throws PosixError.
void backUp(const QString& destination, const QString& backup);

// True for a regular file that a publication may replace, false when nothing
// is there. Throws FileError fileWriteFileExists for a folder, a symbolic link
// or anything else, PosixError when the name cannot be examined.
bool replaceableFileAt(const QString& path);

// Whether anything (also a dangling link) has the name `path`.
bool entryExists(const QString& path);

} // namespace veltor::AtomicArtifactWriter::detail
