#pragma once

#include "Models/VeltorBuild.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace veltor {

// Contig name to length in bases; names compare case-sensitively.
using ContigLengths = QHash<QString, qint64>;

// What the SAM header of an alignment file says about its reference.
struct SAMHeaderSummary {
    // One entry per distinct @SQ name; a repeated name keeps its last length.
    ContigLengths contigLengths;
    // At least one contig name begins with lower-case "chr".
    bool useChrPrefix = false;
    // False when the header names no contig (an unaligned file).
    bool isAligned = false;
    // The first of "chrMT", "chrM", "MT", "M" that is a contig; none otherwise.
    std::optional<QString> mtName;
    VeltorBuild build = VeltorBuild::unknown;
    // The German display label of the reference ("hs38 (GRCh38 no-alt)", ...).
    QString referenceLabel;

    qint64 sequenceCount() const { return contigLengths.size(); }
    bool operator==(const SAMHeaderSummary&) const = default;
};

// Reads the header text samtools prints with "view -H". No state; any thread;
// never throws, never fails: what cannot be read counts as absent.
namespace SAMHeaderParser {

// Only "@SQ" lines feed the contig table: "SN:" sets the name, "LN:" the
// length (the last of each on a line wins; a length that is no plain
// non-negative decimal number, or leaves the 64-bit range, is 0); a line
// without a name is dropped. Build and label come from plain substring
// markers of the whole text (chromosome lengths of GRCh38, GRCh37 and NCBI36,
// the hs37d5/hs38d1 decoy names, a name ending "_alt"), so a marker in any
// line counts. Lines end at "\n"; a name is taken as UTF-8.
SAMHeaderSummary parse(QByteArrayView header);
SAMHeaderSummary parse(const QString& header);

// The label of a header without build markers: "Unbekannt (chr1: <length> bp)"
// when chromosome 1 ("chr1" with the prefix, else "1") has a length of at
// least 1, else "Unbekannt".
QString unknownBuildLabel(const ContigLengths& contigs, bool useChrPrefix);

} // namespace SAMHeaderParser
} // namespace veltor
