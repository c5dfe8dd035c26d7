#pragma once

#include <QString>

namespace veltor {

// The preferences one alignment run works with, taken once at its start so a
// change in the settings during the run does not reach it.
struct AlignmentRunPreferences {
    QString pipelineAligner = QStringLiteral("bwa"); // "bwa" or "minimap2"
    QString pipelineSorter = QStringLiteral("samtools");
    QString pipelineMarkdup = QStringLiteral("samtools");
    bool bwaMarkSecondary = false;
    bool fastqTrimEnabled = true;

    bool operator==(const AlignmentRunPreferences&) const = default;
};

} // namespace veltor
