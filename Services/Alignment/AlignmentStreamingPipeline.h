#pragma once

#include "Services/Alignment/AlignmentRunContext.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The streaming run of alignment, mate fixing, sorting and duplicate marking
// as one bash pipeline into a working BAM in the run's temporary folder: which
// form the run takes, its script, the names it writes, how its output lines
// are read and how its end is classified. Builds and reads only; never runs.
namespace AlignmentStreamingPipeline {

enum class Variant {
    // bwa mem and samtools stages as argument vectors, per-stage diagnostics.
    argumentVectors,
    // fastp streaming into bwa mem -p, per-stage diagnostics.
    fastpStreaming,
    // shell text (minimap2, or picard MarkDuplicates), no per-stage files.
    shellText,
};

struct Plan {
    Variant variant = Variant::argumentVectors;
    QString alignerName;   // "bwa mem" or "minimap2"
    QString stageLabel;    // "bwa mem + sort" or "minimap2 + sort"
    QString script;        // begins "set -o pipefail; ulimit -n 8192; "
    QStringList arguments; // "/bin/bash", "-c", script
    QStringList logLines;  // written after building, before the "$ " line
    QString displayName;
    QString workingBAM;
    QString diagnosticsDir;
    QString sortTmp;
    std::optional<QString> picardIntermediate; // removed again at the end
    QStringList stageNames;                    // for the diagnostics summary
    int sortThreads = 1;
};

// The letters and digits of `base` in order (Unicode letter and number categories).
QString sanitizedBase(const QString& base);
// "<temp>/veltor_sort_[<sanitised base>_]<namespace>_<seconds>".
QString sortTempPrefix(const AlignmentExecutionContext& context, qint64 secondsSinceEpoch);
// "<temp>/<base>.<namespace>.markdup.bam.working".
QString workingBAMPath(const AlignmentExecutionContext& context);
// "<temp>/<base>.<namespace>.alignment-diagnostics".
QString diagnosticsDirectory(const AlignmentExecutionContext& context);

Plan build(const AlignmentExecutionContext& context, const SequencerInfo& sequencer, qint64 secondsSinceEpoch);

// ---- Output lines ----------------------------------------------------------------

struct Batch {
    double realSeconds = 0;
    double cpuSeconds = 0;
    std::optional<qint64> reads;
};

enum class PhaseChange { none, markDuplicates, bwaMem };

// What one output line of the pipeline says.
struct LineFacts {
    std::optional<Batch> bwaBatch; // "Processed N reads in C CPU sec, R real sec"
    // minimap2's "[M::worker_pipeline::R*ratio] mapped N sequences": cumulative
    // real seconds, CPU-to-real ratio, mapped count.
    std::optional<Batch> minimap2Cumulative;
    std::optional<qint64> insertSizeBP; // from bwa's "mem_pestat" line
    PhaseChange phase = PhaseChange::none;
    bool ioError = false; // "Operation timed out" or "bgzf_read"
};

LineFacts readLine(const QString& line);

// fastp's verbose read count in a line ("Read1: loaded 2.5M reads", "reads
// processed: 1000"); none for a line with a percent sign.
std::optional<qint64> fastpVerboseReadCount(const QString& line);
// "950 Reads", "12 Tsd Reads", "3 Mio Reads".
QString formatFastpReads(qint64 count);

// ---- The end ----------------------------------------------------------------------

enum class ExitClass { success, memoryKill, ioTimeout, failed };

// A stage killed by SIGKILL (the kernel's out-of-memory killer): the shell
// reports 128 + SIGKILL, a bare signal report says SIGKILL.
bool isLikelyMemoryKill(qint32 exitCode);
ExitClass classifyExit(qint32 exitCode, bool ioErrorSeen);

} // namespace AlignmentStreamingPipeline
} // namespace veltor
