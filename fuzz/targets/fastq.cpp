// What the FASTQ alignment reads from outside: the first records of a FASTQ
// file (plain or gzip) for its quality encoding, fastp's verbose progress
// lines and minimap2's batch lines. The first byte chooses the parser (new
// parsers are added at the end, so corpus inputs keep their meaning); the rest
// is the file or the tool's text.
#include "fuzz/FuzzTarget.h"

#include "Services/Alignment/AlignmentThroughput.h"
#include "Services/Alignment/FASTQQualityEncoding.h"
#include "Services/Alignment/FastpProgress.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"

#include <cmath>
#include <cstdlib>

using namespace veltor;

namespace {

void qualitySample(QByteArrayView bytes)
{
    const QString path = fuzz::writeScratch(QStringLiteral("reads.fastq.gz"), bytes);
    try {
        const QByteArray sample =
            FASTQQualitySample::read(path, FASTQQualitySample::sampleRecords, 1 << 20, CancellationToken::none());
        if (sample.size() > (1 << 20) || sample.count('\n') > 4 * FASTQQualitySample::sampleRecords)
            std::abort(); // documented: the sample is bounded in bytes and lines
        (void)FASTQQualitySample::classify(FASTQQualitySample::qualityLines(sample));
    } catch (const Error& error) {
        (void)error.errorDescription();
    }
    // The bytes themselves as a decompressed sample.
    const auto lines = FASTQQualitySample::qualityLines(bytes);
    for (const QByteArray& line : lines)
        if (line.isEmpty() || line.endsWith('\r') || line.contains('\n'))
            std::abort();
    (void)FASTQQualitySample::classify(lines);
}

} // namespace

VELTOR_FUZZ_TARGET(fastq)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 3) {
    case 0: qualitySample(bytes); break;
    case 1:
        for (const QString& line : text.split(u'\n')) {
            if (const auto count = FastpProgress::verboseReadCount(line)) {
                if (*count < 0)
                    std::abort(); // counts are never negative
                (void)FastpProgress::formatReads(*count);
            }
        }
        break;
    case 2:
        for (const QString& line : text.split(u'\n')) {
            if (const auto batch = AlignmentThroughput::minimap2MappedBatch(line))
                if (batch->reads < 1 || !std::isfinite(batch->cumulativeRealSec) || !std::isfinite(batch->cpuRatio))
                    std::abort();
        }
        break;
    }
    return 0;
}
