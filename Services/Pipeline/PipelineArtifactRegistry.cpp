#include "Services/Pipeline/PipelineArtifactRegistry.h"

namespace veltor {

namespace {

// The path with its last extension (of the file name only) replaced.
QString replacingExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no extension, or a hidden name such as ".bam"
        return path + QLatin1Char('.') + extension;
    return path.left(dot + 1) + extension;
}

} // namespace

QList<PipelineArtifact> PipelineArtifactRegistry::indexArtifactCandidates(const PipelineArtifact& artifact)
{
    const QString& p = artifact.path;
    switch (artifact.kind) {
    case PipelineArtifactKind::bam:
        return {
            {PipelineArtifactKind::bamIndex, p + QStringLiteral(".bai")},
            {PipelineArtifactKind::bamIndex, replacingExtension(p, QStringLiteral("bai"))},
            {PipelineArtifactKind::bamIndex, p + QStringLiteral(".BAI")},
            {PipelineArtifactKind::bamIndex, replacingExtension(p, QStringLiteral("BAI"))},
        };
    case PipelineArtifactKind::cram:
        return {
            {PipelineArtifactKind::cramIndex, p + QStringLiteral(".crai")},
            {PipelineArtifactKind::cramIndex, replacingExtension(p, QStringLiteral("crai"))},
        };
    case PipelineArtifactKind::vcfGZ:
        return {
            {PipelineArtifactKind::vcfIndex, p + QStringLiteral(".tbi")},
            {PipelineArtifactKind::vcfIndex, p + QStringLiteral(".csi")},
        };
    default:
        return {};
    }
}

std::optional<PipelineArtifact> PipelineArtifactRegistry::primaryIndexArtifact(const PipelineArtifact& artifact)
{
    switch (artifact.kind) {
    case PipelineArtifactKind::bam:
        return PipelineArtifact{PipelineArtifactKind::bamIndex, artifact.path + QStringLiteral(".bai")};
    case PipelineArtifactKind::cram:
        return PipelineArtifact{PipelineArtifactKind::cramIndex, artifact.path + QStringLiteral(".crai")};
    case PipelineArtifactKind::vcfGZ:
        return PipelineArtifact{PipelineArtifactKind::vcfIndex, artifact.path + QStringLiteral(".tbi")};
    default:
        return std::nullopt;
    }
}

} // namespace veltor
