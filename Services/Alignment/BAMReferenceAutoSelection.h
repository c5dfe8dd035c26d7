#pragma once

#include "Models/BAMFile.h"
#include "Services/Alignment/SAMHeaderParser.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltor {

// Which reference FASTA of the reference library belongs to an alignment file:
// only file names that fit the file's assembly and contig naming style are
// looked at, and a candidate is confirmed by comparing the file's primary
// contig lengths (1-22, X, Y) with the candidate's FASTA index (".fai" beside
// it). Reads files, writes and logs nothing; any thread; never throws. Paths
// are local path texts.
namespace BAMReferenceAutoSelection {

// Index files are a few hundred kilobytes even for assemblies with many
// scaffolds; a larger one is not read and does not confirm its FASTA.
inline constexpr qint64 maxIndexBytes = 64 * 1024 * 1024;

// Whether `name`, after removing one leading "chr", is "1" to "22", "X" or "Y".
bool isPrimaryContig(QStringView name);

// The file names to look for, in order of preference: for each base name of
// the build that fits the naming style, "<base>.fa" then "<base>.fa.gz".
// hg38: hg38, hs38, hs38d1 (chr) or GRCh38 (no chr); hg19: hg19 (chr) or
// GRCh37; hs37d5: hg19 (chr) or hs37d5 (no chr); unknown: none.
QStringList candidateNames(VeltorBuild build, bool useChrPrefix);

// Whether the index text lists every primary contig of `contigs` under the very
// same name with exactly the same length. False when `contigs` has no primary
// contig, when the text is not UTF-8 or has no usable line. Lines end at any
// Unicode line break; fields are split at tabs (runs of tabs count as one); a
// line whose second field is no decimal integer is ignored; a repeated name
// keeps its last length. Other contigs on either side do not matter.
bool faiMatches(QByteArrayView faiText, const ContigLengths& contigs);

// The first candidate of candidateNames() in `folder` that is a regular file
// (links followed; a folder never is) and whose index confirms `contigs`; a
// candidate whose index is missing, unreadable, oversized or not a regular file
// is not chosen. None when no candidate qualifies.
std::optional<QString> select(VeltorBuild build, bool useChrPrefix, const ContigLengths& contigs,
                              const QString& folder);

// Tests a candidate path before its index is read.
using Acceptance = std::function<bool(const QString& path)>;
// A regular file is there (links followed); folders and special files fail.
bool isRegularFile(const QString& path);
// A regular file of at least one byte is there (links followed).
bool isNonEmptyRegularFile(const QString& path);

// The selection for a loaded file's record: its contigs are the index
// statistics' entries of length at least 1 (a later duplicate wins), its build
// and naming style the record's. A candidate must be a regular file and pass
// `accepts`; when the
// record has no primary contig (its statistics not read yet) the first
// accepted candidate is chosen by name alone, otherwise its index must
// confirm the contigs as in the selection above.
std::optional<QString> select(const BAMFile& file, const QString& folder, const Acceptance& accepts = isRegularFile);

} // namespace BAMReferenceAutoSelection
} // namespace veltor
