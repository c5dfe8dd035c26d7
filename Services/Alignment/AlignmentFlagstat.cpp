#include "Services/Alignment/AlignmentFlagstat.h"

#include "Services/Pipeline/AlignmentCommandBuilder.h"

#include <algorithm>

namespace veltor::AlignmentFlagstat {

PipelineCommand command(const QString& samtools, const QString& alignmentPath, int threads)
{
    return AlignmentCommandBuilder::samtoolsFlagstatCommand(samtools, alignmentPath, std::max(threads, 1));
}

QString summaryLine(const FlagstatData& counts)
{
    return QStringLiteral("📊 Flagstat: %1 total, %2 mapped (%3%), %4 duplicates")
        .arg(counts.total)
        .arg(counts.mapped)
        .arg(QString::number(counts.mappedPercent(), 'f', 1))
        .arg(counts.duplicates);
}

} // namespace veltor::AlignmentFlagstat
