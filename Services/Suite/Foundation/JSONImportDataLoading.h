#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace veltor {

// Reads a file the user picked (a preset or SNP template to import, a
// validation result) without blocking the caller's thread.
class JSONImportDataLoading {
public:
    virtual ~JSONImportDataLoading() = default;
    // The whole file's bytes, delivered through the future; a read failure is
    // the future's exception. Callable from any thread.
    virtual QFuture<QByteArray> data(const QString& path) const = 0;
};

} // namespace veltor
