#include "Services/Pipeline/ArtifactValidator.h"

#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QFileInfo>

namespace veltor {

namespace {

// The file-name endings each kind must carry (compared without regard to
// case); the first is the one named in the message. None for `unknown`.
QStringList expectedExtensions(PipelineArtifactKind kind)
{
    switch (kind) {
    case PipelineArtifactKind::bam: return {QStringLiteral("bam")};
    case PipelineArtifactKind::bamIndex: return {QStringLiteral("bai")};
    case PipelineArtifactKind::cram: return {QStringLiteral("cram")};
    case PipelineArtifactKind::cramIndex: return {QStringLiteral("crai")};
    case PipelineArtifactKind::vcfGZ: return {QStringLiteral("vcf.gz")};
    case PipelineArtifactKind::vcfIndex: return {QStringLiteral("tbi"), QStringLiteral("csi")};
    case PipelineArtifactKind::fastqGZ: return {QStringLiteral("fastq.gz"), QStringLiteral("fq.gz")};
    case PipelineArtifactKind::htmlReport: return {QStringLiteral("html")};
    case PipelineArtifactKind::jsonReport: return {QStringLiteral("json")};
    case PipelineArtifactKind::tsv: return {QStringLiteral("tsv")};
    case PipelineArtifactKind::textReport: return {QStringLiteral("txt")};
    case PipelineArtifactKind::unknown: return {};
    }
    return {};
}

} // namespace

const ArtifactValidator& ArtifactValidator::live()
{
    static const ArtifactValidator validator([](const QString& path) {
        const QFileInfo info(path);
        if (!info.exists())
            return Metadata{false, 0};
        return Metadata{true, quint64(std::max<qint64>(info.size(), 0))};
    });
    return validator;
}

PipelineArtifactValidationResult ArtifactValidator::validate(const PipelineArtifact& artifact, bool requireIndex) const
{
    using namespace PipelineArtifactValidationCases;
    const QList<PipelineArtifact> candidates = PipelineArtifactRegistry::indexArtifactCandidates(artifact);
    PipelineArtifactValidationResult result{artifact, Valid{}, candidates};

    const QStringList extensions = expectedExtensions(artifact.kind);
    if (!extensions.isEmpty()) {
        const QString name = artifact.fileName();
        const bool matches = std::any_of(extensions.begin(), extensions.end(), [&](const QString& extension) {
            return name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive);
        });
        if (!matches) {
            result.validation = InvalidExtension{extensions.first()};
            return result;
        }
    }

    const Metadata metadata = m_metadata(artifact.path);
    if (!metadata.exists) {
        result.validation = Missing{};
        return result;
    }
    if (metadata.size == 0) {
        result.validation = Empty{};
        return result;
    }

    if (requireIndex && !candidates.isEmpty()) {
        const bool indexed = std::any_of(candidates.begin(), candidates.end(), [&](const PipelineArtifact& index) {
            const Metadata found = m_metadata(index.path);
            return found.exists && found.size > 0;
        });
        if (!indexed)
            result.validation = MissingRequiredArtifact{*PipelineArtifactRegistry::primaryIndexArtifact(artifact)};
    }
    return result;
}

} // namespace veltor
