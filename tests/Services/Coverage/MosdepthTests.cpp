#include "Services/Coverage/Mosdepth.h"

#include "Services/Analysis/SampleQC/MosdepthSummary.h"
#include "Services/Core/Localization.h"
#include "support/TestCaseNames.h"
#include "support/TestRoot.h"
#include "Services/Coverage/CoverageTestData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

const QByteArray header = "chrom\tlength\tbases\tmean\tmin\tmax\n";
// What mosdepth 0.3.3 wrote for the generated test BAM.
const QByteArray realSummary = header
    + "chr1\t3000\t15000\t5.00\t0\t12\n"
      "chrM\t1600\t15000\t9.38\t0\t19\n"
      "total\t4600\t30000\t6.52\t0\t19\n";

struct ParseCase {
    const char* name;
    QByteArray text;
    bool parses;
};
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SummaryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SummaryParse, AcceptsOnlyWellFormedTables)
{
    EXPECT_EQ(MosdepthSummary::parse(GetParam().text).has_value(), GetParam().parses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryParse,
    ::testing::Values(ParseCase{"real output", realSummary, true},
                      ParseCase{"no final line break", realSummary.chopped(1), true},
                      ParseCase{"header only", header, true},
                      ParseCase{"extra columns are ignored", header + "chr1\t10\t20\t2.00\t1\t3\textra\n", true},
                      ParseCase{"empty input", "", false},
                      ParseCase{"wrong header", "chrom\tlength\tbases\tmean\tmin\n", false},
                      ParseCase{"header with carriage return", "chrom\tlength\tbases\tmean\tmin\tmax\r\n", false},
                      ParseCase{"row with carriage return", header + "chr1\t10\t20\t2.00\t1\t3\r\n", false},
                      ParseCase{"five fields", header + "chr1\t10\t20\t2.00\t1\n", false},
                      ParseCase{"empty line between rows", header + "chr1\t10\t20\t2.00\t1\t3\n\n", false},
                      ParseCase{"negative length", header + "chr1\t-10\t20\t2.00\t1\t3\n", false},
                      ParseCase{"signed bases", header + "chr1\t10\t+20\t2.00\t1\t3\n", false},
                      ParseCase{"blank in a number", header + "chr1\t10 \t20\t2.00\t1\t3\n", false},
                      ParseCase{"length beyond 64 bits", header + "chr1\t99999999999999999999\t20\t2.00\t1\t3\n", false},
                      ParseCase{"fractional minimum", header + "chr1\t10\t20\t2.00\t1.5\t3\n", false},
                      ParseCase{"nan mean", header + "chr1\t10\t20\tnan\t1\t3\n", false},
                      ParseCase{"infinite mean", header + "chr1\t10\t20\tinf\t1\t3\n", false},
                      ParseCase{"overflowing mean", header + "chr1\t10\t20\t1e999\t1\t3\n", false},
                      ParseCase{"negative mean", header + "chr1\t10\t20\t-2.00\t1\t3\n", false},
                      ParseCase{"empty mean", header + "chr1\t10\t20\t\t1\t3\n", false},
                      ParseCase{"maximum below minimum", header + "chr1\t10\t20\t2.00\t4\t3\n", false},
                      ParseCase{"empty name", header + "\t10\t20\t2.00\t1\t3\n", false},
                      ParseCase{"invalid UTF-8 name", header + "chr\xff\t10\t20\t2.00\t1\t3\n", false},
                      ParseCase{"two total rows", realSummary + "total\t4600\t30000\t6.52\t0\t19\n", false}),
    test::NamedCase{});

TEST(MosdepthSummaryParse, SortsRowsIntoContigsRegionsAndTotals)
{
    const auto summary = MosdepthSummary::parse(header
                                                + "chr1\t3000\t15000\t5.00\t0\t12\n"
                                                  "chr1_region\t1000\t4885\t4.88\t0\t12\n"
                                                  "total\t3000\t15000\t5.00\t0\t12\n"
                                                  "total_region\t1000\t4885\t4.88\t0\t12\n");
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->contigs.size(), 1);
    EXPECT_EQ(summary->contigs[0], (MosdepthSummary::Row{QStringLiteral("chr1"), 3000, 15000, 5.0, 0, 12}));
    ASSERT_EQ(summary->regions.size(), 1);
    EXPECT_EQ(summary->regions[0].name, QStringLiteral("chr1_region"));
    ASSERT_TRUE(summary->total && summary->totalRegion);
    EXPECT_EQ(summary->totalRegion->bases, 4885);
}

TEST(MosdepthSummaryParse, JsonUsesTheRecordKeysAndRoundTrips)
{
    const MosdepthSummary summary = *MosdepthSummary::parse(realSummary);
    const QJsonObject object = summary.toJson();
    EXPECT_EQ(object.value(QStringLiteral("perChromosome")).toArray().size(), 2);
    EXPECT_FALSE(object.contains(QStringLiteral("totalRegion")));
    const QJsonObject total = object.value(QStringLiteral("total")).toObject();
    EXPECT_EQ(total.value(QStringLiteral("chrom")).toString(), QStringLiteral("total"));
    EXPECT_EQ(total.value(QStringLiteral("totalBases")).toInteger(), 30000);
    EXPECT_EQ(total.value(QStringLiteral("maxCoverage")).toInteger(), 19);
    EXPECT_DOUBLE_EQ(total.value(QStringLiteral("meanCoverage")).toDouble(), 6.52);
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
    EXPECT_EQ(MosdepthSummary::fromJson(reread), summary);
}

struct ConsistencyCase {
    const char* name;
    QByteArray text;
    bool useMedian;
    bool consistent;
};
void PrintTo(const ConsistencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SummaryConsistency : public ::testing::TestWithParam<ConsistencyCase> {};

TEST_P(SummaryConsistency, ChecksMeansAndSums)
{
    const auto summary = MosdepthSummary::parse(GetParam().text);
    ASSERT_TRUE(summary);
    EXPECT_EQ(Mosdepth::isConsistent(*summary, GetParam().useMedian), GetParam().consistent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryConsistency,
    ::testing::Values(
        ConsistencyCase{"real output", realSummary, false, true},
        ConsistencyCase{"no total row", header + "chr1\t3000\t15000\t5.00\t0\t12\n", false, false},
        ConsistencyCase{"no contig row", header + "total\t3000\t15000\t5.00\t0\t12\n", false, false},
        ConsistencyCase{"zero length total", header + "chr1\t0\t0\t0.00\t0\t0\ntotal\t0\t0\t0.00\t0\t0\n", false, false},
        ConsistencyCase{"mean off by more than rounding",
                        header + "chr1\t3000\t15000\t5.02\t0\t12\ntotal\t3000\t15000\t5.00\t0\t12\n", false, false},
        ConsistencyCase{"mean above maximum", header + "chr1\t10\t100\t10.00\t0\t3\ntotal\t10\t100\t10.00\t0\t3\n",
                        false, false},
        ConsistencyCase{"contig lengths do not add up",
                        header + "chr1\t3000\t15000\t5.00\t0\t12\ntotal\t3001\t15000\t5.00\t0\t12\n", false, false},
        ConsistencyCase{"contig bases do not add up",
                        header + "chr1\t3000\t15000\t5.00\t0\t12\ntotal\t3000\t15003\t5.00\t0\t12\n", false, false},
        ConsistencyCase{"medians are not checked against bases",
                        header + "chr1\t3000\t15000\t4.00\t0\t12\ntotal\t3000\t15000\t4.00\t0\t12\n", true, true}),
    test::NamedCase{});

TEST(MosdepthCommand, BuildsTheArgumentsAndCapsThreads)
{
    Mosdepth::Request request{QStringLiteral("/usr/bin/mosdepth"), QStringLiteral("/d/s.cram"), QStringLiteral("/w/coverage")};
    EXPECT_EQ(Mosdepth::command(request, 4),
              (QStringList{QStringLiteral("/usr/bin/mosdepth"), QStringLiteral("--threads"), QStringLiteral("4"),
                           QStringLiteral("--no-per-base"), QStringLiteral("/w/coverage"), QStringLiteral("/d/s.cram")}));
    request.useMedian = true;
    request.bedFile = QStringLiteral("/d/r.bed");
    request.referenceFile = QStringLiteral("/d/ref.fa");
    EXPECT_EQ(Mosdepth::command(request, 1).mid(3),
              (QStringList{QStringLiteral("--no-per-base"), QStringLiteral("--use-median"), QStringLiteral("--by"),
                           QStringLiteral("/d/r.bed"), QStringLiteral("--fasta"), QStringLiteral("/d/ref.fa"),
                           QStringLiteral("/w/coverage"), QStringLiteral("/d/s.cram")}));
    EXPECT_EQ(Mosdepth::threadCount(0, 6), 6);
    EXPECT_EQ(Mosdepth::threadCount(-3, 6), 6);
    EXPECT_EQ(Mosdepth::threadCount(9, 6), 6);
    EXPECT_EQ(Mosdepth::threadCount(2, 6), 2);
    EXPECT_EQ(Mosdepth::threadCount(2, 0), 1);
}

TEST(MosdepthDistribution, RefusesSpecialBlankAndInvalidFilesAtOnce)
{
    test::TestRoot root;
    EXPECT_TRUE(Mosdepth::distributionIsUsable(root.writeFile(QStringLiteral("ok.txt"), "chr1\t3\t0.10\n"),
                                               CancellationToken::none()));
    EXPECT_FALSE(Mosdepth::distributionIsUsable(root.writeFile(QStringLiteral("blank.txt"), " \n\t\n"),
                                                CancellationToken::none()));
    EXPECT_FALSE(Mosdepth::distributionIsUsable(root.writeFile(QStringLiteral("bad.txt"), "chr1\t3\t0.1\xc3"),
                                                CancellationToken::none()));
    EXPECT_TRUE(Mosdepth::distributionIsUsable(root.writeFile(QStringLiteral("utf8.txt"), "chr\xc3\xa9\t1\t1.00\n"),
                                               CancellationToken::none()));
    for (const QByteArray& invalid : {QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"), QByteArray("\xf4\x90\x80\x80")})
        EXPECT_FALSE(Mosdepth::distributionIsUsable(root.writeFile(QStringLiteral("invalid.txt"), "chr1 " + invalid),
                                                    CancellationToken::none()));
    EXPECT_FALSE(Mosdepth::distributionIsUsable(root.file(QStringLiteral("missing.txt")), CancellationToken::none()));
    const QString fifo = root.file(QStringLiteral("fifo.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(Mosdepth::distributionIsUsable(fifo, CancellationToken::none())); // no writer: must not hang
    EXPECT_FALSE(Mosdepth::distributionIsUsable(root.path(), CancellationToken::none()));
}

class MosdepthRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::coverageToolsPresent())
            GTEST_SKIP() << "mosdepth, minimap2 or samtools missing";
        bam = test::makeAlignedBAM(root.file(QStringLiteral("data")));
        ASSERT_TRUE(bam);
        QDir().mkpath(root.file(QStringLiteral("work")));
    }
    Mosdepth::Request request(const QString& mosdepth) const
    {
        return {mosdepth, *bam, root.file(QStringLiteral("work/coverage")), 1};
    }

    test::TestRoot root;
    std::optional<QString> bam;
};

TEST_F(MosdepthRun, MeasuresTheGeneratedBAM)
{
    QStringList lines;
    bool sawProcess = false;
    const MosdepthSummary summary = Mosdepth::execute(
        request(*test::coverageTool(QStringLiteral("mosdepth"))), CancellationToken::none(),
        [&](const std::shared_ptr<ChildProcess>& process) { sawProcess = process != nullptr; },
        [&](const QString& line) { lines << line; });
    EXPECT_TRUE(sawProcess);
    ASSERT_TRUE(summary.total);
    EXPECT_EQ(summary.total->length, 4600);
    EXPECT_EQ(summary.total->bases, 30000); // every read aligned over its full length
    EXPECT_NEAR(summary.total->mean, 30000.0 / 4600.0, 0.006);
    ASSERT_EQ(summary.contigs.size(), 2);
    EXPECT_EQ(summary.contigs[0].name, QStringLiteral("chr1"));
    EXPECT_EQ(summary.contigs[1].name, QStringLiteral("chrM"));
    EXPECT_EQ(*MosdepthSummary::parseFile(root.file(QStringLiteral("work/coverage.mosdepth.summary.txt"))), summary);
}

TEST_F(MosdepthRun, AFailingToolAndBadOutputsAreTheirOwnErrors)
{
    const QString failing = root.writeFile(QStringLiteral("bin/failing"),
                                           "#!/bin/sh\necho 'could not open input' >&2\nexit 3\n", true);
    try {
        Mosdepth::execute(request(failing), CancellationToken::none());
        FAIL() << "no error";
    } catch (const Mosdepth::RunError& error) {
        EXPECT_EQ(error.kind(), Mosdepth::RunError::Kind::failed);
        EXPECT_EQ(error.exitCode(), 3);
        EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("could not open input")));
    }
    // Exit 0 but a summary that contradicts itself, or no distribution file.
    const QString liar = root.writeFile(
        QStringLiteral("bin/liar"),
        "#!/bin/sh\nprefix=\"$4\"\n"
        "printf 'chrom\\tlength\\tbases\\tmean\\tmin\\tmax\\nchr1\\t10\\t20\\t9.00\\t0\\t9\\ntotal\\t10\\t20\\t9.00\\t0\\t9\\n'"
        " > \"$prefix.mosdepth.summary.txt\"\nprintf 'chr1\\t1\\t1.00\\n' > \"$prefix.mosdepth.global.dist.txt\"\n",
        true);
    const QString noDistribution = root.writeFile(
        QStringLiteral("bin/nodist"),
        "#!/bin/sh\nprefix=\"$4\"\n"
        "printf 'chrom\\tlength\\tbases\\tmean\\tmin\\tmax\\nchr1\\t10\\t20\\t2.00\\t0\\t9\\ntotal\\t10\\t20\\t2.00\\t0\\t9\\n'"
        " > \"$prefix.mosdepth.summary.txt\"\n",
        true);
    for (const QString& tool : {liar, noDistribution}) {
        QDir(root.file(QStringLiteral("work"))).removeRecursively();
        QDir().mkpath(root.file(QStringLiteral("work")));
        try {
            Mosdepth::execute(request(tool), CancellationToken::none());
            ADD_FAILURE() << "no error for " << tool.toStdString();
        } catch (const Mosdepth::RunError& error) {
            EXPECT_EQ(error.kind(), Mosdepth::RunError::Kind::invalidOutput) << tool.toStdString();
        }
    }
}

TEST_F(MosdepthRun, ACancelledTokenStartsNothing)
{
    CancellationToken token;
    token.cancel();
    bool started = false;
    EXPECT_THROW(Mosdepth::execute(request(*test::coverageTool(QStringLiteral("mosdepth"))), token,
                                   [&](const std::shared_ptr<ChildProcess>&) { started = true; }),
                 CancellationError);
    EXPECT_FALSE(started);
}

} // namespace
} // namespace veltor
