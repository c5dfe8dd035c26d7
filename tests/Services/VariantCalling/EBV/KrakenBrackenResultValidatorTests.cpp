#include "Services/VariantCalling/EBV/KrakenBrackenResultValidator.h"

#include "support/TestCaseNames.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace veltor {
namespace {

namespace validator = KrakenBrackenResultValidator;

// Kraken2's report layout: percentage, clade reads, direct reads, level, taxid, indented name.
const QByteArray unclassifiedLine = " 40.00\t40\t40\tU\t0\tunclassified\n";
const QByteArray realReport = unclassifiedLine
    + " 60.00\t60\t0\tR\t1\troot\n"
      " 60.00\t60\t2\tD\t10239\t  Viruses\n"
      " 58.00\t58\t58\tS\t10376\t    Human gammaherpesvirus 4\n";

struct ReportCase {
    const char* name;
    QByteArray text;
    std::optional<std::int64_t> count;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class KrakenReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(KrakenReport, CountsDirectReadsOfClassifiedTaxaOrRejects)
{
    EXPECT_EQ(validator::classifiedReadCount(GetParam().text), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KrakenReport,
    ::testing::Values(
        ReportCase{"real report", realReport, 60},
        ReportCase{"crlf line ends", QByteArray(realReport).replace("\n", "\r\n"), 60},
        ReportCase{"unicode line separators", QByteArray(realReport).replace("\n", "\xE2\x80\xA8"), 60},
        ReportCase{"empty", "", std::nullopt}, ReportCase{"only line breaks", "\n\r\n\n", std::nullopt},
        ReportCase{"only unclassified", "100.00\t5\t5\tU\t0\tunclassified\n", 0},
        ReportCase{"eight minimizer columns", "100.00\t5\t5\t40\t12\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"five columns", "100.00\t5\t5\tS\t10376\n", std::nullopt},
        ReportCase{"percentage 100 passes", "100\t5\t5\tS\t10376\tEBV\n", 5},
        ReportCase{"percentage above 100", "100.01\t5\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"percentage negative", "-1\t5\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"percentage not a number", "nan\t5\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"percentage with comma", "1,5\t5\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"direct above clade", "1\t5\t6\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"negative clade", "1\t-5\t0\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"count with fraction", "1\t5.0\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"count out of range", "1\t99999999999999999999\t5\tS\t10376\tEBV\n", std::nullopt},
        ReportCase{"repeated taxid", "1\t5\t5\tS\t10376\tEBV\n1\t5\t5\tS\t10376\tEBV again\n", std::nullopt},
        ReportCase{"empty level", "1\t5\t5\t \t10376\tEBV\n", std::nullopt},
        ReportCase{"empty name after indent", "1\t5\t5\tS\t10376\t    \n", std::nullopt},
        ReportCase{"truncated last line", realReport + " 1.00\t1\t1\tS\t99", std::nullopt},
        ReportCase{"foreign file", "##fileformat=VCFv4.2\n", std::nullopt},
        ReportCase{"sum overflows", "1\t9223372036854775807\t9223372036854775807\tS\t1\ta\n1\t1\t1\tS\t2\tb\n",
                   std::nullopt}),
    test::NamedCase{});

QByteArray fastqRecords(int count, int length, const QByteArray& lineEnd = "\n")
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "@r" + QByteArray::number(i) + lineEnd + QByteArray(length, 'A') + lineEnd + "+" + lineEnd
            + QByteArray(length, 'I') + lineEnd;
    return text;
}

struct FastqCase {
    const char* name;
    QByteArray text;
    std::optional<std::int64_t> length;
};

void PrintTo(const FastqCase& c, std::ostream* os)
{
    *os << c.name;
}

class FastqExcerpt : public ::testing::TestWithParam<FastqCase> {};

TEST_P(FastqExcerpt, GivesDominantReadLength)
{
    EXPECT_EQ(validator::observedReadLength(GetParam().text), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastqExcerpt,
    ::testing::Values(FastqCase{"uniform", fastqRecords(5, 151), 151},
                      FastqCase{"tie picks shorter", fastqRecords(3, 150) + fastqRecords(3, 100), 100},
                      FastqCase{"majority wins", fastqRecords(2, 100) + fastqRecords(3, 150), 150},
                      FastqCase{"record 1001 ignored",
                                fastqRecords(501, 150) + fastqRecords(499, 100) + fastqRecords(3, 100), 150},
                      FastqCase{"cut in quality line", fastqRecords(3, 150) + fastqRecords(3, 100).chopped(40), 150},
                      FastqCase{"first header without at", "x" + fastqRecords(3, 100), std::nullopt},
                      FastqCase{"later separator without plus", fastqRecords(1, 100) + "@r\nAC\n-\nII\n", std::nullopt},
                      FastqCase{"empty sequence", "@r\n\n+\n\n", std::nullopt},
                      FastqCase{"crlf line ends", fastqRecords(3, 76, "\r\n"), 76},
                      FastqCase{"fewer than four lines", "@r\nACGT\n+\n", std::nullopt},
                      FastqCase{"empty", "", std::nullopt},
                      FastqCase{"lone utf8 continuation byte as sequence", "@r\n\x97\n+\n\x97\n", std::nullopt},
                      FastqCase{"non ascii quality after a good record",
                                fastqRecords(2, 4) + "@r\nACGT\n+\nII\xC3\xA9\n", std::nullopt},
                      FastqCase{"first record length mismatch", "@r\nACGT\n+\nII\n", std::nullopt}),
    test::NamedCase{});

const QByteArray brackenHeader =
    "name\ttaxonomy_id\ttaxonomy_lvl\tkraken_assigned_reads\tadded_reads\tnew_est_reads\tfraction_total_reads\n";

struct BrackenCase {
    const char* name;
    QByteArray text;
    bool valid;
};

void PrintTo(const BrackenCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrackenTable : public ::testing::TestWithParam<BrackenCase> {};

TEST_P(BrackenTable, AcceptsOnlyWellFormedTables)
{
    EXPECT_EQ(validator::isValidBracken(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrackenTable,
    ::testing::Values(
        BrackenCase{"real table",
                    brackenHeader
                        + "Human gammaherpesvirus 4\t10376\tS\t58\t3\t61\t0.98387\n"
                          "Human alphaherpesvirus 1\t10298\tS\t1\t0\t1\t0.01613\n",
                    true},
        BrackenCase{"crlf", brackenHeader.chopped(1) + "\r\nEBV\t10376\tS\t58\t3\t61\t1.0\r\n", true},
        BrackenCase{"only header", brackenHeader, false},
        BrackenCase{"eighth header column", brackenHeader.chopped(1) + "\textra\nEBV\t10376\tS\t58\t3\t61\t1\n\n",
                    false},
        BrackenCase{"renamed header column",
                    QByteArray(brackenHeader).replace("added_reads", "added") + "EBV\t10376\tS\t58\t3\t61\t1\n", false},
        BrackenCase{"taxid zero", brackenHeader + "EBV\t0\tS\t58\t3\t61\t1\n", false},
        BrackenCase{"repeated taxid", brackenHeader + "EBV\t1\tS\t5\t0\t5\t0.5\nEBV2\t1\tS\t5\t0\t5\t0.5\n", false},
        BrackenCase{"negative estimate", brackenHeader + "EBV\t10376\tS\t58\t3\t-1\t1\n", false},
        BrackenCase{"fraction above one", brackenHeader + "EBV\t10376\tS\t58\t3\t61\t1.01\n", false},
        BrackenCase{"fraction minus zero", brackenHeader + "EBV\t10376\tS\t0\t0\t0\t-0.0\n", true},
        BrackenCase{"fraction exponent", brackenHeader + "EBV\t10376\tS\t58\t3\t61\t5e-1\n", true},
        BrackenCase{"fraction leading blank", brackenHeader + "EBV\t10376\tS\t58\t3\t61\t 0.5\n", false},
        BrackenCase{"fraction infinite", brackenHeader + "EBV\t10376\tS\t58\t3\t61\tinf\n", false},
        BrackenCase{"negative added alone", brackenHeader + "EBV\t10376\tS\t58\t-3\t55\t1\n", true},
        BrackenCase{"empty level", brackenHeader + "EBV\t10376\t\t58\t3\t61\t1\n", false},
        BrackenCase{"six fields", brackenHeader + "EBV\t10376\tS\t58\t3\t61\n", false},
        BrackenCase{"padded count", brackenHeader + "EBV\t10376\tS\t 58\t3\t61\t1\n", false}),
    test::NamedCase{});

TEST(KrakenBrackenResultFiles, ReadsRegularFilesAndRefusesSpecialOnes)
{
    test::TestRoot root;
    const QString folder = root.tempDir();
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        return root.writeFile(QStringLiteral("tmp/") + name, bytes);
    };
    EXPECT_EQ(validator::classifiedReadCountOfFile(write("s.report.txt", realReport)), 60);
    EXPECT_TRUE(validator::isValidBrackenFile(write("s.bracken.tsv", brackenHeader + "EBV\t10376\tS\t58\t3\t61\t1\n")));
    // A FASTQ far larger than the excerpt: only its head is read, cut mid-record.
    QByteArray big = fastqRecords(3, 100);
    while (big.size() < 3 * validator::fastqExcerptBytes)
        big += fastqRecords(1, 150);
    EXPECT_EQ(validator::observedReadLengthOfFile(write("s.fastq", big)), 150);

    const QString fifo = folder + "/report.fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(validator::classifiedReadCountOfFile(fifo), std::nullopt); // must not hang
    EXPECT_FALSE(validator::isValidBrackenFile(fifo));
    EXPECT_EQ(validator::observedReadLengthOfFile(fifo), std::nullopt);
    EXPECT_EQ(validator::classifiedReadCountOfFile(folder + "/missing.txt"), std::nullopt);
}

} // namespace
} // namespace veltor
