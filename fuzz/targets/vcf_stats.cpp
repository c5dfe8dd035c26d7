// What the VCF statistics step reads of a bcftools stats report: the quality
// figures and the summary box. The whole input is the report.
#include "fuzz/FuzzTarget.h"

#include "Services/Analysis/SampleQC/VCFQualityCalculator.h"
#include "Services/VariantCalling/PostProcessing/VCFStatsReport.h"

#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(vcf_stats)
{
    const QByteArrayView report(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<VCFQualityMetrics> metrics = VCFQualityCalculator::parseBcftoolsStats(report)) {
        if (metrics->recordCount < 1)
            std::abort(); // none is returned below one record
        (void)metrics->logSummary();
    }
    const QList<VCFStatsReport::SummaryRow> rows = VCFStatsReport::summaryRows(report);
    if (rows.size() > VCFStatsReport::maxRows)
        std::abort(); // the row bound holds
    for (const VCFStatsReport::SummaryRow& row : rows)
        if (row.value.size() > VCFStatsReport::maxFieldBytes)
            std::abort(); // and the field bound
    if (VCFStatsReport::summaryLines(report).size() != rows.size() + 2)
        std::abort(); // one line per row inside the box
    return 0;
}
