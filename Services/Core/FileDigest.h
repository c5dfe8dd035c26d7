#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Core/FileContentIdentity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltor {

class FileDigestCache;

// The code base's one SHA-256 (OpenSSL EVP, which uses the processor's SHA
// instructions where present). Files are streamed in reads of readChunkBytes
// into a buffer each thread reuses, so memory stays flat for any file size.
namespace FileDigest {

inline constexpr size_t readChunkBytes = size_t(4) << 20;

// The digest of bytes in memory (identifiers, short texts): 32 raw bytes, or
// 64 lower-case hexadecimal digits.
QByteArray sha256(QByteArrayView bytes);
QString sha256Hex(QByteArrayView bytes);

struct FileResult {
    QString sha256;               // 64 lower-case hexadecimal digits
    FileContentIdentity identity; // the state the digest describes
};

// The digest of the regular file at `path`, links followed. Taken from `cache`
// (FileDigestCache::shared() when null) when the file's identity is
// unchanged, else read once and remembered there (unless the file changed
// too recently for its identity to be trusted: FileContentIdentity::isSettled). Polls `token` before
// every read and throws CancellationError. None, at once and without
// blocking, when the item is missing, unreadable or no regular file (FIFO,
// device, folder), when a read fails, or when the file changed while it was
// read. Blocking: call it off the GUI thread.
std::optional<FileResult> sha256OfFile(const QString& path, const CancellationToken& token = CancellationToken::none(),
                                       FileDigestCache* cache = nullptr);

// Same without any cache: every call reads the whole file.
std::optional<FileResult> sha256OfFileUncached(const QString& path,
                                               const CancellationToken& token = CancellationToken::none());

} // namespace FileDigest

} // namespace veltor
