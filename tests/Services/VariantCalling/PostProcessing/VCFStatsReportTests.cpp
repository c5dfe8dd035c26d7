// The summary box of a bcftools stats report.

#include "Services/VariantCalling/PostProcessing/VCFStatsReport.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QString top = QStringLiteral("  ┌── Zusammenfassung ─────────────────────────────");
const QString bottom = QStringLiteral("  └────────────────────────────────────────────────");

TEST(VCFStatsReport, SummaryLabelsKnownKeysAndKeepsUnknownOnesAndBcftoolsValues)
{
    const QByteArray report = "# SN, Summary numbers:\n"
                              "SN\t0\tnumber of samples:\t1\n"
                              "SN\t0\tnumber of records:\t12\n"
                              "SN\t0\tnumber of SNPs:\t  10 \n"
                              "SN\t0\tnumber of odd things:\t3\textra\n"
                              "SN\t0\tthree fields only\n"
                              "SNX\t0\tnumber of records:\t99\n"
                              "TSTV\t0\t5\t2\t2.50\n"
                              "SN\t0\tts/tv:\t2.50";
    EXPECT_EQ(
        VCFStatsReport::summaryLines(report),
        (QStringList{top, QStringLiteral("  │  Samples:           1"), QStringLiteral("  │  Records (gesamt):  12"),
                     QStringLiteral("  │  SNPs:              10"), QStringLiteral("  │  number of odd things: 3"),
                     QStringLiteral("  │  Ts/Tv-Ratio:       2.50"), bottom}));
}

TEST(VCFStatsReport, AReportWithoutSummaryRowsGivesTheEmptyBox)
{
    EXPECT_EQ(VCFStatsReport::summaryLines("# nothing\nTSTV\t0\t1\t1\n"), (QStringList{top, bottom}));
    EXPECT_EQ(VCFStatsReport::summaryLines(""), (QStringList{top, bottom}));
}

TEST(VCFStatsReport, LookupIsByTheExactKeyWithItsColon)
{
    EXPECT_EQ(VCFStatsReport::label(QStringLiteral("number of records:")), QStringLiteral("Records (gesamt): "));
    EXPECT_EQ(VCFStatsReport::label(QStringLiteral("number of records")), QStringLiteral("number of records"));
    EXPECT_EQ(VCFStatsReport::label(QStringLiteral("Number of records:")), QStringLiteral("Number of records:"));
}

// A corrupt report cannot flood the log: rows and shown fields are bounded.
TEST(VCFStatsReport, RowsAndFieldsAreBounded)
{
    QByteArray report;
    for (int i = 0; i < 3000; ++i)
        report += "SN\t0\tk:\t" + QByteArray::number(i) + "\n";
    report.prepend("SN\t0\t" + QByteArray(5000, 'x') + "\t1\n");
    const QList<VCFStatsReport::SummaryRow> rows = VCFStatsReport::summaryRows(report);
    ASSERT_EQ(rows.size(), VCFStatsReport::maxRows);
    EXPECT_EQ(rows.front().label.size(), VCFStatsReport::maxFieldBytes);
}

} // namespace
} // namespace veltor
