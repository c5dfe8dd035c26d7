#include "Services/Artifacts/ArtifactLibraryScanner.h"

#include "Platform/FileQueries.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/KXRunCodec.h"
#include "Services/Pipeline/PipelineRunManifest.h"

#include <QDirIterator>

#include <algorithm>

namespace veltor {

namespace {

const QString manifestSuffix = QStringLiteral("_pipeline-run-manifest.json");

QString toolText(const QList<ManifestToolVersion>& tools)
{
    QList<QList<uint>> ids;
    for (const ManifestToolVersion& tool : tools)
        ids.append(tool.id.toUcs4());
    std::sort(ids.begin(), ids.end()); // code-point order
    QStringList texts;
    for (const QList<uint>& id : ids)
        texts.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(id.constData()), id.size()));
    return texts.join(QStringLiteral(", "));
}

std::optional<PipelineRunManifest> readManifest(const QString& path)
{
    const FileQueries::FileContent content =
        FileQueries::readWholeFile(path, ArtifactLibraryScanner::maximumManifestBytes);
    if (content.error != 0)
        return std::nullopt;
    try {
        return PipelineRunManifest::decode(content.bytes);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

QUuid ArtifactLibraryScanner::stableID(const QString& runID, const QString& artifactID, const QString& path)
{
    const QByteArray digest = FileDigest::sha256((runID + u'|' + artifactID + u'|' + path).toUtf8());
    return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
}

VeltorArtifactStatus ArtifactLibraryScanner::status(const ManifestArtifact& artifact, bool exists,
                                                    const CancellationToken& token)
{
    if (!exists)
        return VeltorArtifactStatus::missing;
    if (!artifact.freshness)
        return VeltorArtifactStatus::unknown;
    const QString& freshness = *artifact.freshness;
    if (freshness == QStringLiteral("current")) {
        if (!artifact.byteSize || !artifact.sha256)
            return VeltorArtifactStatus::stale;
        const std::optional<FileQueries::ItemInfo> entry = FileQueries::entryInfo(artifact.path);
        if (!entry || !entry->regularFile || quint64(entry->size) != *artifact.byteSize)
            return VeltorArtifactStatus::stale;
        const std::optional<QString> digest = ManifestArtifact::sha256IfFileExists(artifact.path, token);
        return digest == artifact.sha256 ? VeltorArtifactStatus::current : VeltorArtifactStatus::stale;
    }
    if (freshness == QStringLiteral("stale"))
        return VeltorArtifactStatus::stale;
    if (freshness == QStringLiteral("foreign"))
        return VeltorArtifactStatus::foreign;
    if (freshness == QStringLiteral("invalid"))
        return VeltorArtifactStatus::invalid;
    return VeltorArtifactStatus::unknown;
}

ArtifactLibraryScanResult ArtifactLibraryScanner::scan(const QString& root, const CancellationToken& token)
{
    ArtifactLibraryScanResult result;
    token.throwIfCancelled();
    // Without QDir::Hidden hidden entries are neither listed nor entered;
    // without FollowSymlinks linked folders are not entered.
    QDirIterator entries(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        token.throwIfCancelled();
        const QString path = entries.next();
        if (!entries.fileName().endsWith(manifestSuffix))
            continue;
        const std::optional<PipelineRunManifest> manifest = readManifest(path);
        if (!manifest)
            continue;
        const KXRunDocument document = KXRunCodec::from(*manifest, QString());
        const QString tools = toolText(manifest->tools);
        for (const ManifestArtifact& output : manifest->outputs) {
            token.throwIfCancelled();
            const bool exists = FileQueries::exists(output.path);
            VeltorArtifactRecord record;
            record.id = stableID(manifest->runId, output.id, output.path);
            record.sampleID = manifest->sampleId;
            record.runID = manifest->runId;
            record.kind = output.kind;
            record.path = output.path;
            record.tool = tools;
            record.createdAt = manifest->startedAt;
            record.status = status(output, exists, token);
            record.tags = {manifest->pipelineId};
            result.runDocuments.insert(json::uuidText(record.id), document);
            result.records.append(std::move(record));
        }
    }
    return result;
}

} // namespace veltor
