#include "Services/Pipeline/ArtifactValidator.h"

#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace veltor {

namespace {

struct Endings {
    QStringList accepted; // file-name endings, compared with the lower-cased name
    QString expected;     // the one named in the verdict
};

// None for `unknown`: any name passes.
std::optional<Endings> endings(PipelineArtifactKind kind)
{
    using K = PipelineArtifactKind;
    switch (kind) {
    case K::bam: return Endings{{QStringLiteral(".bam")}, QStringLiteral(".bam")};
    case K::bamIndex: return Endings{{QStringLiteral(".bai"), QStringLiteral(".bam.bai")}, QStringLiteral(".bai")};
    case K::cram: return Endings{{QStringLiteral(".cram")}, QStringLiteral(".cram")};
    case K::cramIndex: return Endings{{QStringLiteral(".crai")}, QStringLiteral(".crai")};
    case K::vcfGZ: return Endings{{QStringLiteral(".vcf.gz")}, QStringLiteral(".vcf.gz")};
    case K::vcfIndex: return Endings{{QStringLiteral(".vcf.gz.tbi"), QStringLiteral(".tbi")}, QStringLiteral(".tbi")};
    case K::fastqGZ:
        return Endings{{QStringLiteral(".fastq.gz"), QStringLiteral(".fq.gz")}, QStringLiteral(".fastq.gz")};
    case K::htmlReport: return Endings{{QStringLiteral(".html")}, QStringLiteral(".html")};
    case K::jsonReport: return Endings{{QStringLiteral(".json")}, QStringLiteral(".json")};
    case K::tsv: return Endings{{QStringLiteral(".tsv")}, QStringLiteral(".tsv")};
    case K::textReport: return Endings{{QStringLiteral(".txt")}, QStringLiteral(".txt")};
    case K::unknown: return std::nullopt;
    }
    return std::nullopt;
}

PipelineArtifactValidation validateExtension(const PipelineArtifact& artifact)
{
    const std::optional<Endings> kindEndings = endings(artifact.kind);
    if (!kindEndings)
        return PipelineArtifactValidationCases::Valid{};
    const QString name = artifact.fileName().toLower();
    for (const QString& ending : kindEndings->accepted)
        if (name.endsWith(ending))
            return PipelineArtifactValidationCases::Valid{};
    return PipelineArtifactValidationCases::InvalidExtension{kindEndings->expected};
}

} // namespace

const ArtifactValidator& ArtifactValidator::live()
{
    static const ArtifactValidator validator([](const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return Metadata{false, 0};
        // A folder, FIFO or device where a file is expected holds no usable
        // content: it counts as empty, never as a valid output.
        if (!S_ISREG(info.st_mode) || info.st_size <= 0)
            return Metadata{true, 0};
        return Metadata{true, quint64(info.st_size)};
    });
    return validator;
}

PipelineArtifactValidationResult ArtifactValidator::validate(const PipelineArtifact& artifact, bool requireIndex) const
{
    using namespace PipelineArtifactValidationCases;
    PipelineArtifactValidationResult result{artifact, validateExtension(artifact), {}};
    if (!result.isValid())
        return result;

    const Metadata metadata = m_metadata(artifact.path);
    if (!metadata.exists) {
        result.validation = Missing{};
        return result;
    }
    if (metadata.size == 0) {
        result.validation = Empty{};
        return result;
    }
    if (!requireIndex)
        return result;

    // The candidates are alternatives: one non-empty index file is enough.
    result.requiredArtifacts = PipelineArtifactRegistry::indexArtifactCandidates(artifact);
    if (result.requiredArtifacts.isEmpty())
        return result;
    const bool indexed = std::any_of(result.requiredArtifacts.begin(), result.requiredArtifacts.end(),
                                     [&](const PipelineArtifact& index) {
                                         const Metadata found = m_metadata(index.path);
                                         return found.exists && found.size > 0;
                                     });
    if (!indexed)
        result.validation = MissingRequiredArtifact{PipelineArtifactRegistry::indexArtifact(artifact)};
    return result;
}

} // namespace veltor
