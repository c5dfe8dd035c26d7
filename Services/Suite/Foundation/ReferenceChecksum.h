#pragma once

#include <QString>

#include <optional>

namespace veltor {

// SHA-256 digests of reference files, kept beside each file in a checksum
// sidecar bound to the file's identity (size, modification time, volume, file
// number), so that an unchanged file is not read again. So far the reading
// side: nothing here computes a digest or writes a file. Every function may be
// called from any thread, never throws and writes no log line.
//
// Sidecar text (UTF-8, tab-separated, no line end; numbers plain decimal):
//   v3  digest  size  mtime-bits  volume-UUID  file-number  <empty>
//   v2  digest  size  mtime-bits  device       file-number
// "v3" is written where the volume reports a UUID, "v2" elsewhere. The
// modification time is seconds since 2001-01-01 UTC as a double whose 64 bits
// are written as an unsigned integer. The file's identity follows a symbolic
// link to the file it names, whose content the digest describes.
namespace ReferenceChecksum {

// `file` + ".sha256".
QString sidecarURL(const QString& file);

// The digest stored in a sidecar that still fits `file`, exactly as stored (its
// case unchanged); none while a pair publication of the file is pending, and
// for a missing, unreadable, malformed or outdated sidecar, which is left where
// it is.
std::optional<QString> cachedSHA256(const QString& file);

} // namespace ReferenceChecksum

} // namespace veltor
