#include "Services/Pipeline/ManifestArtifact.h"

#include "Platform/FileQueries.h"
#include "Services/Core/FileContentIdentity.h"
#include "Services/Core/FileDigest.h"

#include <QFileInfo>

namespace veltor {

std::optional<ManifestArtifact> ManifestArtifact::captureFile(const QString& id, const QString& kind,
                                                              const QString& path, const CancellationToken& token)
{
    token.throwIfCancelled();
    if (path.isEmpty())
        return std::nullopt;
    const QString standardized = FileQueries::standardized(QFileInfo(path).absoluteFilePath());
    const QString resolved = FileQueries::resolvingSymlinks(standardized);
    if (resolved.isEmpty())
        return std::nullopt;
    // Examined before anything is opened: a folder, FIFO or device is refused
    // without a read that could wait.
    if (!FileContentIdentity::ofRegularFile(resolved))
        return std::nullopt;
    const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFile(resolved, token);
    token.throwIfCancelled();
    if (!digest)
        return std::nullopt;
    // The path must still name the very state that was hashed: a file grown,
    // rewritten or replaced by a rename meanwhile gives no entry.
    const std::optional<FileContentIdentity> after = FileContentIdentity::ofRegularFile(resolved);
    if (!after || *after != digest->identity)
        return std::nullopt;

    ManifestArtifact artifact{id, kind, standardized};
    artifact.sha256 = digest->sha256;
    artifact.freshness = freshnessFromSidecar(standardized);
    artifact.byteSize = digest->identity.size;
    return artifact;
}

} // namespace veltor
