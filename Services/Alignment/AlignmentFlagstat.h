#pragma once

#include "Models/FlagstatData.h"
#include "Services/Pipeline/PipelineCommand.h"

#include <QString>

namespace veltor {

// samtools flagstat on the loaded alignment file: the command and the activity
// log's one-line summary of the counts. No state; any thread.
namespace AlignmentFlagstat {

// "samtools flagstat BAM": samtools flagstat -@ <threads, at least 1> <file>.
PipelineCommand command(const QString& samtools, const QString& alignmentPath, int threads);

// "📊 Flagstat: <total> total, <mapped> mapped (<share>%), <duplicates>
// duplicates", the share with one decimal and a point; 0.0 when the total is
// below 1.
QString summaryLine(const FlagstatData& counts);

} // namespace AlignmentFlagstat
} // namespace veltor
