#include "Services/Pipeline/AlignmentCommandBuilder.h"

#include "Services/Pipeline/PipelineCommandText.h"

#include <algorithm>

namespace veltor::AlignmentCommandBuilder {

PipelineCommand samtoolsFlagstatCommand(const QString& samtools, const QString& bam, qint64 threads)
{
    return {QStringLiteral("samtools flagstat BAM"),
            {samtools, QStringLiteral("flagstat"), QStringLiteral("-@"), pipelinetext::count(threads), bam}};
}

PipelineCommand samtoolsFlagstatCommand(const QString& samtools, const QString& bam)
{
    return {QStringLiteral("samtools flagstat BAM"), {samtools, QStringLiteral("flagstat"), bam}};
}

PipelineCommand samtoolsIndexCommand(const QString& samtools, const QString& bam, qint64 threads,
                                     const std::optional<QString>& outputIndex)
{
    QStringList arguments{samtools, QStringLiteral("index"), QStringLiteral("-@"), pipelinetext::count(threads)};
    if (outputIndex)
        arguments << QStringLiteral("-o") << *outputIndex;
    arguments << bam;
    return {QStringLiteral("samtools index BAM"), arguments};
}

qint64 fastpThreadCount(qint64 requested)
{
    return std::clamp<qint64>(requested, 1, fastpMaximumThreads);
}

PipelineCommand fastpTrimCommand(const QString& fastp, const QString& r1, const std::optional<QString>& r2,
                                 const QString& trimmedR1, const std::optional<QString>& trimmedR2,
                                 const QString& htmlReport, const QString& jsonReport, qint64 threads, bool phred64)
{
    QStringList arguments{fastp,
                          QStringLiteral("-i"),
                          r1,
                          QStringLiteral("-o"),
                          trimmedR1,
                          QStringLiteral("-h"),
                          htmlReport,
                          QStringLiteral("-j"),
                          jsonReport,
                          QStringLiteral("--thread"),
                          pipelinetext::count(threads),
                          QStringLiteral("--verbose")};
    if (r2 && trimmedR2)
        arguments << QStringLiteral("-I") << *r2 << QStringLiteral("-O") << *trimmedR2
                  << QStringLiteral("--detect_adapter_for_pe");
    if (phred64)
        arguments << QStringLiteral("--phred64");
    return {QStringLiteral("fastp trim FASTQ"), arguments};
}

} // namespace veltor::AlignmentCommandBuilder
