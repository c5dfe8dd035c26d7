#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/PipelineCommand.h"
#include "Services/VariantCalling/PostProcessing/VariantTableValidator.h"

#include <QString>

namespace veltor {

// The variant table of an annotated VCF, at any size: bcftools query writes
// its nine columns to a file in the working folder (never through the process
// runner's capped capture), then the file is streamed through the column check
// into a working table that is published beside the VCF in one step.
namespace VariantTableExport {

inline constexpr qsizetype readChunkBytes = 1024 * 1024;

// bcftools query -f "<nine fields>" -o <queryOutput> <vcf>, display name
// "bcftools query VCF to TSV".
PipelineCommand queryCommand(const QString& bcftools, const QString& vcf, const QString& queryOutput);

// The query output in the working folder: "<working folder>/<table name>.query".
QString queryOutputPath(const QString& workingFolder, const QString& variantsTSV);

struct Result {
    VariantTableValidator::Counts counts;
    bool written = false; // the table was published (at least one kept line)
};

// Validates `queryOutput` into the table at `destination` (header row first,
// every kept line unchanged, each ending in a line feed), written into a
// hidden locked partial beside it and renamed into place
// (AtomicArtifactWriter::finalize) once at least one line was kept; with none
// nothing is written and an earlier table stays. The query output is removed
// once it has been read whole. Blocks; run it off the GUI thread. Polls
// `token` between chunks (CancellationError, nothing published). Throws
// PosixError: EINVAL/EISDIR when the query output or the destination is a
// folder, FIFO, device or socket (refused before anything is read or
// written), or the error of a failing read, write or publication; the partial
// is removed on every failure.
Result validateAndPublish(const QString& queryOutput, const QString& destination, const CancellationToken& token);

} // namespace VariantTableExport
} // namespace veltor
