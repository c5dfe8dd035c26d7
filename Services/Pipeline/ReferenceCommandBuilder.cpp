#include "Services/Pipeline/ReferenceCommandBuilder.h"

namespace veltor::ReferenceCommandBuilder {

PipelineCommand gunzipKeepCommand(const QString& gzip)
{
    return {QStringLiteral("gunzip reference"), {QStringLiteral("/usr/bin/gunzip"), QStringLiteral("-k"), gzip}};
}

PipelineCommand samtoolsFaidxCommand(const QString& samtools, const QString& fasta)
{
    return {QStringLiteral("samtools faidx reference"), {samtools, QStringLiteral("faidx"), fasta}};
}

PipelineCommand samtoolsFaidxRegionCommand(const QString& samtools, const QString& fasta, const QString& region)
{
    return {QStringLiteral("samtools faidx reference region"), {samtools, QStringLiteral("faidx"), fasta, region}};
}

} // namespace veltor::ReferenceCommandBuilder
