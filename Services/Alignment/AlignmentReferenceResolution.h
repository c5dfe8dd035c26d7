#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The naming rules of the FASTQ alignment's reference and outputs, free of
// models: which library files a chosen reference name stands for, the library's
// default names, the read-group text and the read-count estimate from file
// sizes. No state; any thread.
namespace AlignmentReferenceResolution {

// The twelve reference file names searched in the library folder when nothing
// was chosen, in search order.
const QStringList& libraryFileNames();

// The canonical stem of a chosen reference name (case-sensitive containment,
// first rule wins): "hs38d1", "hs38", "hs37d5", "hg38" (also "GRCh38"), "hg19"
// (also "GRCh37"); none when none applies.
std::optional<QString> canonicalStem(const QString& chosen);

// The stem followed by ".fa", then by ".fa.gz".
QStringList candidateFileNames(const QString& stem);

// The aligner's read-group argument; "\t" stays as the two characters, the
// aligner turns them into tabs.
QString readGroup(const QString& base);

// Reads expected from R1's size: 350 bytes of uncompressed FASTQ per read, a
// file whose extension is exactly "gz" counted as a quarter of its uncompressed
// size, doubled for paired input.
double estimatedReads(quint64 r1Bytes, const QString& r1Path, bool paired);

// The batches expected for `totalReads`: at least 1 (also for a quotient that
// is not a number).
double estimatedBatches(double totalReads, qint64 readsPerBatch);

} // namespace AlignmentReferenceResolution

} // namespace veltor
