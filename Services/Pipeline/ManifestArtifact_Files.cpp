#include "Services/Pipeline/ManifestArtifact.h"

#include "Models/ArtifactReuse.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {

std::optional<QString> ManifestArtifact::sha256IfFileExists(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    static constexpr size_t chunk = 4 * 1024 * 1024;
    QByteArray buffer(qsizetype(chunk), Qt::Uninitialized);
    bool failed = false;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), count));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<quint64> ManifestArtifact::fileSizeIfFileExists(const QString& path)
{
    struct stat info {};
    // Links followed, so the size describes the same content as the digest.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_size < 0)
        return std::nullopt;
    return quint64(info.st_size);
}

std::optional<QString> ManifestArtifact::freshnessFromSidecar(const QString& path)
{
    const std::optional<ArtifactReuse::ArtifactProvenance> provenance =
        ArtifactReuse::ArtifactProvenance::read(QUrl::fromLocalFile(path));
    if (!provenance)
        return std::nullopt;
    const QUrl source = QUrl::fromLocalFile(provenance->sourcePath);
    const std::optional<qint64> size = ArtifactReuse::fileSize(source);
    if (provenance->sourcePath.isEmpty() || !size)
        return QStringLiteral("foreign");
    if (provenance->sourceFileSize && *provenance->sourceFileSize != *size)
        return QStringLiteral("stale");
    if (provenance->sourceModificationDate) {
        const std::optional<QDateTime> modified = ArtifactReuse::modificationDate(source);
        if (!modified || qAbs(provenance->sourceModificationDate->msecsTo(*modified)) > 1000)
            return QStringLiteral("stale");
    }
    return QStringLiteral("current");
}

} // namespace veltor
