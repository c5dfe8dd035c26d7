#pragma once

#include "Services/Pipeline/PipelineCommand.h"

#include <optional>

namespace veltor {

struct SequencerInfo;

// The streaming FASTQ-to-BAM run as one bash pipeline (trimming, alignment,
// mate fixing, sorting, duplicate marking), its last stage and the log line
// that tells which duplicate marking was chosen. Builds only; never runs.
namespace AlignmentPipelineCommandBuilder {

// Everything the two alignment pipelines take. Tool fields are absolute
// executable paths, location fields file-system paths.
struct Inputs {
    QString fastp; // the streaming pipeline only
    QString bwa;
    QString samtools;
    QString r1;
    // The streaming pipeline always passes it to fastp; the pipeline without
    // trimming leaves it out when it is empty (single-end reads).
    QString r2;
    QString htmlReport; // the streaming pipeline only
    QString jsonReport; // the streaming pipeline only
    QString reference;
    // Passed to bwa unchanged (its "\t" escapes are bwa's own).
    QString readGroup;
    QString outputBAM;
    QString markdupReport;
    QString sortTempPrefix;
    qint64 fastpThreads = 1; // the streaming pipeline only
    qint64 alignThreads = 1;
    qint64 fixmateThreads = 1;
    qint64 sortThreads = 1;
    qint64 sortMemoryMB = 768; // per sort thread
    bool sortUnbuffered = false;
    bool markSecondary = false;
    qint64 opticalDistance = 0;
    std::optional<QString> readCoordsPattern;
    std::optional<QString> coordsOrder;
    bool markDuplicates = true;
    // When given, each stage's standard error and every exit status are also
    // written into this folder.
    std::optional<QString> diagnosticDirectory;
};

inline constexpr auto streamingDisplayName =
    "fastp stdout | bwa mem -p | samtools fixmate | samtools sort | samtools markdup";
inline constexpr auto untrimmedDisplayName = "bwa mem | samtools fixmate | samtools sort | samtools markdup";

// fastp --stdout | bwa mem -p | samtools fixmate | samtools sort | markdup
// stage, as "/bin/bash", "-c", script.
PipelineCommand fastpStdoutBwaSamtoolsMarkdupPipeline(const Inputs& inputs);
// The same without trimming: bwa reads the FASTQ files itself.
PipelineCommand bwaSamtoolsMarkdupPipeline(const Inputs& inputs);

// The last stage: samtools markdup from standard input (with optical
// duplicate options for a distance of 1 or more), or samtools view -b when
// duplicates are not marked.
QStringList markdupStage(const QString& samtools, bool markDuplicates, qint64 opticalDistance,
                         const std::optional<QString>& readCoordsPattern, const std::optional<QString>& coordsOrder,
                         const QString& markdupReport, const QString& outputBAM);

// The German log line naming the chosen duplicate marking; begins with two blanks.
QString markdupLogLine(const SequencerInfo& sequencer);

} // namespace AlignmentPipelineCommandBuilder
} // namespace veltor
