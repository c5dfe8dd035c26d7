// What the EBV summary reads of samtools, the reference index and mosdepth:
// the first byte picks the parser (0: idxstats output, 1: ".fai" text,
// 2: mosdepth summary and thresholds table, split at the first NUL byte,
// 3: a gzip thresholds file inflated in-process); the rest is the input.
#include "fuzz/FuzzTarget.h"

#include "Services/VariantCalling/EBV/EBVSummary.h"

#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(ebv_summary)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString contig = QStringLiteral("chrEBV");
    switch (data[0] % 4) {
    case 0:
        if (const auto row = EBVSummary::parseIdxstatsRow(bytes, contig))
            if (row->length < 1 || row->mappedReads < 0 || row->unmappedReads < 0)
                std::abort(); // the documented ranges of a row
        break;
    case 1: (void)EBVSummary::parseFaiLength(bytes, contig); break;
    case 2: {
        const qsizetype split = bytes.indexOf('\0');
        const QByteArrayView summary = split < 0 ? bytes : bytes.first(split);
        const std::optional<QByteArrayView> thresholds =
            split < 0 ? std::nullopt : std::optional<QByteArrayView>(bytes.sliced(split + 1));
        for (const std::optional<qint64> expected : {std::optional<qint64>(), std::optional<qint64>(2000)}) {
            const auto coverage = EBVSummary::parseCoverage(summary, thresholds, contig, expected);
            if (!coverage)
                continue;
            if (coverage->minDepth < 0 || coverage->meanDepth < coverage->minDepth
                || coverage->meanDepth > coverage->maxDepth)
                std::abort(); // mean between minimum and maximum, none negative
            if (coverage->coveredBases
                && (*coverage->coveredBases < 0 || (expected && *coverage->coveredBases > *expected)))
                std::abort(); // covered bases lie within the contig
        }
        break;
    }
    default: {
        const QString path = fuzz::writeScratch(QStringLiteral("thresholds.bed.gz"), bytes);
        const auto text = EBVSummary::readGzipText(path, CancellationToken::none(), 1024 * 1024);
        if (text && text->size() > 1024 * 1024)
            std::abort(); // the cap holds
        break;
    }
    }
    return 0;
}
