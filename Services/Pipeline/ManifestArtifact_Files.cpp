#include "Services/Pipeline/ManifestArtifact.h"

#include "Models/ArtifactReuse.h"
#include "Services/Core/FileDigest.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace veltor {

std::optional<QString> ManifestArtifact::sha256IfFileExists(const QString& path, const CancellationToken& token)
{
    // The shared digest: a file the step cache or the checkpoint already
    // hashed in this identity is not read again.
    const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFile(path, token);
    if (!digest)
        return std::nullopt;
    return digest->sha256;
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
