#pragma once

#include "Services/Pipeline/PipelineCommand.h"

#include <optional>

namespace veltor {

// Single samtools and fastp commands on reads and aligned files. Builds
// commands only; running and judging them is the callers' business.
namespace AlignmentCommandBuilder {

// "samtools flagstat BAM": samtools flagstat -@ <threads> <bam>.
PipelineCommand samtoolsFlagstatCommand(const QString& samtools, const QString& bam, qint64 threads);
// samtools flagstat <bam>, without a thread option.
PipelineCommand samtoolsFlagstatCommand(const QString& samtools, const QString& bam);
// samtools index -@ <threads> [-o <index>] <bam>.
PipelineCommand samtoolsIndexCommand(const QString& samtools, const QString& bam, qint64 threads,
                                     const std::optional<QString>& outputIndex);

// fastp's thread count: at least 1, at most 8, because its one gzip writer per
// trimmed file limits the throughput beyond that.
qint64 fastpThreadCount(qint64 requested);
inline constexpr qint64 fastpMaximumThreads = 8;

// fastp trimming of one read file or a pair into trimmed files with both
// reports; read 2 is used only when both it and its trimmed file are given.
PipelineCommand fastpTrimCommand(const QString& fastp, const QString& r1, const std::optional<QString>& r2,
                                 const QString& trimmedR1, const std::optional<QString>& trimmedR2,
                                 const QString& htmlReport, const QString& jsonReport, qint64 threads, bool phred64);

} // namespace AlignmentCommandBuilder
} // namespace veltor
