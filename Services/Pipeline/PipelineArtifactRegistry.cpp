#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include "Platform/FileQueries.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include <algorithm>

namespace veltor {

namespace {

// A file name's last extension: the text after its last dot, where that dot
// is not the name's first character.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The path with its last extension (of the file name only) replaced; a name
// without an extension gets one appended.
QString replacingExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString prefix = slash < 0 ? QString() : path.left(slash + 1);
    return prefix + withoutExtension(path.mid(slash + 1)) + QLatin1Char('.') + extension;
}

QString in(const QString& folder, const QString& name)
{
    return FileQueries::appending(folder, name);
}

// One trimmed read file's name: keeps the lane and chunk part of the source
// name and its compression suffix ("S_L001_R1_001.fastq.gz" stays so;
// "reads_1.fq.gz" becomes "S_R1.fq.gz").
QString sampleReadFileName(const QString& base, const QString& read, const QString& source)
{
    const QString sourceName = FileQueries::lastComponent(source);
    const QString stem = withoutExtension(withoutExtension(sourceName));
    const QString prefix = base + QLatin1Char('_') + read;

    QString remainder;
    if (stem.toLower().startsWith(prefix.toLower()))
        remainder = stem.mid(prefix.size());
    else if (stem.startsWith(base))
        remainder = stem.mid(base.size());

    const QString extension = extensionOf(sourceName);
    const QString lowered = extension.toLower();
    QString suffix;
    if (lowered == QStringLiteral("gz") || lowered == QStringLiteral("fastq") || lowered == QStringLiteral("fq")) {
        const QString inner = extensionOf(withoutExtension(sourceName)).toLower();
        if (lowered == QStringLiteral("gz") && (inner == QStringLiteral("fastq") || inner == QStringLiteral("fq")))
            suffix = QLatin1Char('.') + inner + QStringLiteral(".gz");
        else
            suffix = QLatin1Char('.') + lowered;
    } else if (!extension.isEmpty()) {
        suffix = QLatin1Char('.') + extension;
    }
    return prefix + remainder + suffix;
}

bool endsWithAny(const QString& name, std::initializer_list<const char*> endings)
{
    for (const char* ending : endings)
        if (name.endsWith(QLatin1String(ending)))
            return true;
    return false;
}

} // namespace

QString PipelineArtifactRegistry::effectiveSampleBase(const std::optional<QString>& sampleId, const QString& fallback)
{
    if (sampleId) {
        const QString sanitized = SampleIDResolver::sanitizeOverride(*sampleId);
        if (!sanitized.isEmpty())
            return sanitized;
    }
    if (fallback.isEmpty())
        return QString();
    const QString sanitized = SampleIDResolver::sanitizeOverride(fallback);
    return sanitized.isEmpty() ? QStringLiteral("sample") : sanitized;
}

QString PipelineArtifactRegistry::alignmentSampleBase(const QString& r1)
{
    return SampleIDResolver::fromFASTQ(r1);
}

QString PipelineArtifactRegistry::fastpSampleBase(const QString& r1, const std::optional<QString>& runSampleID,
                                                  const std::optional<QString>& sampleIDOverride)
{
    if (runSampleID)
        return *runSampleID;
    if (sampleIDOverride) {
        const QString sanitized = SampleIDResolver::sanitizeOverride(*sampleIDOverride);
        if (!sanitized.isEmpty())
            return sanitized;
    }
    return SampleIDResolver::fromFASTQ(r1);
}

AlignmentArtifacts PipelineArtifactRegistry::alignmentArtifacts(const QString& outputDirectory, const QString& base)
{
    return {outputDirectory, base, in(outputDirectory, base + QStringLiteral(".markdup.bam")),
            in(outputDirectory, base + QStringLiteral("_markdup.txt"))};
}

AlignmentArtifacts PipelineArtifactRegistry::alignmentArtifacts(const QString& outputDirectory, const QString& r1,
                                                                const std::optional<QString>& sampleId)
{
    return alignmentArtifacts(outputDirectory, effectiveSampleBase(sampleId, alignmentSampleBase(r1)));
}

AlignmentFastpArtifacts PipelineArtifactRegistry::fastpArtifacts(const QString& outputDirectory,
                                                                 const QString& tempDirectory, const QString& base,
                                                                 const QString& r1, const std::optional<QString>& r2)
{
    AlignmentFastpArtifacts artifacts;
    artifacts.trimmedR1 =
        in(tempDirectory, QStringLiteral("trimmed_") + sampleReadFileName(base, QStringLiteral("R1"), r1));
    if (r2)
        artifacts.trimmedR2 =
            in(tempDirectory, QStringLiteral("trimmed_") + sampleReadFileName(base, QStringLiteral("R2"), *r2));
    artifacts.htmlReport = in(outputDirectory, base + QStringLiteral("_fastp.html"));
    artifacts.jsonReport = in(outputDirectory, base + QStringLiteral("_fastp.json"));
    return artifacts;
}

QString PipelineArtifactRegistry::wholeVeltorVCF(const QString& outputDirectory, const QString& sampleId)
{
    return in(outputDirectory, sampleId + QStringLiteral("_variants.vcf.gz"));
}

PipelineArtifact PipelineArtifactRegistry::wholeVeltorVCFArtifact(const QString& outputDirectory,
                                                                  const QString& sampleId)
{
    return {PipelineArtifactKind::vcfGZ, wholeVeltorVCF(outputDirectory, sampleId)};
}

bool PipelineArtifactRegistry::isAllowedAsWholeVeltorInput(const QString& path)
{
    const QString name = FileQueries::lastComponent(path).toLower();
    return endsWithAny(name, {".vcf.gz", ".bcf"})
        && !endsWithAny(name, {"_microarray_raw.vcf.gz", "_microarray_annotated.vcf.gz"});
}

VCFAnnotationArtifacts PipelineArtifactRegistry::vcfAnnotationArtifacts(const QString& inputVCF)
{
    const qsizetype slash = inputVCF.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : inputVCF.left(slash + 1);
    const QString stem = folder + withoutExtension(withoutExtension(FileQueries::lastComponent(inputVCF)));
    return {stem + QStringLiteral(".annotated.vcf.gz"), stem + QStringLiteral(".variants.tsv"),
            stem + QStringLiteral(".rsid_tmp.vcf.gz")};
}

AldyArtifacts PipelineArtifactRegistry::aldyArtifacts(const QString& outputDirectory, const QString& sampleId)
{
    return aldyArtifacts(outputDirectory, outputDirectory, sampleId);
}

AldyArtifacts PipelineArtifactRegistry::aldyArtifacts(const QString& outputDirectory, const QString& workingDirectory,
                                                      const QString& sampleId)
{
    return {in(outputDirectory, sampleId + QStringLiteral("_Aldy_PGx.txt")),
            in(workingDirectory, sampleId + QStringLiteral("_Aldy_PGx.log"))};
}

QString PipelineArtifactRegistry::expansionHunterFinalJSON(const QString& outputDirectory, const QString& sampleId)
{
    return in(outputDirectory, sampleId + QStringLiteral("_ExpansionHunter.json"));
}

ExpansionHunterArtifacts PipelineArtifactRegistry::expansionHunterArtifacts(const QString& outputDirectory,
                                                                            const QString& workingDirectory,
                                                                            const QString& sampleId,
                                                                            const QString& catalog)
{
    const QString prefix = in(workingDirectory, sampleId + QStringLiteral("_ExpansionHunter"));
    return {prefix, prefix + QStringLiteral(".json"), expansionHunterFinalJSON(outputDirectory, sampleId), catalog};
}

KILDAArtifacts PipelineArtifactRegistry::kildaArtifacts(const QString& outputDirectory, const QString& runDirectory,
                                                        const QString& sampleId)
{
    return {runDirectory,
            {in(runDirectory, QStringLiteral("results/kilda_kiv2_CNs/kilda_kiv2.CNs")),
             in(runDirectory, QStringLiteral("kilda_kiv2_CNs/kilda_kiv2.CNs"))},
            in(outputDirectory, sampleId + QStringLiteral("_KILDA_LPA.tsv"))};
}

PipelineArtifactKind PipelineArtifactRegistry::artifactKind(const QString& path)
{
    const QString name = FileQueries::lastComponent(path).toLower();
    if (endsWithAny(name, {".bam.bai", ".bai"}))
        return PipelineArtifactKind::bamIndex;
    if (endsWithAny(name, {".cram.crai", ".crai"}))
        return PipelineArtifactKind::cramIndex;
    if (endsWithAny(name, {".vcf.gz.tbi", ".tbi"}))
        return PipelineArtifactKind::vcfIndex;
    if (name.endsWith(QLatin1String(".vcf.gz")))
        return PipelineArtifactKind::vcfGZ;
    if (endsWithAny(name, {".fastq.gz", ".fq.gz"}))
        return PipelineArtifactKind::fastqGZ;
    const QString extension = extensionOf(name);
    if (extension == QStringLiteral("bam"))
        return PipelineArtifactKind::bam;
    if (extension == QStringLiteral("cram"))
        return PipelineArtifactKind::cram;
    if (extension == QStringLiteral("html"))
        return PipelineArtifactKind::htmlReport;
    if (extension == QStringLiteral("json"))
        return PipelineArtifactKind::jsonReport;
    if (extension == QStringLiteral("tsv"))
        return PipelineArtifactKind::tsv;
    if (extension == QStringLiteral("txt"))
        return PipelineArtifactKind::textReport;
    return PipelineArtifactKind::unknown;
}

PipelineArtifact PipelineArtifactRegistry::indexArtifact(const PipelineArtifact& artifact)
{
    if (const std::optional<PipelineArtifact> index = primaryIndexArtifact(artifact))
        return *index;
    return {PipelineArtifactKind::unknown, artifact.path};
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
    default: return std::nullopt;
    }
}

QList<PipelineArtifact> PipelineArtifactRegistry::indexArtifactCandidates(const PipelineArtifact& artifact)
{
    const QString& p = artifact.path;
    const auto fourForms = [&](PipelineArtifactKind kind, const QString& lower, const QString& upper) {
        return QList<PipelineArtifact>{
            {kind, p + QLatin1Char('.') + lower},
            {kind, replacingExtension(p, lower)},
            {kind, p + QLatin1Char('.') + upper},
            {kind, replacingExtension(p, upper)},
        };
    };
    switch (artifact.kind) {
    case PipelineArtifactKind::bam:
        return fourForms(PipelineArtifactKind::bamIndex, QStringLiteral("bai"), QStringLiteral("BAI"));
    case PipelineArtifactKind::cram:
        return fourForms(PipelineArtifactKind::cramIndex, QStringLiteral("crai"), QStringLiteral("CRAI"));
    default:
        if (const std::optional<PipelineArtifact> index = primaryIndexArtifact(artifact))
            return {*index};
        return {};
    }
}

bool PipelineArtifactRegistry::hasExistingIndex(const PipelineArtifact& artifact)
{
    const QList<PipelineArtifact> candidates = indexArtifactCandidates(artifact);
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const PipelineArtifact& index) { return FileQueries::exists(index.path); });
}

PipelineArtifactValidation PipelineArtifactRegistry::validateBasic(const PipelineArtifact& artifact)
{
    using namespace PipelineArtifactValidationCases;
    // Links are followed: what counts is the content a reader would get.
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(artifact.path);
    if (!info)
        return Missing{};
    if (info->size > 0)
        return Valid{};
    return Empty{};
}

PipelineArtifactValidation PipelineArtifactRegistry::validateWithRequiredIndexes(const PipelineArtifact& artifact)
{
    using namespace PipelineArtifactValidationCases;
    const PipelineArtifactValidation basic = validateBasic(artifact);
    if (!std::holds_alternative<Valid>(basic))
        return basic;
    switch (artifact.kind) {
    case PipelineArtifactKind::bam:
    case PipelineArtifactKind::cram:
    case PipelineArtifactKind::vcfGZ: break;
    default: return basic;
    }
    for (const PipelineArtifact& index : indexArtifactCandidates(artifact))
        if (std::holds_alternative<Valid>(validateBasic(index)))
            return Valid{};
    return MissingRequiredArtifact{indexArtifact(artifact)};
}

} // namespace veltor
