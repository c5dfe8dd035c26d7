#include "Services/Pipeline/VCFCommandBuilder.h"

#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineCommandText.h"
#include "Services/Process/ShellCommandPipeline.h"

#include <QFileInfo>

namespace veltor::VCFCommandBuilder {
namespace {

using pipelinetext::count;

QString quotedArguments(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(ShellCommandPipeline::quoted(argument));
    return quoted.join(u' ');
}

QStringList checkedPipelineArguments(QList<QStringList> stages)
{
    const auto pipeline = ShellCommandPipeline::make(std::move(stages), true);
    if (!pipeline)
        throw BuilderError();
    return pipeline->bashArguments();
}

} // namespace

QString BuilderError::errorDescription() const
{
    return l10n(QStringLiteral("vcfBuilder.invalidPipeline"));
}

PipelineCommand tabixIndexCommand(const QString& tabix, const QString& vcf)
{
    return {QStringLiteral("tabix index VCF"),
            {tabix, QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("vcf"), vcf}};
}

PipelineCommand consensusFastaCommand(const QString& bcftools, const QString& reference, const QString& vcf,
                                      const QString& outputFASTA)
{
    const QStringList lines{
        QStringLiteral("set -euo pipefail"),
        QStringLiteral("veltor_sample=$(")
            + quotedArguments({bcftools, QStringLiteral("query"), QStringLiteral("-l"), vcf}) + u')',
        QStringLiteral("if [ -z \"$veltor_sample\" ] || [[ \"$veltor_sample\" == *$'\\n'* ]]; then"),
        QStringLiteral("  echo 'Veltor: consensus requires exactly one VCF sample.' >&2"),
        QStringLiteral("  exit 2"),
        QStringLiteral("fi"),
        quotedArguments({bcftools, QStringLiteral("consensus"), QStringLiteral("-f"), reference, vcf,
                         QStringLiteral("-o"), outputFASTA})
            + QStringLiteral(" --sample \"$veltor_sample\""),
    };
    return {QStringLiteral("bcftools consensus FASTA"),
            {QStringLiteral("/bin/bash"), QStringLiteral("-c"), lines.join(u'\n')}};
}

PipelineCommand fallbackIDAnnotateCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF)
{
    return {QStringLiteral("bcftools set fallback variant IDs"),
            {bcftools, QStringLiteral("annotate"), QStringLiteral("--set-id"), QStringLiteral("+%CHROM:%POS:%REF:%ALT"),
             QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF, inputVCF}};
}

PipelineCommand queryVariantsForTSVCommand(const QString& bcftools, const QString& vcf)
{
    return {QStringLiteral("bcftools query VCF to TSV"),
            {bcftools, QStringLiteral("query"), QStringLiteral("-f"),
             QStringLiteral("%CHROM\t%POS\t%ID\t%REF\t%ALT\t%QUAL\t%FILTER\t%INFO/DP\t[%GT]\n"), vcf}};
}

PipelineCommand kraken2ClassificationCommand(const QString& kraken2, const QString& database, const QString& inputFASTQ,
                                             const QString& output, const QString& report, qint64 threads)
{
    return {QStringLiteral("Kraken2 EBV read classification"),
            {kraken2, QStringLiteral("--db"), database, QStringLiteral("--threads"), count(threads),
             QStringLiteral("--report"), report, QStringLiteral("--output"), output, inputFASTQ}};
}

PipelineCommand qualityFilterCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF,
                                     const VariantCallerConfig& config, const std::optional<QString>& header)
{
    return {QStringLiteral("bcftools filter VCF by QUAL and DP"),
            {bcftools, QStringLiteral("view"), QStringLiteral("-i"), config.bcftoolsIncludeExpression(header),
             QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF, inputVCF}};
}

PipelineCommand softFilterCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF,
                                  const VariantCallerConfig& config, const std::optional<QString>& header)
{
    return {QStringLiteral("bcftools soft-filter VCF (tag LowQual by QUAL/DP)"),
            {bcftools, QStringLiteral("filter"), QStringLiteral("-s"), QStringLiteral("LowQual"), QStringLiteral("-e"),
             config.bcftoolsExcludeExpression(header), QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF,
             inputVCF}};
}

PipelineCommand normalizeCommand(const QString& bcftools, const QString& reference, const QString& inputVCF,
                                 const QString& outputVCF)
{
    return {QStringLiteral("bcftools norm VCF (left-align + split multiallelics)"),
            {bcftools, QStringLiteral("norm"), QStringLiteral("-f"), reference, QStringLiteral("-m"),
             QStringLiteral("-"), QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF, inputVCF}};
}

PipelineCommand dbsnpAnnotateCommand(const QString& bcftools, const QString& dbsnp, const QString& inputVCF,
                                     const QString& outputVCF)
{
    return {QStringLiteral("bcftools annotate VCF with dbSNP IDs"),
            {bcftools, QStringLiteral("annotate"), QStringLiteral("-a"), dbsnp, QStringLiteral("-c"),
             QStringLiteral("ID"), QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF, inputVCF}};
}

PipelineCommand statsCommand(const QString& bcftools, const QString& vcf)
{
    return {QStringLiteral("bcftools stats VCF"), {bcftools, QStringLiteral("stats"), vcf}};
}

PipelineCommand concatCommand(const QString& bcftools, const QString& fileListPath, const QString& outputVCF,
                              qint64 threads)
{
    return {QStringLiteral("bcftools concat (PGS shards)"),
            {bcftools, QStringLiteral("concat"), QStringLiteral("-f"), fileListPath, QStringLiteral("--threads"),
             count(threads), QStringLiteral("-Oz"), QStringLiteral("-o"), outputVCF}};
}

PipelineCommand verifyBamID2SampleQCCommand(const QString& verifyBamID2, const QString& bam, const QString& reference,
                                            const QString& outputPrefix, const QString& svdPrefix, qint64 threads)
{
    return {QStringLiteral("VerifyBamID2 sample QC"),
            {verifyBamID2, QStringLiteral("--BamFile"), bam, QStringLiteral("--Reference"), reference,
             QStringLiteral("--SVDPrefix"), svdPrefix, QStringLiteral("--Output"), outputPrefix,
             QStringLiteral("--NumThread"), count(threads)}};
}

PipelineCommand ebvMosdepthCoverageCommand(const QString& mosdepth, const QString& bam,
                                           const std::optional<QString>& reference, const QString& contigBED,
                                           const QString& prefix, qint64 threads)
{
    QStringList arguments{mosdepth,
                          QStringLiteral("--threads"),
                          count(threads),
                          QStringLiteral("--no-per-base"),
                          QStringLiteral("--thresholds"),
                          QStringLiteral("1")};
    arguments += cramReferenceArguments(QStringLiteral("--fasta"), bam, reference);
    arguments << QStringLiteral("--by") << contigBED << prefix << bam;
    return {QStringLiteral("mosdepth EBV coverage"), arguments};
}

PipelineCommand brackenEstimateCommand(const QString& bracken, const QString& database, const QString& krakenReport,
                                       const QString& output, qint64 readLength, const QString& level)
{
    return {QStringLiteral("Bracken EBV abundance estimate"),
            {bracken, QStringLiteral("-d"), database, QStringLiteral("-i"), krakenReport, QStringLiteral("-o"), output,
             QStringLiteral("-r"), QString::number(readLength), QStringLiteral("-l"), level}};
}

PipelineCommand bamRegionExtractionCommand(const QString& samtools, const QString& bam,
                                           const std::optional<QString>& reference, const QStringList& regions,
                                           const QString& outputBAM, qint64 threads)
{
    QStringList arguments{samtools, QStringLiteral("view"), QStringLiteral("-bh"), QStringLiteral("-@"),
                          count(threads)};
    if (reference)
        arguments << QStringLiteral("-T") << *reference;
    arguments << bam;
    for (const QString& region : regions) {
        if (!region.isEmpty())
            arguments << region;
    }
    arguments << QStringLiteral("-o") << outputBAM;
    return {QStringLiteral("samtools extract BAM regions"), arguments};
}

PipelineCommand liftoverSortedPipeline(const QString& bcftools, const QString& inputVCF, const QString& chain,
                                       const std::optional<QString>& sourceReference, const QString& targetReference,
                                       const QString& rejectVCF, const QString& sortTempPrefix,
                                       const QString& outputVCF)
{
    QStringList liftover{bcftools, QStringLiteral("+liftover"), QStringLiteral("-Ou"),
                         inputVCF, QStringLiteral("--"),        QStringLiteral("-c"),
                         chain};
    if (sourceReference)
        liftover << QStringLiteral("-s") << *sourceReference;
    liftover << QStringLiteral("-f") << targetReference << QStringLiteral("--reject") << rejectVCF
             << QStringLiteral("--reject-type") << QStringLiteral("z");
    const QStringList sort{bcftools,       QStringLiteral("sort"), QStringLiteral("-T"),
                           sortTempPrefix, QStringLiteral("-Oz"),  QStringLiteral("-o"),
                           outputVCF};
    return {QStringLiteral("bcftools +liftover | sort"),
            ShellCommandPipeline::fromValidatedStages({liftover, sort}, true).bashArguments()};
}

PipelineCommand regionVariantCallingPipeline(const QString& bcftools, const QString& region, const QString& ploidy,
                                             const QString& bam, const QString& reference, const QString& outputVCF,
                                             qint64 threads, bool skipIndels)
{
    const QString t = count(threads);
    QStringList mpileup{bcftools, QStringLiteral("mpileup"), QStringLiteral("-B")};
    if (skipIndels)
        mpileup << QStringLiteral("-I");
    mpileup << QStringLiteral("-C") << QStringLiteral("50") << QStringLiteral("-r") << region << QStringLiteral("-f")
            << reference << QStringLiteral("--threads") << t << QStringLiteral("-Ou") << bam;
    const QStringList call{bcftools,
                           QStringLiteral("call"),
                           QStringLiteral("--ploidy"),
                           ploidy,
                           QStringLiteral("-mv"),
                           QStringLiteral("-P"),
                           QStringLiteral("0"),
                           QStringLiteral("--threads"),
                           t,
                           QStringLiteral("-Oz"),
                           QStringLiteral("-o"),
                           outputVCF};
    return {QStringLiteral("bcftools regional variant calling ") + region, checkedPipelineArguments({mpileup, call})};
}

PipelineCommand ebvVariantCallingPipeline(const QString& bcftools, const QString& bam, const QString& reference,
                                          const QString& outputVCF, qint64 threads, const QString& contig,
                                          bool skipIndels)
{
    PipelineCommand command = regionVariantCallingPipeline(bcftools, contig, QStringLiteral("1"), bam, reference,
                                                           outputVCF, threads, skipIndels);
    command.displayName = QStringLiteral("bcftools EBV variant calling ") + contig;
    return command;
}

PipelineCommand targetsVariantCallingPipeline(const QString& bcftools, const QString& targetsFile,
                                              const QString& ploidy, const QString& bam, const QString& reference,
                                              const QString& outputVCF, qint64 threads, bool variantsOnly,
                                              const QString& label, const std::optional<QString>& ploidyFile,
                                              const std::optional<QString>& samplesFile, bool skipIndels)
{
    const QString t = count(threads);
    QStringList mpileup{bcftools, QStringLiteral("mpileup")};
    if (skipIndels)
        mpileup << QStringLiteral("-I");
    mpileup << QStringLiteral("-B") << QStringLiteral("-C") << QStringLiteral("50") << QStringLiteral("-R")
            << targetsFile << QStringLiteral("-f") << reference << QStringLiteral("--threads") << t
            << QStringLiteral("-Ou") << bam;
    QStringList call{bcftools, QStringLiteral("call")};
    if (ploidyFile && samplesFile)
        call << QStringLiteral("--ploidy-file") << *ploidyFile << QStringLiteral("-S") << *samplesFile;
    else
        call << QStringLiteral("--ploidy") << ploidy;
    call << (variantsOnly ? QStringLiteral("-mv") : QStringLiteral("-m")) << QStringLiteral("-P") << QStringLiteral("0")
         << QStringLiteral("--threads") << t << QStringLiteral("-Oz") << QStringLiteral("-o") << outputVCF;
    return {QStringLiteral("bcftools targeted variant calling (") + label + u')',
            checkedPipelineArguments({mpileup, call})};
}

PipelineCommand wholeVeltorVariantCallingPipeline(const QString& bcftools, const QString& bam,
                                                  const std::optional<QString>& reference, const QString& outputVCF,
                                                  qint64 threads, bool skipIndels, bool includeGenotypeEvidence,
                                                  const std::optional<QString>& region)
{
    if (region && region->isEmpty())
        throw BuilderError();
    const QString t = QString::number(threads < 2 ? 1 : threads / 2);
    QStringList mpileup{bcftools, QStringLiteral("mpileup")};
    if (skipIndels)
        mpileup << QStringLiteral("-I");
    mpileup << QStringLiteral("-B") << QStringLiteral("-C") << QStringLiteral("50") << QStringLiteral("--threads") << t;
    if (region)
        mpileup << QStringLiteral("-r") << *region;
    if (includeGenotypeEvidence)
        mpileup << QStringLiteral("-a") << QStringLiteral("FORMAT/DP,FORMAT/AD");
    mpileup << QStringLiteral("-Ou");
    if (reference)
        mpileup << QStringLiteral("-f") << *reference;
    mpileup << bam;
    QStringList call{bcftools,
                     QStringLiteral("call"),
                     QStringLiteral("-m"),
                     QStringLiteral("-v"),
                     QStringLiteral("-P"),
                     QStringLiteral("0"),
                     QStringLiteral("--threads"),
                     t};
    if (includeGenotypeEvidence)
        call << QStringLiteral("-f") << QStringLiteral("GQ");
    call << QStringLiteral("-Oz") << QStringLiteral("-o") << outputVCF;
    return {region ? QStringLiteral("bcftools targeted variant calling")
                   : QStringLiteral("bcftools whole-veltor variant calling"),
            checkedPipelineArguments({mpileup, call})};
}

PipelineCommand ebvReadFastqCommand(const QString& samtools, const QString& bam,
                                    const std::optional<QString>& reference, const QString& contig,
                                    const QString& outputFASTQ, qint64 threads)
{
    const QString t = count(threads);
    QStringList view{samtools, QStringLiteral("view"), QStringLiteral("-@"), t};
    view += cramReferenceArguments(QStringLiteral("-T"), bam, reference);
    view << QStringLiteral("-b") << bam << contig;
    const QStringList fastq{samtools, QStringLiteral("fastq"), QStringLiteral("-@"), t, QStringLiteral("-")};
    const ShellCommandPipeline pipeline = ShellCommandPipeline::fromValidatedStages({view, fastq}, false);
    return {QStringLiteral("samtools fastq EBV reads"),
            {QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("set -o pipefail; ") + pipeline.shellCommand() + QStringLiteral(" > ")
                 + ShellCommandPipeline::quoted(outputFASTQ)}};
}

QStringList cramReferenceArguments(const QString& optionName, const QString& bam,
                                   const std::optional<QString>& reference)
{
    if (reference && QFileInfo(bam).suffix().toLower() == QStringLiteral("cram"))
        return {optionName, *reference};
    return {};
}

QStringList headerContigNames(const QString& header)
{
    QStringList names;
    for (QStringView line : pipelinetext::nonEmptyLines(header)) {
        if (!line.startsWith(u"##contig=<"))
            continue;
        const qsizetype id = line.indexOf(u"ID=");
        if (id < 0)
            continue;
        QStringView rest = line.mid(id + 3);
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u',' && rest[end] != u'>')
            ++end;
        if (end > 0)
            names.append(rest.left(end).toString());
    }
    return names;
}

} // namespace veltor::VCFCommandBuilder
