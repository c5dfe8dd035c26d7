#include "Services/Suite/Foundation/DefaultJSONImportDataLoader.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"

#include <QFile>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace veltor {

QByteArray DefaultJSONImportDataLoader::readAll(const QString& path)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumFileBytes);
    if (content.error != 0)
        throw PosixError(content.error, path);
    return std::move(content.bytes);
}

QFuture<QByteArray> DefaultJSONImportDataLoader::data(const QString& path) const
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        try {
            promise->addResult(readAll(path));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace veltor
