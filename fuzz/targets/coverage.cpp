// What mosdepth writes: its summary table (first byte even) and its global
// distribution file (first byte odd). The rest is the file's bytes.
#include "fuzz/FuzzTarget.h"

#include "Services/Analysis/SampleQC/MosdepthSummary.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Coverage/Mosdepth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace veltor;

namespace {

void checkRow(const MosdepthSummary::Row& row)
{
    if (row.name.isEmpty() || row.length < 0 || row.bases < 0 || row.min < 0 || row.max < row.min
        || !std::isfinite(row.mean) || row.mean < 0)
        std::abort(); // the parser promised every field checked
}

} // namespace

VELTOR_FUZZ_TARGET(coverage)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const auto summary = MosdepthSummary::parse(bytes);
        if (!summary)
            return 0;
        for (const auto* rows : {&summary->contigs, &summary->regions})
            for (const MosdepthSummary::Row& row : *rows)
                checkRow(row);
        for (const auto* row : {&summary->total, &summary->totalRegion})
            if (*row)
                checkRow(**row);
        (void)Mosdepth::isConsistent(*summary, false);
        // What the project stores must read back as the same summary.
        if (MosdepthSummary::fromJson(summary->toJson()) != *summary)
            std::abort();
    } else {
        const QString path = fuzz::writeScratch(QStringLiteral("coverage.mosdepth.global.dist.txt"), bytes);
        const bool usable = Mosdepth::distributionIsUsable(path, CancellationToken::none());
        const bool blank = std::all_of(bytes.begin(), bytes.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        });
        if (usable && blank)
            std::abort(); // a blank file is never usable
    }
    return 0;
}
