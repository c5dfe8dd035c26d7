#pragma once

#include <QString>

#include <optional>

namespace veltor {

// Sample identifiers as they name a sample's working folders, output files, run
// records and reports. Every function is pure apart from the lane lookup of
// `fromFASTQ`, may be called from any thread and never fails. Locations are
// local path texts; only their last components matter (and, for `fromFASTQ`,
// the files beside them).
namespace SampleIDResolver {

// Blanks and line breaks trimmed; letters and numbers of any script (with their
// combining accents), "-", "_" and "." kept; every other character becomes "_",
// and a run of "_" shrinks to one. Leading and trailing "_" and dots stay. May
// be empty.
QString sanitizeOverride(const QString& text);

// The identifier of an alignment file (BAM or CRAM): the file name without its
// extension, then without each of ".markdup", ".sorted", ".dedup", ".sort",
// ".bwa", ".align" that it ends with when that suffix's turn comes (one pass in
// this order). Not cleaned; may be empty.
QString fromBAM(const QString& bamPath);

// The identifier of an R1 FASTQ file: the name without its extension (and a
// "fastq"/"fq" one before it), without a read-1 ending ("_R1", ".1",
// "_R1_001" ...), and then without a lane ending "_L001" unless other lane
// files of the sample lie beside it; cleaned, "sample" when nothing is left.
QString fromFASTQ(const QString& r1Path);

// The identifier of a SNP raw-data file: its name without the extension,
// cleaned; "sample" when nothing is left.
QString fromSNP(const QString& snpPath);

// The identifier of an HLA*LA result text: the part of the name before
// "_R1_bestguess", "_bestguess" or "_hla", else the name of the folder that
// holds it (its parent when that folder is "hla"; the file's own name when the
// folder has a generic name such as "Downloads"). Not cleaned.
QString fromHLATxt(const QString& path);

// The identifier in use: the cleaned override when it leaves something; else
// the one of the alignment file, the R1 FASTQ file or the SNP file, the first
// given (an alignment file whose identifier is empty is skipped); else the cleaned fallback ("sample" when that cleans
// to nothing); the empty text only when the fallback is empty too.
QString effective(const std::optional<QString>& override, const std::optional<QString>& bamPath,
                  const std::optional<QString>& fastqR1Path, const std::optional<QString>& snpPath,
                  const QString& fallback);

// The identifier as HLA*LA accepts it as a folder and file name: ASCII letters,
// digits, "_" and "-"; each run of other characters becomes one "_", leading
// and trailing "_" go; "sample" when nothing is left.
QString sanitizeForHLALA(const QString& sampleID);

// `sanitizeForHLALA` of `fromBAM`.
QString hlaLaSampleID(const QString& bamPath);

} // namespace SampleIDResolver

} // namespace veltor
