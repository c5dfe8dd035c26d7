// What samtools and the reference library say about an alignment file: the SAM
// header text ("samtools view -H"), a FASTA index (".fai") compared with the
// header's contig lengths, and the per-contig counts of "samtools idxstats". The first byte chooses the parser (new
// parsers get the next number, so corpus inputs keep their meaning); the rest is the text.
#include "fuzz/FuzzTarget.h"

#include "Services/Alignment/BAMReferenceAutoSelection.h"
#include "Services/Alignment/IdxstatsParser.h"
#include "Services/Alignment/SAMHeaderParser.h"
#include "Services/Core/Error.h"

#include <QFileInfo>

#include <cstdlib>

using namespace veltor;

namespace {

void samHeader(QByteArrayView bytes)
{
    const SAMHeaderSummary summary = SAMHeaderParser::parse(bytes);
    if (summary.isAligned != !summary.contigLengths.isEmpty())
        std::abort();
    for (auto it = summary.contigLengths.cbegin(); it != summary.contigLengths.cend(); ++it)
        if (it.key().isEmpty() || it.value() < 0)
            std::abort(); // documented: named contigs, no negative length
    if (summary.mtName && !summary.contigLengths.contains(*summary.mtName))
        std::abort();
    if (summary.referenceLabel.isEmpty())
        std::abort();
    // The text form reads the same as its UTF-8 bytes.
    if (bytes.toByteArray().isValidUtf8() && SAMHeaderParser::parse(QString::fromUtf8(bytes)) != summary)
        std::abort();
}

void faiMatch(QByteArrayView bytes)
{
    // First piece: the header whose contigs are confirmed; second piece: the index text.
    const auto parts = fuzz::splitParts(bytes, 2);
    const SAMHeaderSummary header = SAMHeaderParser::parse(parts[0]);
    const QByteArrayView index = parts.size() > 1 ? parts[1] : QByteArrayView();
    const bool matches = BAMReferenceAutoSelection::faiMatches(index, header.contigLengths);
    bool anyPrimary = false;
    for (auto it = header.contigLengths.cbegin(); it != header.contigLengths.cend(); ++it)
        anyPrimary = anyPrimary || BAMReferenceAutoSelection::isPrimaryContig(it.key());
    if (matches && (!anyPrimary || index.isEmpty()))
        std::abort(); // documented: nothing to confirm, or nothing that confirms, never matches
    // The folder selection reads the same index from a file.
    const QString fasta = fuzz::writeScratch(QStringLiteral("hs38.fa"), "ACGT");
    fuzz::writeScratch(QStringLiteral("hs38.fa.fai"), index);
    const auto chosen = BAMReferenceAutoSelection::select(VeltorBuild::hg38, true, header.contigLengths,
                                                          QFileInfo(fasta).absolutePath());
    if (chosen.has_value() != matches)
        std::abort();
}

void idxstats(QByteArrayView bytes)
{
    IdxstatsSummary summary;
    try {
        summary = IdxstatsParser::parse(QString::fromUtf8(bytes));
    } catch (const Error& error) {
        (void)error.errorDescription();
        return;
    }
    qint64 listed = 0;
    for (const BAMChromosomeStats& contig : summary.chromosomes) {
        if (contig.name.isEmpty() || contig.name == QStringLiteral("*") || contig.length <= 0 || contig.mappedReads < 0)
            std::abort(); // documented: no "*" line and no contig of length 0
        if (__builtin_add_overflow(listed, contig.mappedReads, &listed))
            std::abort();
    }
    if (summary.mappedReads < 0 || listed > summary.mappedReads || summary.sexText.isEmpty()
        || !summary.readsText.endsWith(QStringLiteral(" M Reads")))
        std::abort();
}

} // namespace

VELTOR_FUZZ_TARGET(alignment_header)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0]) {
    case 0: samHeader(bytes); break;
    case 1: faiMatch(bytes); break;
    case 2: idxstats(bytes); break;
    default: break;
    }
    return 0;
}
