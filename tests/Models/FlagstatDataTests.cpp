#include "Models/FlagstatData.h"

#include "TestPaths.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace veltor;

namespace {

// Ten QC-passed records with known flags, and one QC-failed record:
//   p1: proper pair; p2: proper pair, both duplicates; p3: read1 mapped with its
//   mate unmapped; s1: single-end mapped, plus a secondary (also marked
//   duplicate) and a supplementary alignment; u1: unmapped; q1: QC-failed.
const char* const samRecords = "@HD\tVN:1.6\tSO:unsorted\n"
                               "@SQ\tSN:chr1\tLN:5000\n"
                               "p1\t99\tchr1\t100\t60\t10M\t=\t300\t210\tACGTACGTAC\tIIIIIIIIII\n"
                               "p1\t147\tchr1\t300\t60\t10M\t=\t100\t-210\tACGTACGTAC\tIIIIIIIIII\n"
                               "p2\t1123\tchr1\t500\t60\t10M\t=\t700\t210\tACGTACGTAC\tIIIIIIIIII\n"
                               "p2\t1171\tchr1\t700\t60\t10M\t=\t500\t-210\tACGTACGTAC\tIIIIIIIIII\n"
                               "p3\t73\tchr1\t900\t60\t10M\t=\t900\t0\tACGTACGTAC\tIIIIIIIIII\n"
                               "p3\t133\tchr1\t900\t0\t*\t=\t900\t0\tACGTACGTAC\tIIIIIIIIII\n"
                               "s1\t0\tchr1\t1100\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
                               "s1\t1280\tchr1\t1300\t0\t10M\t*\t0\t0\t*\t*\n"
                               "s1\t2048\tchr1\t1500\t60\t5H5M\t*\t0\t0\tACGTA\tIIIII\n"
                               "u1\t4\t*\t0\t0\t*\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
                               "q1\t512\tchr1\t1700\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(FlagstatData, ParsesRealSamtoolsOutputOfATinyBam)
{
    test::TestRoot root;
    const QString sam = root.writeFile(QStringLiteral("tiny.sam"), samRecords);
    const QString bam = root.file(QStringLiteral("tiny.bam"));
    runTool(QStringLiteral("samtools"), {QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), bam, sam});
    ASSERT_TRUE(QFile::exists(bam));
    const QString output = runTool(QStringLiteral("samtools"), {QStringLiteral("flagstat"), bam});

    const auto data = FlagstatData::parse(output);
    ASSERT_TRUE(data.has_value()) << output.toStdString();
    // From the primary line, not the total; from the plain duplicates and mapped
    // lines, not their "primary" variants (2 and 6 here).
    EXPECT_EQ(data->total, 10) << output.toStdString();
    EXPECT_EQ(data->primary, 8);
    EXPECT_EQ(data->secondary, 1);
    EXPECT_EQ(data->supplementary, 1);
    EXPECT_EQ(data->duplicates, 3);
    EXPECT_EQ(data->mapped, 8);
    EXPECT_EQ(data->properlyPaired, 4);
    EXPECT_DOUBLE_EQ(data->mappedPercent(), 80.0);
    EXPECT_DOUBLE_EQ(data->properlyPairedPercent(), 40.0);
    EXPECT_DOUBLE_EQ(data->duplicatePercent(), 30.0);
}

TEST(FlagstatData, ParsesOlderOutputWithoutPrimaryLines)
{
    QFile file(test::fixturesDir() + QStringLiteral("/Models/flagstat-samtools-1.9.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto data = FlagstatData::parse(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(data.has_value());
    const FlagstatData expected{.total = 10,
                                .primary = 0,
                                .secondary = 1,
                                .supplementary = 1,
                                .duplicates = 3,
                                .mapped = 8,
                                .properlyPaired = 4};
    EXPECT_EQ(*data, expected);
}

TEST(FlagstatData, OddInput)
{
    const struct {
        const char* text;
        std::optional<FlagstatData> expected;
    } table[] = {
        {"", std::nullopt},
        {"[E::hts_open_format] fail to open file 'x.bam'\nsamtools flagstat: Cannot open input file \"x.bam\"\n",
         std::nullopt},
        {"0 + 0 in total (QC-passed reads + QC-failed reads)\n0 + 0 mapped (N/A : N/A)\n", std::nullopt},
        // No total line at all, only other counts.
        {"5 + 0 mapped (100.00% : N/A)\n", std::nullopt},
        // A header line and a garbled count line are skipped; CR LF line ends work.
        {"flagstat for sample.bam\r\n12 + 3 in total (QC-passed reads + QC-failed reads)\r\n"
         "x1 + 0 mapped\r\n+11 + 0 mapped (91.67% : N/A)\r\n",
         FlagstatData{.total = 12, .mapped = 11}},
        // Tabs and blanks around the count; a later line of the same class wins.
        {"\t 7 + 0 in total\n3 + 0 duplicates\n4 + 0 duplicates\n", FlagstatData{.total = 7, .duplicates = 4}},
        // A count beyond 64 bits is not a count.
        {"99999999999999999999 + 0 in total\n", std::nullopt},
        {"9223372036854775807 + 0 in total\n", FlagstatData{.total = 9223372036854775807LL}},
        // A negative count is no count: the line is skipped, a negative total means no total.
        {"10 + 0 in total\n-4 + 0 mapped (N/A : N/A)\n2 + 0 duplicates\n", FlagstatData{.total = 10, .duplicates = 2}},
        {"-10 + 0 in total\n4 + 0 mapped\n", std::nullopt},
        // Without the " + " separator a line is not read.
        {"7 in total\n", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(FlagstatData::parse(QString::fromUtf8(row.text)), row.expected) << row.text;
}

TEST(FlagstatData, PercentagesOfAnEmptyTotalAreZero)
{
    const FlagstatData zero{.duplicates = 1, .mapped = 5, .properlyPaired = 3};
    EXPECT_EQ(zero.mappedPercent(), 0.0);
    EXPECT_EQ(zero.duplicatePercent(), 0.0);
    const FlagstatData some{.total = 200, .mapped = 150};
    EXPECT_DOUBLE_EQ(some.mappedPercent(), 75.0);
}
