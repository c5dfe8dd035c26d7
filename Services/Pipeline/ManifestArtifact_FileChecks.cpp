#include "Services/Pipeline/ManifestArtifact.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace veltor {

std::optional<QString> ManifestArtifact::sha256IfFileExists(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer;
    for (;;) {
        buffer = file.read(4194304);
        if (buffer.isEmpty())
            break;
        hash.addData(buffer);
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<quint64> ManifestArtifact::fileSizeIfFileExists(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_size);
}

} // namespace veltor
