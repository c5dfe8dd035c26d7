#include "Services/Pipeline/ManifestArtifact.h"

#include "Models/ArtifactReuse.h"
#include "Services/Core/FileDigest.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace veltor {

namespace {

constexpr qint64 nanosecondsPerSecond = 1000000000;

} // namespace

ManifestArtifact ManifestArtifact::file(const QString& id, const QString& kind, const QString& path,
                                        const CancellationToken& token)
{
    ManifestArtifact artifact{id, kind, path};
    const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFile(path, token);
    if (digest)
        artifact.sha256 = digest->sha256;
    artifact.freshness = freshnessFromSidecar(path);
    // The size of the state the digest describes, so the two always agree
    // even when the file is rewritten between the two questions.
    artifact.byteSize = digest ? std::optional<quint64>(digest->identity.size) : fileSizeIfFileExists(path);
    return artifact;
}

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
    if (provenance->sourcePath.isEmpty())
        return QStringLiteral("foreign");
    struct stat source {};
    if (::stat(QFile::encodeName(provenance->sourcePath).constData(), &source) != 0) {
        // Nothing at the source path (also behind a dangling or looping link):
        // the artifact was made from a file this system no longer has.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG)
            return QStringLiteral("foreign");
        return QStringLiteral("current"); // present but not examinable: nothing to compare
    }
    if (provenance->sourceFileSize && *provenance->sourceFileSize != qint64(source.st_size))
        return QStringLiteral("stale");
    if (provenance->sourceModificationDate) {
        // Compared in nanoseconds: a difference of exactly one second still
        // counts as the same time, anything beyond it does not.
        const qint64 recorded = provenance->sourceModificationDate->toMSecsSinceEpoch() * 1000000;
        const qint64 now = qint64(source.st_mtim.tv_sec) * nanosecondsPerSecond + qint64(source.st_mtim.tv_nsec);
        if (qAbs(now - recorded) > nanosecondsPerSecond)
            return QStringLiteral("stale");
    }
    return QStringLiteral("current");
}

} // namespace veltor
