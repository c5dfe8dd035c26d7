#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor::EBVContigResolution {

// Which name the Epstein-Barr virus sequence has in an alignment: the first
// candidate that both the alignment's index statistics and the reference's FASTA
// index carry. Names compare exactly (no case folding, no "chr" or version
// handling); nothing is cached.

// The names the EBV analysis tries, in order of preference.
QStringList defaultCandidates();

// The first column (text before the first tab) of every non-empty line, lines
// cut at every line-break character (LF, CR, VT, FF, U+0085, U+2028, U+2029).
QSet<QString> firstColumnNames(QStringView text);

// The FASTA index beside `referencePath`: ".fai" appended to the whole file name.
QString faiPath(const QString& referencePath);

// The sequence names of the reference's FASTA index; empty when the index is
// missing, no regular file, over `maxFaiBytes` or not valid UTF-8. Never
// blocks on a special file; the FASTA itself is never read.
inline constexpr qint64 maxFaiBytes = 256 * 1024 * 1024;
QSet<QString> referenceContigNames(const QString& referencePath);

// samtools idxstats of the alignment (BAM or CRAM with its index beside it).
QStringList idxstatsCommand(const QString& samtoolsPath, const QString& alignmentPath);

// The alignment's contig names, or why there are none.
struct AlignmentContigs {
    // Empty on any failure; the unplaced-reads line contributes "*".
    QSet<QString> names;
    // The "[Warnung] ..." line for the log when samtools failed.
    std::optional<QString> warning;
};

// Runs samtools idxstats on this worker thread. A run that fails (exit code,
// signal, cancelled or timed-out flag) gives a warning with samtools' standard
// error, a launch failure one with the error's description. Throws
// CancellationError when `token` is cancelled, with no warning.
AlignmentContigs alignmentContigNames(const QString& samtoolsPath, const QString& alignmentPath,
                                      const CancellationToken& token, const ProcessRunner::ProcessRef& processRef = {});

struct Resolution {
    // The chosen candidate; none when no candidate is in both sets.
    std::optional<QString> contig;
    // Carried over from the alignment query.
    std::optional<QString> warning;
};

// Reads the alignment's names once (also for an empty candidate list), then
// walks the candidates in order; for one the alignment has, reads the
// reference's index afresh and returns it when the index has it too. Throws
// CancellationError when `token` is cancelled.
Resolution resolve(const QString& samtoolsPath, const QString& alignmentPath, const QString& referencePath,
                   const QStringList& candidates, const CancellationToken& token,
                   const ProcessRunner::ProcessRef& processRef = {});

// The warning's fixed beginning.
inline constexpr char16_t warningPrefix[] = u"[Warnung] samtools idxstats konnte EBV-Contig nicht prüfen: ";

} // namespace veltor::EBVContigResolution
