#pragma once

#include "Services/Suite/Foundation/JSONImportDataLoading.h"

namespace veltor {

// Reads the whole file on a thread of the global pool (never the caller's).
// Failures are PosixError with the failing call's errno and the path (ENOENT,
// EACCES, EISDIR ...). Stateless.
class DefaultJSONImportDataLoader final : public JSONImportDataLoading {
public:
    QFuture<QByteArray> data(const QString& path) const override;

    // The same read, blocking the calling thread.
    static QByteArray readAll(const QString& path);
};

} // namespace veltor
