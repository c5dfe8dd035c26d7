// What the dbSNP annotation step reads from outside: the variant table that
// bcftools query wrote (first byte even; the byte also picks the chunk size,
// so lines straddle reads) and, later parsers appended at the end, the rest.
#include "fuzz/FuzzTarget.h"

#include "Services/VariantCalling/PostProcessing/VariantTableValidator.h"

#include <cstdlib>

using namespace veltor;

namespace {

void variantTable(QByteArrayView bytes, qsizetype chunk, qsizetype maximumLine)
{
    qint64 keptSeen = 0;
    VariantTableValidator validator(
        [&keptSeen](QByteArrayView line) {
            // A kept line is one whole line of exactly nine pieces.
            if (line.isEmpty() || line.contains('\n') || line.count('\t') != 8)
                std::abort();
            ++keptSeen;
        },
        maximumLine);
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        validator.consume(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
    validator.finish();
    const auto& counts = validator.counts();
    if (counts.kept != keptSeen || counts.kept + counts.dropped != counts.candidates
        || counts.droppedDetails.size() > VariantTableValidator::droppedLineDetailLimit
        || counts.droppedDetails.size() > counts.dropped || counts.candidates > bytes.size())
        std::abort();
    for (const auto& dropped : counts.droppedDetails)
        if (dropped.pieces == VariantTableValidator::expectedColumns && !dropped.tooLong)
            std::abort();
}

} // namespace

VELTOR_FUZZ_TARGET(variant_annotation)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int selector = data[0];
    if (selector % 2 == 0)
        variantTable(bytes, 1 + (selector >> 1) % 17,
                     (selector & 0x80) ? 64 : VariantTableValidator::defaultMaximumLineBytes);
    return 0;
}
