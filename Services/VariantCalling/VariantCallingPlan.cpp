#include "Services/VariantCalling/VariantCallingPlan.h"

#include "Services/Liftover/LiftoverDirection.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Process/ShellCommandPipeline.h"

#include <algorithm>

namespace veltor::VariantCallingPlan {

int primaryCallingThreads(int threadLimit)
{
    return threadLimit > 1 ? threadLimit / 2 : 1;
}

PipelineCommand primaryCallingCommand(const QString& bcftools, const QString& alignment,
                                      const std::optional<QString>& reference, const QString& outputVCF, int threads)
{
    const QString t = QString::number(std::max(1, threads));
    QStringList mpileup{bcftools,
                        QStringLiteral("mpileup"),
                        QStringLiteral("-B"),
                        QStringLiteral("-C"),
                        QStringLiteral("50"),
                        QStringLiteral("--threads"),
                        t,
                        QStringLiteral("-Ou")};
    if (reference)
        mpileup << QStringLiteral("-f") << *reference;
    mpileup << alignment;
    const QStringList call{bcftools,
                           QStringLiteral("call"),
                           QStringLiteral("-m"),
                           QStringLiteral("-v"),
                           QStringLiteral("-P"),
                           QStringLiteral("0"),
                           QStringLiteral("--threads"),
                           t,
                           QStringLiteral("-Oz"),
                           QStringLiteral("-o"),
                           outputVCF};
    if (bcftools.isEmpty())
        throw VCFCommandBuilder::BuilderError();
    const std::optional<ShellCommandPipeline> pipeline = ShellCommandPipeline::make({mpileup, call}, true);
    if (!pipeline)
        throw VCFCommandBuilder::BuilderError();
    return {QStringLiteral("bcftools whole-genome variant calling"), pipeline->bashArguments()};
}

QString primaryVCFName(const QString& sampleID)
{
    return sampleID + QStringLiteral("_variants.vcf.gz");
}

int regionThreads(int threadLimit)
{
    return std::max(1, threadLimit);
}

QString regionCallingTag(const QString& suffix)
{
    return suffix.contains(QLatin1String("chrM")) ? QStringLiteral("mt_vcf") : QStringLiteral("y_vcf");
}

QString regionIndexStepLabel(const QString& suffix)
{
    return suffix.contains(QLatin1String("chrM")) ? QStringLiteral("MT-VCF indexieren")
                                                  : QStringLiteral("Y-VCF indexieren");
}

QString mitochondrialContig(const std::optional<BAMFile>& file)
{
    return file ? file->chrMT() : QStringLiteral("chrM");
}

QString yContig(const std::optional<BAMFile>& file)
{
    return file ? file->chrY() : QStringLiteral("chrY");
}

PipelineCommand regionIndexCommand(const QString& samtools, const QString& bam, int threads)
{
    return {QStringLiteral("samtools index BAM"),
            {samtools, QStringLiteral("index"), QStringLiteral("-@"), QString::number(std::max(1, threads)), bam}};
}

const QStringList& derivedVCFSuffixes()
{
    static const QStringList suffixes = [] {
        QStringList list{
            QStringLiteral("_chrM.vcf.gz"),         QStringLiteral("_EBV.vcf.gz"),
            QStringLiteral("_chrY.vcf.gz"),         QStringLiteral(".rsid_tmp.vcf.gz"),
            QStringLiteral(".annotated.vcf.gz"),    QStringLiteral("_filtered.vcf.gz"),
            QStringLiteral("_softfiltered.vcf.gz"), QStringLiteral("_normalized.vcf.gz"),
        };
        list << Liftover::derivedVCFSuffixes();
        return list;
    }();
    return suffixes;
}

bool isDerivedOrSpecializedVCF(const QString& fileName)
{
    const QStringList& suffixes = derivedVCFSuffixes();
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&fileName](const QString& suffix) { return fileName.endsWith(suffix); });
}

bool isMicroarrayConversion(const QString& fileName)
{
    const QString lower = fileName.toLower();
    return lower.endsWith(QLatin1String("_microarray_raw.vcf.gz"))
        || lower.endsWith(QLatin1String("_microarray_annotated.vcf.gz"));
}

QStringList primaryVCFCandidates(const QStringList& entryNames)
{
    QStringList candidates;
    for (const QString& name : entryNames) {
        if (name.endsWith(QLatin1String(".vcf.gz")) && !isMicroarrayConversion(name)
            && !isDerivedOrSpecializedVCF(name))
            candidates << name;
    }
    // UTF-8 byte order is code-point order (UTF-16 code units are not, past
    // the surrogates): upper-case initials come before lower-case ones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return candidates;
}

} // namespace veltor::VariantCallingPlan
