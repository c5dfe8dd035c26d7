#pragma once

#include "Services/Suite/Foundation/JSONImportDataLoading.h"

namespace veltor {

// Reads the whole file on a thread of the global pool (never the caller's).
// Failures are PosixError with the failing call's errno and the path (ENOENT,
// EACCES, EISDIR ...; EINVAL at once for a FIFO or device, EFBIG for a file
// over maximumFileBytes). Stateless.
class DefaultJSONImportDataLoader final : public JSONImportDataLoading {
public:
    // Far above any preset or template export; the file is held whole in memory.
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

    QFuture<QByteArray> data(const QString& path) const override;

    // The same read, blocking the calling thread.
    static QByteArray readAll(const QString& path);
};

} // namespace veltor
