#pragma once

#include "Models/BAMChromosomeStats.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace veltor {

// What "samtools idxstats" says about an indexed alignment file, with the
// display texts the loaded file's record shows.
struct IdxstatsSummary {
    QString readsText;   // "%.1f M Reads" of the mapped total in millions
    QString sexText;     // the localised sex call, or "n/a (nur mtDNA)"
    QString contentText; // "Autosomen", "X-Chr", "Y-Chr", "mtDNA" that have reads, joined by ", "
    QString statsText;   // "<lines> Chromosomen, <mapped total> Reads"
    qint64 mappedReads = 0;
    // One per line in input order, except "*" and contigs of length 0.
    QList<BAMChromosomeStats> chromosomes;

    bool operator==(const IdxstatsSummary&) const = default;
};

// Reads the standard output of "samtools idxstats". No state; any thread.
namespace IdxstatsParser {

// Lines are split at "\n"; empty ones are skipped, the rest numbered from 1
// and trimmed of line breaks at both ends (blanks and tabs stay). A line must
// have exactly four tab-separated fields: a name not seen before (exact
// comparison), then length, mapped and unmapped reads as non-negative decimal
// integers; the mapped total must stay within 64 bits. Contigs named
// chrX/X, chrY/Y, chrM/MT/chrMT (any case) and 1-22 with or without "chr"
// form the groups of the content text. Reads only on the mitochondrial contig
// give the sex text "n/a (nur mtDNA)"; otherwise the call of
// PolygenicScoreSites::inferSexFromIdxstats, in the current language.
// Throws VeltorError::ValidationFailed: "Leere Ausgabe von samtools
// idxstats." without a line, "Ungültige Ausgabe von samtools idxstats (Zeile
// <n>)." at the first bad line; nothing partial is returned.
IdxstatsSummary parse(QStringView output);

} // namespace IdxstatsParser
} // namespace veltor
