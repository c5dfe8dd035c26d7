#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The rules of converting an alignment file between BAM and CRAM with
// samtools: the names of the converted pair, the two commands and the size
// the output is expected to reach. No state; any thread.
namespace AlignmentConversion {

enum class Target { cram, bam };

// The converted data file and its index.
struct Pair {
    QString data;
    QString index;
    bool operator==(const Pair&) const = default;
};

// The pair in `folder`, named after the sample: "<sample>.cram" with
// "<sample>.cram.crai", or "<sample>.bam" with "<sample>.bam.bai". Throws
// PosixError EINVAL when the sample name is not one plain path component
// (empty, ".", "..", or holding "/" or NUL), so no name leaves the folder.
Pair pair(Target target, const QString& folder, const QString& sampleName);

// The thread count passed to samtools: the limit, raised to 1 when lower.
int threadCount(int limit);

// samtools view writing `output` in the target format from `source`. CRAM
// needs the reference; for BAM it is passed only when known (samtools then
// finds a CRAM's reference through the tool environment otherwise).
//   CRAM: samtools view -C -T <reference> -@ N -o <output> <source>
//   BAM:  samtools view -b -@ N -o <output> [-T <reference>] <source>
// Throws PosixError EINVAL for a CRAM target without reference.
QStringList conversionCommand(Target target, const QString& samtools, int threads,
                              const std::optional<QString>& reference, const QString& output, const QString& source);

// The size the output is expected to reach, only for progress: the source size
// times 0.6 (CRAM) or 1.7 (BAM), truncated; none when the source size is
// unknown or below 1.
std::optional<qint64> expectedOutputSize(Target target, std::optional<qint64> sourceSize);

} // namespace AlignmentConversion
} // namespace veltor
