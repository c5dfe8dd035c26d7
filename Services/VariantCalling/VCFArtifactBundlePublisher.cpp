#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"

#include "Platform/FileSystemCalls.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/BGZFValidator.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace veltor::VCFArtifactBundlePublisher {

QString PublishError::errorDescription() const
{
    return QStringLiteral("Die bereitgestellte Datei fehlt: %1").arg(m_path);
}

namespace {

bool entryExists(const QString& path)
{
    struct stat info {};
    return ::lstat(FileSystemCalls::encodePath(path).constData(), &info) == 0;
}

void removeTemporaries(const QList<StagedArtifact>& staged)
{
    for (const StagedArtifact& entry : staged)
        FileSystemCalls::removeQuietly(entry.temporary);
}

} // namespace

void publish(const QList<StagedArtifact>& staged, const CancellationToken& token)
{
    if (staged.isEmpty())
        return;
    for (const StagedArtifact& entry : staged) {
        if (!entryExists(entry.temporary))
            throw PublishError(PublishError::Kind::missing, entry.temporary);
    }
    QList<QString> sources;
    QList<QString> destinations;
    for (const StagedArtifact& entry : staged) {
        sources << entry.temporary;
        destinations << entry.destination;
    }
    try {
        ArtifactGroupPublisher::publish(sources, destinations, token);
    } catch (...) {
        // The group put the previous state back; the staged copies must not
        // linger in the working folder as if they were still to be published.
        removeTemporaries(staged);
        throw;
    }
    removeTemporaries(staged);
}

bool hasBGZFEOF(const QString& path)
{
    return BGZFValidator::endsWithEOFBlock(path);
}

std::optional<ArtifactReuse::Kind> artifactKind(const QString& suffix)
{
    using Kind = ArtifactReuse::Kind;
    static const std::array<std::pair<const char*, Kind>, 9> table{{
        {"_chrM.bam", Kind::mtBAM},
        {"_chrM.vcf.gz", Kind::mtVCF},
        {"_chrM.fasta", Kind::mtFASTA},
        {"_EBV.vcf.gz", Kind::ebvVCF},
        {"_chrYM.bam", Kind::ymtBAM},
        {"_chrY.bam", Kind::yBAM},
        {"_chrY.vcf.gz", Kind::yVCF},
        {"_Veltor.txt", Kind::microarrayCombinedKit},
        {"_CombinedKit.txt", Kind::microarrayCombinedKit},
    }};
    for (const auto& [text, kind] : table) {
        if (suffix == QLatin1String(text))
            return kind;
    }
    return std::nullopt;
}

} // namespace veltor::VCFArtifactBundlePublisher
