#include "Services/Alignment/MarkdupReportParser.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestCaseNames.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace veltor {
namespace {

namespace parser = MarkdupReportParser;

// What samtools 1.16 writes with -s -f for a small paired sample.
const QByteArray realReport = "COMMAND: samtools markdup -d 100 -s -f stats.txt s.bam out.bam\n"
                              "READ: 10\nWRITTEN: 10\nEXCLUDED: 0\nEXAMINED: 10\nPAIRED: 10\nSINGLE: 0\n"
                              "DUPLICATE PAIR: 4\nDUPLICATE SINGLE: 0\nDUPLICATE PAIR OPTICAL: 2\n"
                              "DUPLICATE SINGLE OPTICAL: 0\nDUPLICATE NON PRIMARY: 0\n"
                              "DUPLICATE NON PRIMARY OPTICAL: 0\nDUPLICATE PRIMARY TOTAL: 4\nDUPLICATE TOTAL: 4\n"
                              "ESTIMATED_LIBRARY_SIZE: 6\n";

MarkdupReport report(qint64 reads, qint64 examined, qint64 total, qint64 optical,
                     std::optional<qint64> library = std::nullopt)
{
    return MarkdupReport{reads, examined, total, optical, library};
}

struct ParseCase {
    const char* name;
    QByteArray text;
    std::optional<MarkdupReport> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkdupReportParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkdupReportParse, ReadsCountsOrRejects)
{
    EXPECT_EQ(parser::parse(GetParam().text), GetParam().expected);
}

const QByteArray base = "READ: 2000\nEXAMINED: 1800\n";
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdupReportParse,
    ::testing::Values(
        ParseCase{"real samtools report", realReport, report(10, 10, 4, 2, 6)},
        ParseCase{"no duplicate lines", base, report(2000, 1800, 0, 0)},
        ParseCase{"total wins over the disagreeing sum",
                  base + "DUPLICATE TOTAL: 7\nDUPLICATE PAIR: 100\nDUPLICATE SINGLE: 5\n", report(2000, 1800, 7, 0)},
        ParseCase{"without total the three kinds are summed",
                  base + "DUPLICATE PAIR: 100\nDUPLICATE SINGLE: 5\nDUPLICATE NON PRIMARY: 2\n",
                  report(2000, 1800, 107, 0)},
        ParseCase{"optical kinds are all added",
                  base
                      + "DUPLICATE PAIR OPTICAL: 1\nDUPLICATE SINGLE OPTICAL: 2\nDUPLICATE NON PRIMARY OPTICAL: 4\n"
                        "DUPLICATE OPTICAL: 8\n",
                  report(2000, 1800, 0, 15)},
        ParseCase{"blanks and tabs around key and value", " READ \t:   15\t\nEXAMINED:\t12 \n", report(15, 12, 0, 0)},
        ParseCase{"plus sign", "READ: +15\nEXAMINED: 12\n", report(15, 12, 0, 0)},
        ParseCase{"later line replaces earlier", base + "READ: 3000\n", report(3000, 1800, 0, 0)},
        ParseCase{"later non-number keeps earlier", base + "READ: many\n", report(2000, 1800, 0, 0)},
        ParseCase{"last line without line feed", "READ: 5\nEXAMINED: 4", report(5, 4, 0, 0)},
        ParseCase{"library size zero is kept", base + "ESTIMATED_LIBRARY_SIZE: 0\n", report(2000, 1800, 0, 0, 0)},
        ParseCase{"lower-case key is another key", "read: 5\nEXAMINED: 4\n", std::nullopt},
        ParseCase{"thousands separator", "READ: 2,000\nEXAMINED: 1800\n", std::nullopt},
        ParseCase{"carriage return line ends", "READ: 2000\r\nEXAMINED: 1800\r\n", std::nullopt},
        ParseCase{"value with fraction", "READ: 20.0\nEXAMINED: 18\n", std::nullopt},
        ParseCase{"value with unit", "READ: 20 reads\nEXAMINED: 18\n", std::nullopt},
        ParseCase{"empty value", "READ:\nEXAMINED: 18\n", std::nullopt},
        ParseCase{"sign only", "READ: -\nEXAMINED: 18\n", std::nullopt},
        ParseCase{"value out of range", "READ: 9223372036854775808\nEXAMINED: 18\n", std::nullopt},
        ParseCase{"largest value", "READ: 9223372036854775807\nEXAMINED: 18\n", report(int64Max, 18, 0, 0)},
        ParseCase{"missing READ", "EXAMINED: 18\nDUPLICATE TOTAL: 3\n", std::nullopt},
        ParseCase{"missing EXAMINED", "READ: 18\nDUPLICATE TOTAL: 3\n", std::nullopt},
        ParseCase{"no colon", "READ 18\nEXAMINED 18\n", std::nullopt}, ParseCase{"empty", "", std::nullopt},
        ParseCase{"negative count", base + "DUPLICATE PAIR: -3\n", std::nullopt},
        ParseCase{"negative examined", "READ: 5\nEXAMINED: -1\n", std::nullopt},
        ParseCase{"duplicate sum overflows", base + "DUPLICATE PAIR: 9223372036854775807\nDUPLICATE SINGLE: 1\n",
                  std::nullopt},
        ParseCase{"optical sum overflows", base + "DUPLICATE OPTICAL: 9223372036854775807\nDUPLICATE PAIR OPTICAL: 1\n",
                  std::nullopt},
        ParseCase{"invalid UTF-8", base + "NOTE: \xff\n", std::nullopt},
        ParseCase{"overlong UTF-8", base + "NOTE: \xc0\xaf\n", std::nullopt},
        ParseCase{"UTF-8 surrogate", base + "NOTE: \xed\xa0\x80\n", std::nullopt},
        ParseCase{"truncated UTF-8 sequence", base + "NOTE: \xe2\x82", std::nullopt},
        ParseCase{"valid multi-byte text elsewhere", base + "NOTE: Größe ≈ 😀\n", report(2000, 1800, 0, 0)},
        ParseCase{"NUL byte in another line", base + QByteArray("X\0Y: 1\n", 7), report(2000, 1800, 0, 0)}),
    test::NamedCase{});

TEST(MarkdupReportParser, MissingAndSpecialFilesGiveNoReportAtOnce)
{
    test::TestRoot root;
    EXPECT_FALSE(parser::parseFile(root.file(QStringLiteral("absent.txt"))));
    EXPECT_EQ(parser::parseFile(root.writeFile(QStringLiteral("real.txt"), realReport)), report(10, 10, 4, 2, 6));
    for (const test::SpecialFileCase& c : test::specialFileCases) {
        const QString path = root.file(QStringLiteral("special.txt"));
        ASSERT_TRUE(test::plantSpecialFile(c.kind, path, parser::maxReportBytes + 1)) << c.what;
        test::runWithWatchdog(c.what, {path}, [&] { EXPECT_FALSE(parser::parseFile(path)) << c.what; });
        test::removeSpecialFile(path);
    }
}

std::optional<QString> tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// Three read pairs at one position (two of them on the same tile within the
// optical distance), two unique pairs: samtools marks two pairs (four reads)
// as duplicates, one pair of them optical.
TEST(MarkdupReportParser, ReadsTheReportOfRealSamtoolsMarkdup)
{
    const auto samtools = tool("samtools");
    if (!samtools)
        GTEST_SKIP() << "samtools is not installed";
    test::TestRoot root;
    QByteArray reference;
    quint32 state = 7;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245u + 12345u;
        reference += "ACGT"[(state >> 16) % 4];
    }
    QByteArray sam = "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:chr1\tLN:2000\n";
    const auto pair = [&](const QByteArray& name, int first, int second) {
        const QByteArray length = QByteArray::number(second + 50 - first);
        const QByteArray quality(50, 'I');
        sam += name + "\t99\tchr1\t" + QByteArray::number(first) + "\t60\t50M\t=\t" + QByteArray::number(second) + "\t"
            + length + "\t" + reference.mid(first - 1, 50) + "\t" + quality + "\n";
        sam += name + "\t147\tchr1\t" + QByteArray::number(second) + "\t60\t50M\t=\t" + QByteArray::number(first)
            + "\t-" + length + "\t" + reference.mid(second - 1, 50) + "\t" + quality + "\n";
    };
    pair("M1:1:FC:1:1101:1000:2000", 100, 300);
    pair("M1:1:FC:1:1101:1010:2000", 100, 300);
    pair("M1:1:FC:1:2202:9000:9000", 100, 300);
    pair("M1:1:FC:1:1101:5000:5000", 500, 700);
    pair("M1:1:FC:1:1101:6000:6000", 900, 1100);
    const QString input = root.writeFile(QStringLiteral("in.sam"), sam);
    const QString byName = root.file(QStringLiteral("name.bam"));
    const QString fixed = root.file(QStringLiteral("fixed.bam"));
    const QString sorted = root.file(QStringLiteral("sorted.bam"));
    const QString stats = root.file(QStringLiteral("sample.markdup.txt"));
    const QList<QStringList> commands{
        {*samtools, QStringLiteral("sort"), QStringLiteral("-n"), QStringLiteral("-o"), byName, input},
        {*samtools, QStringLiteral("fixmate"), QStringLiteral("-m"), byName, fixed},
        {*samtools, QStringLiteral("sort"), QStringLiteral("-o"), sorted, fixed},
        {*samtools, QStringLiteral("markdup"), QStringLiteral("-d"), QStringLiteral("100"), QStringLiteral("-s"),
         QStringLiteral("-f"), stats, sorted, root.file(QStringLiteral("marked.bam"))},
    };
    for (const QStringList& command : commands)
        ASSERT_TRUE(ProcessRunner::run(command, CancellationToken::none()).isSuccess())
            << command.join(u' ').toStdString();

    const auto parsed = parser::parseFile(stats);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->reads, 10);
    EXPECT_EQ(parsed->examined, 10);
    EXPECT_EQ(parsed->totalDuplicates, 4);
    EXPECT_EQ(parsed->opticalDuplicates, 2);
    EXPECT_EQ(parsed->estimatedLibrarySize, 6);
    EXPECT_EQ(parsed->summaryValue(), QStringLiteral("40.0% Duplikate (50.0% davon optisch)"));
    EXPECT_EQ(parsed->logSummary(), QStringLiteral("📊 Markdup: 40.0% Duplikate (50.0% davon optisch · Library ≈ 6)"));
}

} // namespace
} // namespace veltor
