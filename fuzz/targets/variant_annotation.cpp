// What the dbSNP annotation step reads from outside: the variant table that
// bcftools query wrote (first byte even; the byte also picks the chunk size,
// so lines straddle reads) and the contig lines of VCF headers (first byte odd).
#include "fuzz/FuzzTarget.h"

#include "Services/VariantCalling/PostProcessing/DbsnpContigMatch.h"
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

// The header lines of a sample VCF or of dbSNP (first byte odd), then the plan
// between the contigs read and a fixed sample of each naming style.
void contigHeader(QByteArrayView bytes)
{
    DbsnpContigMatch::ContigList contigs;
    for (const QByteArrayView line : QByteArray(bytes.toByteArray()).split('\n'))
        if (!DbsnpContigMatch::addLine(contigs, line))
            break;
    for (const QString& name : contigs.names)
        if (name.isEmpty())
            std::abort();
    for (auto it = contigs.lengths.cbegin(); it != contigs.lengths.cend(); ++it)
        if (it.value() < 0 || !contigs.names.contains(it.key()))
            std::abort();
    const DbsnpContigMatch::ContigList samples[] = {
        {{QStringLiteral("chr1")}, {{QStringLiteral("chr1"), 248956422}}},
        {{QStringLiteral("1")}, {}},
    };
    for (const auto& sample : samples) {
        for (const bool sampleFirst : {true, false}) {
            const auto plan =
                sampleFirst ? DbsnpContigMatch::plan(sample, contigs) : DbsnpContigMatch::plan(contigs, sample);
            if ((plan.kind == DbsnpContigMatch::Plan::Kind::mismatch) == plan.reason.isEmpty()
                || plan.toDatabase.size() != plan.back.size())
                std::abort();
        }
    }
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
    else
        contigHeader(bytes);
    return 0;
}
