#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The rules of an alignment file's index beside it: where it lies, when one
// that exists can be used, and the samtools command that builds it. No state;
// any thread.
namespace AlignmentIndex {

// Whether the file's extension, lower-cased, is "bam" or "cram"; only the name
// decides.
bool isIndexable(const QString& alignmentPath);

// The alignment file's full path with ".crai" added when its extension,
// lower-cased, is "cram", else ".bai" (sample.BAM gives sample.BAM.bai).
QString indexPath(const QString& alignmentPath);

// A usable index: the path itself (a link is not followed) is a regular file
// of at least one byte that this process can read, and, with a reference
// time, its modification time is not older than it. Times are seconds since
// 2001-01-01 UTC, as FileIdentity gives them. Reads only attributes.
bool isUsable(const QString& indexPath, std::optional<double> notOlderThan);

// The modification time of what `path` names (links followed); none when it
// cannot be read.
std::optional<double> modificationSeconds(const QString& path);

// samtools index with `threads` (raised to 1 when lower) writing to `output`;
// samtools picks the index kind for the input (BAI for BAM, CRAI for CRAM).
QStringList indexCommand(const QString& samtools, int threads, const QString& output, const QString& alignmentPath);

} // namespace AlignmentIndex
} // namespace veltor
