#include "Services/Suite/Foundation/ViewSafeFileReader.h"

#include "Services/Core/SerialQueue.h"
#include "Services/Suite/Foundation/DefaultJSONImportDataLoader.h"
#include "Services/Suite/Foundation/FileReadCorruptFileError.h"

#include <QStringDecoder>

#include <memory>

namespace veltor::ViewSafeFileReader {
namespace {

// The one loader every reader uses; uses of it are serialised.
class JSONImportDataLoaderRegistry {
public:
    static JSONImportDataLoaderRegistry& shared()
    {
        static JSONImportDataLoaderRegistry registry;
        return registry;
    }

    QFuture<QByteArray> data(const QString& path)
    {
        const std::shared_ptr<const JSONImportDataLoading> current =
            m_loader.withLock([](const auto& loader) { return loader; });
        return current->data(path);
    }

private:
    Guarded<std::shared_ptr<const JSONImportDataLoading>> m_loader{std::make_shared<DefaultJSONImportDataLoader>()};
};

} // namespace

QFuture<QByteArray> data(const QString& path)
{
    return JSONImportDataLoaderRegistry::shared().data(path);
}

QFuture<QString> utf8Text(const QString& path)
{
    // Decoded on the pool thread that finished the read, never on the caller's.
    return data(path).then(QtFuture::Launch::Inherit, [](const QByteArray& bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            throw FileReadCorruptFileError();
        return text;
    });
}

} // namespace veltor::ViewSafeFileReader
