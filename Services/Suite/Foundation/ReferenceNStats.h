#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

namespace veltor {

// N-base counts of one sequence record of a reference FASTA.
struct ChromosomeNStats {
    qint64 totalBases = 0;
    qint64 nBases = 0; // of those, bytes "N" or "n"

    qint64 nonNBases() const { return totalBases - nBases; }
    double nFraction() const { return totalBases >= 1 ? double(nBases) / double(totalBases) : 0.0; }
    bool operator==(const ChromosomeNStats&) const = default;
};

// N-base statistics of a reference FASTA, as the workspace keeps them with the
// loaded alignment file. (Counting them and their cache beside the FASTA come
// with the reference library.)
struct ReferenceNStats {
    QString referenceFile;       // the FASTA's file name, last path component only
    qint64 referenceSize = 0;    // bytes, when the counts were made
    double referenceMTime = 0;   // seconds since 1970-01-01 UTC
    QDateTime computedAt;        // when the counts were made
    qint64 totalBases = 0;       // bases of the whole file
    qint64 nBases = 0;           // N bases of the whole file
    QMap<QString, ChromosomeNStats> perChromosome; // one entry per named sequence record

    qint64 nonNBases() const { return totalBases - nBases; }
    double nFraction() const { return totalBases >= 1 ? double(nBases) / double(totalBases) : 0.0; }
    // Mapped reads times the average read length over the non-N bases; 0 when
    // there are none.
    double effectiveCoverage(qint64 mappedReads, double avgReadLength) const
    {
        const qint64 bases = nonNBases();
        return bases < 1 ? 0.0 : double(mappedReads) * avgReadLength / double(bases);
    }
    bool operator==(const ReferenceNStats&) const = default;
};

} // namespace veltor
