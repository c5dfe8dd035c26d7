// The EBV summary: its parsers of tool output, its JSON form, and the whole
// writer with real samtools, mosdepth and bcftools on a tiny BAM.

#include "Services/VariantCalling/EBV/EBVSummary.h"

#include "EBVTestData.h"
#include "Services/Core/Error.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "support/TestCaseNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace summary = EBVSummary;
namespace data = test::ebv;

struct CoverageCase {
    const char* name;
    QByteArray summaryText;
    std::optional<QByteArray> thresholds;
    std::optional<qint64> expectedLength;
    std::optional<summary::Coverage> expected;
};

void PrintTo(const CoverageCase& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray header = "chrom\tlength\tbases\tmean\tmin\tmax\n";
const QByteArray row = "chrEBV\t2000\t40000\t20.5\t3\t25\n";
const QByteArray thresholdsHeader = "#chrom\tstart\tend\tregion\t1X\n";

class CoverageParsing : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageParsing, FollowsTheRules)
{
    const CoverageCase& c = GetParam();
    const std::optional<QByteArrayView> thresholds =
        c.thresholds ? std::optional<QByteArrayView>(*c.thresholds) : std::nullopt;
    EXPECT_EQ(summary::parseCoverage(c.summaryText, thresholds, QStringLiteral("chrEBV"), c.expectedLength),
              c.expected);
}

const summary::Coverage depthOnly{std::nullopt, 20.5, 3, 25};
const summary::Coverage full{1990, 20.5, 3, 25};

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverageParsing,
    ::testing::Values(
        CoverageCase{"complete", header + row, thresholdsHeader + "chrEBV\t0\t2000\tunknown\t1990\n", 2000, full},
        CoverageCase{"withoutExpectedLengthTheRowCounts", header + row,
                     thresholdsHeader + "chrEBV\t0\t2000\tunknown\t1990\n", std::nullopt, full},
        CoverageCase{"lengthDiffersFromContig", header + row, std::nullopt, 1999, std::nullopt},
        CoverageCase{"firstContigRowDecides", header + "chrEBV\t2000\t1\tx\t3\t25\n" + row, std::nullopt, 2000,
                     std::nullopt},
        CoverageCase{"meanAboveMaximum", header + "chrEBV\t2000\t1\t30\t3\t25\n", std::nullopt, 2000, std::nullopt},
        CoverageCase{"negativeMinimum", header + "chrEBV\t2000\t1\t2\t-1\t25\n", std::nullopt, 2000, std::nullopt},
        CoverageCase{"notFiniteMean", header + "chrEBV\t2000\t1\tinf\t3\tinf\n", std::nullopt, 2000, std::nullopt},
        CoverageCase{"blankInANumber", header + "chrEBV\t 2000\t1\t20\t3\t25\n", std::nullopt, 2000, std::nullopt},
        CoverageCase{"onlyTheHeader", header, std::nullopt, 2000, std::nullopt},
        CoverageCase{"shortRowsAndOtherContigsPassedOver", header + "chrEBV\t2000\n" + "chr1\t10\t1\t1\t1\t1\n" + row,
                     std::nullopt, 2000, depthOnly},
        CoverageCase{"crLineEnds", "chrom\tlength\r\nchrEBV\t2000\t40000\t20.5\t3\t25\r\n", std::nullopt, 2000,
                     depthOnly},
        CoverageCase{"noThresholdsText", header + row, std::nullopt, 2000, depthOnly},
        CoverageCase{"thresholdsWithout1XColumn", header + row,
                     "#chrom\tstart\tend\tregion\t5X\nchrEBV\t0\t2000\tu\t9\n", 2000, depthOnly},
        CoverageCase{"thresholdsRowTwice", header + row,
                     thresholdsHeader + "chrEBV\t0\t2000\tu\t10\nchrEBV\t0\t2000\tu\t10\n", 2000, depthOnly},
        CoverageCase{"thresholdsAboveLength", header + row, thresholdsHeader + "chrEBV\t0\t2000\tu\t2001\n", 2000,
                     depthOnly},
        CoverageCase{"thresholdsRegionNotWhole", header + row, thresholdsHeader + "chrEBV\t1\t2000\tu\t10\n", 2000,
                     depthOnly},
        CoverageCase{"thresholdsRowTooShort", header + row, thresholdsHeader + "chrEBV\t0\t2000\n", 2000, depthOnly}),
    test::NamedCase{});

TEST(EBVSummaryParsing, IdxstatsRowNeedsValidCountsAndNoLaterRowIsTried)
{
    const QString contig = QStringLiteral("chrEBV");
    EXPECT_EQ(summary::parseIdxstatsRow("chr1\t1500\t30\t0\nchrEBV\t2000\t381\t2\n*\t0\t0\t5\n", contig),
              (summary::IdxstatsRow{contig, 2000, 381, 2}));
    EXPECT_EQ(summary::parseIdxstatsRow("chrEBV\t0\t381\t2\nchrEBV\t2000\t1\t1\n", contig), std::nullopt);
    EXPECT_EQ(summary::parseIdxstatsRow("chrEBV\t2000\t-1\t2\n", contig), std::nullopt);
    EXPECT_EQ(summary::parseIdxstatsRow("chrEBV\t2000\t+7\t0\n", contig), (summary::IdxstatsRow{contig, 2000, 7, 0}));
    EXPECT_EQ(summary::parseIdxstatsRow("chrEBV\t2000\t99999999999999999999\t0\n", contig), std::nullopt);
    EXPECT_EQ(summary::parseIdxstatsRow("chrebv\t2000\t1\t0\n", contig), std::nullopt);
    EXPECT_EQ(summary::parseFaiLength("chr1\t10\nchrEBV\t171823\t5\t60\t61\n", contig), 171823);
    EXPECT_EQ(summary::parseFaiLength("chrEBV\t\t5\n", contig), std::nullopt);
}

summary::Report sampleReport()
{
    summary::Report report;
    report.sourceVCFSHA256 = QString(64, u'a');
    report.createdAt = QDateTime(QDate(2026, 4, 18), QTime(10, 20, 30), Qt::UTC);
    report.sampleName = QStringLiteral("S1");
    report.contig = QStringLiteral("chrEBV");
    report.contigLength = 2000;
    report.variantRecords = 0;
    report.kraken2Status = QStringLiteral("übersprungen: Kraken2 ist nicht installiert");
    report.brackenStatus = QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt");
    report.interpretationDE = summary::interpretationText();
    return report;
}

TEST(EBVSummaryJSON, LeavesOutAbsentValuesEscapesSlashesAndRoundTrips)
{
    summary::Report report = sampleReport();
    const QByteArray bytes = report.encoded();
    EXPECT_TRUE(bytes.contains("Read-\\/Coverage-Evidenz")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"createdAt\": \"2026-04-18T10:20:30Z\""));
    EXPECT_TRUE(bytes.contains("\"diagnostics\": [\n"));
    for (const char* absent : {"mappedReads", "coveredBases", "maxDepth", "kraken2Report", "brackenReport"})
        EXPECT_FALSE(bytes.contains(absent)) << absent;
    EXPECT_TRUE(bytes.contains("\"variantRecords\": 0"));
    EXPECT_EQ(summary::interpretationText().toUtf8().size(), 404);
    const QJsonObject object = json::parseObject(bytes);
    EXPECT_EQ(object.keys().first(), QStringLiteral("artifactKind")); // sorted
    EXPECT_EQ(summary::Report::fromJson(object), report);

    report.mappedReads = 381;
    report.unmappedReads = 0;
    report.meanDepthWholeContig = report.meanDepthCoveredOrRegion = 20.5;
    report.maxDepth = 25;
    report.coveredBases = 1990;
    report.coveredFraction = 0.995;
    report.kraken2Report = QStringLiteral("kraken.report.txt");
    report.diagnostics = {QStringLiteral("a/b")};
    EXPECT_EQ(summary::Report::fromJson(json::parseObject(report.encoded())), report);

    QJsonObject missing = report.toJson();
    missing.remove(QStringLiteral("kraken2Status"));
    EXPECT_THROW(summary::Report::fromJson(missing), JsonDecodeError);
}

TEST(EBVSummaryGzip, ReadsGzipAndBGZFInProcessAndRefusesWhatItCannotTrust)
{
    test::TestRoot root;
    const QByteArray text = thresholdsHeader + "chrEBV\t0\t2000\tunknown\t1990\n";
    const QString plain = root.writeFile(QStringLiteral("t.bed"), text);
    ASSERT_NO_FATAL_FAILURE(
        data::runOrFail({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("gzip -c '%1' > '%1.gz' && bgzip -c '%1' > '%1.bgz.gz'").arg(plain)}));
    EXPECT_EQ(summary::readGzipText(plain + QStringLiteral(".gz"), CancellationToken()), text);
    EXPECT_EQ(summary::readGzipText(plain + QStringLiteral(".bgz.gz"), CancellationToken()), text);
    EXPECT_EQ(summary::readGzipText(plain + QStringLiteral(".gz"), CancellationToken(), 10), std::nullopt);
    EXPECT_EQ(summary::readGzipText(plain, CancellationToken()), std::nullopt); // not compressed
    QFile gz(plain + QStringLiteral(".gz"));
    ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
    const QByteArray truncated = gz.readAll().left(20);
    gz.close();
    EXPECT_EQ(summary::readGzipText(root.writeFile(QStringLiteral("cut.gz"), truncated), CancellationToken()),
              std::nullopt);
    const QString fifo = root.file(QStringLiteral("fifo.gz"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(summary::readGzipText(fifo, CancellationToken()), std::nullopt); // at once, never blocking
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(summary::readGzipText(plain + QStringLiteral(".gz"), cancelled), CancellationError);
}

class SummaryWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!data::haveTools())
            GTEST_SKIP() << "samtools/bcftools/tabix/mosdepth not installed";
        sample = data::makeSample(root, QStringLiteral("in"));
        vcf = root.file(QStringLiteral("work/sample_EBV.vcf.gz"));
        data::runOrFail({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                         QStringLiteral("set -o pipefail; bcftools mpileup -r chrEBV -f '%1' -Ou '%2' | bcftools call "
                                        "--ploidy 1 -mv -Oz -o '%3'")
                             .arg(sample.reference, sample.bam, vcf)});
    }

    summary::Request request() const
    {
        summary::Request r;
        r.vcf = vcf;
        r.alignment = sample.bam;
        r.contig = sample.ebvContig;
        r.reference = sample.reference;
        r.samtools = data::tool("samtools");
        r.bcftools = data::tool("bcftools");
        r.mosdepth = data::tool("mosdepth");
        r.sampleName = QStringLiteral("sample");
        r.summaryPath = root.file(QStringLiteral("work/sample_EBV_summary.json"));
        r.tempDirectory = root.file(QStringLiteral("tmp"));
        r.classified = {root.file(QStringLiteral("x/kraken.report.txt")), std::nullopt, QStringLiteral("ausgeführt"),
                        QStringLiteral("übersprungen: Bracken ist nicht installiert")};
        r.threads = [] { return 1; };
        return r;
    }

    std::optional<QString> write(const summary::Request& r, std::function<void(const PipelineCommand&)> before = {})
    {
        summary::Hooks hooks;
        hooks.runTool = [&, before](const PipelineCommand& command) {
            commands.append(command.displayName);
            if (before)
                before(command);
            return ProcessRunner::run(command.arguments, CancellationToken());
        };
        hooks.log = [&](const QString& line) { log.append(line); };
        hooks.logOutput = [](const QString&) {};
        hooks.gateIsOpen = [&] { return gateOpen; };
        return summary::write(r, hooks, CancellationToken());
    }

    bool workingFoldersLeft() const
    {
        return QDir(root.file(QStringLiteral("tmp/Veltor/workflow/sample/ebv-coverage")))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   .size()
            > 0;
    }

    test::TestRoot root;
    data::Sample sample;
    QString vcf;
    QStringList commands;
    QStringList log;
    bool gateOpen = true;
};

TEST_F(SummaryWriter, WritesAllEvidenceBoundToTheVCFDigest)
{
    const std::optional<QString> written = write(request());
    ASSERT_EQ(written, request().summaryPath) << log.join('\n').toStdString();
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const summary::Report report = summary::Report::fromJson(json::parseObject(file.readAll()));
    EXPECT_EQ(report.sourceVCFSHA256, FileDigest::sha256OfFileUncached(vcf)->sha256);
    EXPECT_EQ(report.contigLength, 2000);
    EXPECT_EQ(report.mappedReads, 381);
    EXPECT_EQ(report.unmappedReads, 0);
    EXPECT_EQ(report.variantRecords, 2); // the two planted SNPs
    ASSERT_TRUE(report.coveredBases && report.meanDepthWholeContig);
    EXPECT_EQ(*report.coveredBases, 2000);
    EXPECT_EQ(report.coveredFraction, 1.0);
    EXPECT_EQ(report.meanDepthWholeContig, report.meanDepthCoveredOrRegion);
    EXPECT_TRUE(report.diagnostics.isEmpty());
    EXPECT_EQ(report.kraken2Report, QStringLiteral("kraken.report.txt"));
    EXPECT_EQ(report.brackenReport, std::nullopt);
    EXPECT_EQ(report.brackenStatus, QStringLiteral("übersprungen: Bracken ist nicht installiert"));
    EXPECT_EQ(commands,
              (QStringList{QStringLiteral("samtools idxstats BAM"), QStringLiteral("mosdepth EBV coverage"),
                           QStringLiteral("bcftools count EBV variants")}));
    EXPECT_FALSE(workingFoldersLeft());
}

TEST_F(SummaryWriter, AVCFChangedWhileMosdepthRunsGetsNoSummary)
{
    const QString earlier = root.writeFile(QStringLiteral("work/sample_EBV_summary.json"), "earlier");
    const std::optional<QString> written = write(request(), [&](const PipelineCommand& command) {
        if (command.displayName == QStringLiteral("mosdepth EBV coverage")) {
            QFile::remove(vcf);
            root.writeFile(QStringLiteral("work/sample_EBV.vcf.gz"), "replaced");
        }
    });
    EXPECT_EQ(written, std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[Warnung] EBV Summary: Die VCF wurde während der Auswertung verändert.")));
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "earlier");
    EXPECT_FALSE(workingFoldersLeft());
}

TEST_F(SummaryWriter, MissingEvidenceBecomesDiagnosticsInOrder)
{
    summary::Request r = request();
    r.alignment = root.writeFile(QStringLiteral("work/broken.bam"), "no bam"); // idxstats and mosdepth fail
    r.bcftools = root.file(QStringLiteral("missing/bcftools"));
    r.classified = {};
    const std::optional<QString> written = write(r);
    ASSERT_TRUE(written) << log.join('\n').toStdString();
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const summary::Report report = summary::Report::fromJson(json::parseObject(bytes));
    EXPECT_EQ(report.contigLength, 2000); // from the ".fai"
    EXPECT_FALSE(report.mappedReads);
    EXPECT_FALSE(report.variantRecords);
    EXPECT_FALSE(report.maxDepth);
    EXPECT_EQ(
        report.diagnostics,
        (QStringList{QStringLiteral("EBV-Readzahlen sind nicht verfügbar: idxstats fehlgeschlagen oder ungültig."),
                     QStringLiteral("EBV-Variantenanzahl konnte nicht ermittelt werden."),
                     QStringLiteral("EBV-Abdeckung ist nicht verfügbar: mosdepth fehlgeschlagen oder ungültig.")}));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ mosdepth EBV Coverage fehlgeschlagen")));
    EXPECT_FALSE(bytes.contains("kraken2Report"));
}

TEST_F(SummaryWriter, AContigNobodyKnowsSkipsMosdepthSilently)
{
    summary::Request r = request();
    r.contig = QStringLiteral("NC_007605.1");
    const std::optional<QString> written = write(r);
    ASSERT_TRUE(written);
    EXPECT_FALSE(commands.contains(QStringLiteral("mosdepth EBV coverage")));
    EXPECT_FALSE(log.contains(QStringLiteral("⚠️ mosdepth EBV Coverage fehlgeschlagen")));
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const summary::Report report = summary::Report::fromJson(json::parseObject(file.readAll()));
    EXPECT_EQ(report.contigLength, 0);
    EXPECT_TRUE(report.diagnostics.contains(
        QStringLiteral("EBV-Abdeckung ist nicht verfügbar: mosdepth fehlgeschlagen oder ungültig.")));
}

TEST_F(SummaryWriter, AClosedGateWritesNothingAndSaysNothing)
{
    gateOpen = false;
    EXPECT_EQ(write(request()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(request().summaryPath));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("[Warnung]")); }));
    EXPECT_FALSE(workingFoldersLeft());
}

TEST_F(SummaryWriter, AnUnreadableVCFIsWarnedAboutBeforeAnyToolRuns)
{
    summary::Request r = request();
    r.vcf = root.file(QStringLiteral("work/missing.vcf.gz"));
    EXPECT_EQ(write(r), std::nullopt);
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(log,
              QStringList{QStringLiteral("[Warnung] EBV Summary: Die VCF-Prüfsumme konnte nicht gelesen werden.")});
}

} // namespace
} // namespace veltor
