// Contig naming styles and rename maps; the maps are also run through real
// bcftools so their format is the one "--rename-chrs" reads.

#include "Services/VariantCalling/PostProcessing/ContigNaming.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace ContigNaming;

TEST(ContigNamingTest, StyleRuleLooksOnlyAtACaseSensitiveChrPrefix)
{
    struct Case {
        const char* name;
        bool chr;
    };
    const Case cases[] = {
        {"chr1", true},   {"chrX", true},
        {"chrM", true},   {"chrUn_KI270302v1", true},
        {"chr", true},    {"1", false},
        {"MT", false},    {"Chr1", false},
        {"CHR1", false},  {"cHr1", false},
        {"ch", false},    {"", false},
        {" chr1", false}, {"NC_000001.11", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usesChrPrefix(QString::fromLatin1(c.name)), c.chr) << c.name;
}

TEST(ContigNamingTest, IndexStatisticsFirstListedContigDecides)
{
    struct Case {
        const char* output;
        std::optional<bool> style;
    };
    const Case cases[] = {
        {"chr1\t248956422\t12\n2\t242193529\t3\n", true},
        {"1\t.\t12\nchr2\t.\t3\n", false},
        {"Chr1\t.\t12\n", false},
        {"chrUn_KI270302v1\t.\t1\n1\t.\t4\n", true},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
        {"\t\t\n", std::nullopt}, // the first line has no field
        {"\tchr1\t5\n", true},    // empty leading field dropped
        {"\n\nchr7\t.\t1", true}, // empty lines dropped, no final line feed
        {"ch\tr1\n", false},      // a field boundary is not part of a name
        {"chr", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleFromIndexStats(QByteArrayView(c.output)), c.style) << c.output;
}

TEST(ContigNamingTest, HeaderFirstContigLineDecides)
{
    struct Case {
        const char* header;
        std::optional<bool> style;
    };
    const Case cases[] = {
        {"##fileformat=VCFv4.2\n##contig=<ID=chr1,length=10>\n##contig=<ID=2>\n#CHROM\tPOS\n", true},
        {"##fileformat=VCFv4.2\n##contig=<ID=1,length=10>\n##contig=<ID=chr2>\n#CHROM\tPOS\n", false},
        {"##fileformat=VCFv4.2\n##contig=<length=10,ID=chrX>\n#CHROM\n", true},
        {"##fileformat=VCFv4.2\n##contig=<ID=MT>\r\n#CHROM\n", false},
        {"##fileformat=VCFv4.2\n##INFO=<ID=chrX,Number=1>\n#CHROM\n", std::nullopt}, // not a contig line
        {"##fileformat=VCFv4.2\n#CHROM\tPOS\n##contig=<ID=chr1>\n", std::nullopt},   // after the header
        {"##contig=<ID=,length=3>\n##contig=<ID=chr2>\n", true},                     // empty ID skipped
        {"##contig=<ID=chr1\n", std::nullopt},                                       // unterminated
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleFromVCFHeader(QByteArrayView(c.header)), c.style) << c.header;
}

TEST(ContigNamingTest, MapsHaveTheFixedTwentyFiveLinesWithoutFinalLineFeed)
{
    const QByteArray chr2num = renderMap(chr2numLines());
    const QByteArray num2chr = renderMap(num2chrLines());
    QByteArray expectedChr2num;
    QByteArray expectedNum2chr;
    for (int n = 1; n <= 22; ++n) {
        expectedChr2num += "chr" + QByteArray::number(n) + "\t" + QByteArray::number(n) + "\n";
        expectedNum2chr += QByteArray::number(n) + "\tchr" + QByteArray::number(n) + "\n";
    }
    expectedChr2num += "chrX\tX\nchrY\tY\nchrM\tMT";
    expectedNum2chr += "X\tchrX\nY\tchrY\nMT\tchrM";
    EXPECT_EQ(chr2num, expectedChr2num);
    EXPECT_EQ(num2chr, expectedNum2chr);
    EXPECT_EQ(chr2num.count('\n'), 24);
    EXPECT_EQ(QByteArray(chr2numFileName), "_veltor_chr2num.txt");
    EXPECT_EQ(QByteArray(num2chrFileName), "_veltor_num2chr.txt");
}

TEST(ContigNamingTest, RefSeqAccessionsOfBothBuilds)
{
    struct Case {
        const char* name;
        int index;
        std::optional<Assembly> assembly;
    };
    const Case known[] = {
        {"NC_000001.11", 0, Assembly::grch38},  {"NC_000001.10", 0, Assembly::grch37},
        {"NC_000014.9", 13, Assembly::grch38},  {"NC_000014.8", 13, Assembly::grch37},
        {"NC_000007.14", 6, Assembly::grch38},  {"NC_000007.13", 6, Assembly::grch37},
        {"NC_000023.11", 22, Assembly::grch38}, {"NC_000023.10", 22, Assembly::grch37},
        {"NC_000024.10", 23, Assembly::grch38}, {"NC_000024.9", 23, Assembly::grch37},
        {"NC_012920.1", 24, std::nullopt},
    };
    for (const Case& c : known) {
        const std::optional<RefSeqContig> parsed = parseRefSeqAccession(QString::fromLatin1(c.name));
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->index, c.index) << c.name;
        EXPECT_EQ(parsed->assembly, c.assembly) << c.name;
    }
    const char* unknown[] = {"NC_000001.12", "NC_000001.9", "NC_000001.011", "NC_000025.1",   "NC_000000.1",
                             "NC_012920.2",  "NT_187361.1", "NC_000001",     "NC_000001.",    "1",
                             "chr1",         "NC_00001.11", "NC_0000a1.11",  "NC_000001.11x", ""};
    for (const char* name : unknown)
        EXPECT_FALSE(parseRefSeqAccession(QString::fromLatin1(name))) << name;

    // Every accession of a build parses back to its own index and build.
    for (const Assembly assembly : {Assembly::grch37, Assembly::grch38}) {
        for (int index = 0; index < 24; ++index) {
            const std::optional<RefSeqContig> parsed = parseRefSeqAccession(refSeqAccession(index, assembly));
            ASSERT_TRUE(parsed) << index;
            EXPECT_EQ(parsed->index, index);
            EXPECT_EQ(parsed->assembly, assembly);
        }
    }
}

TEST(ContigNamingTest, RefSeqMapsNameEachPrimaryContigOnce)
{
    const QList<RenameLine> toChr = refSeqToStyleLines(Assembly::grch38, true);
    ASSERT_EQ(toChr.size(), 25);
    EXPECT_EQ(toChr.first(), (RenameLine{QStringLiteral("NC_000001.11"), QStringLiteral("chr1")}));
    EXPECT_EQ(toChr[22], (RenameLine{QStringLiteral("NC_000023.11"), QStringLiteral("chrX")}));
    EXPECT_EQ(toChr.last(), (RenameLine{QStringLiteral("NC_012920.1"), QStringLiteral("chrM")}));
    const QList<RenameLine> toNum = refSeqToStyleLines(Assembly::grch37, false);
    EXPECT_EQ(toNum.first(), (RenameLine{QStringLiteral("NC_000001.10"), QStringLiteral("1")}));
    EXPECT_EQ(toNum[23], (RenameLine{QStringLiteral("NC_000024.9"), QStringLiteral("Y")}));
    EXPECT_EQ(toNum.last(), (RenameLine{QStringLiteral("NC_012920.1"), QStringLiteral("MT")}));
    const QList<RenameLine> back = styleToRefSeqLines(Assembly::grch38, false);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(back[i],
                  (RenameLine{refSeqToStyleLines(Assembly::grch38, false)[i].to,
                              refSeqToStyleLines(Assembly::grch38, false)[i].from}));
    QSet<QString> seen;
    for (const RenameLine& line : toChr)
        seen.insert(line.from);
    EXPECT_EQ(seen.size(), 25);
}

TEST(ContigNamingTest, AssemblyMismatchIsToldFromAccessionVersions)
{
    const QStringList grch38 = {QStringLiteral("NC_000001.11"), QStringLiteral("NC_000002.12"),
                                QStringLiteral("NC_012920.1"), QStringLiteral("NT_187361.1")};
    const QStringList grch37 = {QStringLiteral("NC_000001.10"), QStringLiteral("NC_000023.10")};
    const QStringList mitoOnly = {QStringLiteral("NC_012920.1")};
    const QStringList chrStyle = {QStringLiteral("chr1"), QStringLiteral("chr2")};
    struct Case {
        QStringList contigs;
        Assembly expected;
        AssemblyMatch match;
    };
    const Case cases[] = {
        {grch38, Assembly::grch38, AssemblyMatch::match},
        {grch38, Assembly::grch37, AssemblyMatch::mismatch},
        {grch37, Assembly::grch37, AssemblyMatch::match},
        {grch37, Assembly::grch38, AssemblyMatch::mismatch},
        {grch38 + grch37, Assembly::grch38, AssemblyMatch::mixed},
        {mitoOnly, Assembly::grch38, AssemblyMatch::undetermined},
        {chrStyle, Assembly::grch37, AssemblyMatch::undetermined},
        {{}, Assembly::grch38, AssemblyMatch::undetermined},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkAssembly(assemblyEvidence(c.contigs), c.expected), c.match)
            << c.contigs.join(u',').toStdString();
    EXPECT_EQ(assemblyEvidence(grch38), (AssemblyEvidence{0, 2, 1, 1}));
}

// Real bcftools: a RefSeq-named GRCh38 file renamed with the map into both
// styles and back; contigs the map does not list keep their names.
TEST(ContigNamingTest, BcftoolsRenamesWithTheRenderedMaps)
{
    const QString bcftools = QStandardPaths::findExecutable(QStringLiteral("bcftools"));
    if (bcftools.isEmpty())
        GTEST_SKIP() << "bcftools is not installed";
    test::TestRoot root;
    const QString dir = root.file(QStringLiteral("maps"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data), data.size());
    };
    const QString vcf = dir + QStringLiteral("/dbsnp.vcf");
    write(vcf,
          "##fileformat=VCFv4.2\n##contig=<ID=NC_000001.11>\n##contig=<ID=NC_000023.11>\n"
          "##contig=<ID=NC_012920.1>\n##contig=<ID=NT_187361.1>\n"
          "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
          "NC_000001.11\t100\trs1\tA\tG\t.\t.\t.\nNC_000023.11\t5\trs2\tC\tT\t.\t.\t.\n"
          "NC_012920.1\t73\trs3\tA\tG\t.\t.\t.\nNT_187361.1\t9\trs4\tG\tA\t.\t.\t.\n");
    const auto contigs = [&](const QString& path) {
        const ProcessRunner::Result result = ProcessRunner::run(
            {bcftools, QStringLiteral("query"), QStringLiteral("-f"), QStringLiteral("%CHROM\\n"), path},
            CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        return result.stdoutText.split(u'\n', Qt::SkipEmptyParts);
    };
    const auto rename = [&](const QString& input, const QList<RenameLine>& lines, const QString& output) {
        const QString map = output + QStringLiteral(".map");
        write(map, renderMap(lines));
        const ProcessRunner::Result result =
            ProcessRunner::run({bcftools, QStringLiteral("annotate"), QStringLiteral("--rename-chrs"), map,
                                QStringLiteral("-Ov"), QStringLiteral("-o"), output, input},
                               CancellationToken::none());
        ASSERT_TRUE(result.isSuccess()) << result.combined().toStdString();
    };
    rename(vcf, refSeqToStyleLines(Assembly::grch38, true), dir + QStringLiteral("/chr.vcf"));
    EXPECT_EQ(contigs(dir + QStringLiteral("/chr.vcf")), (QStringList{"chr1", "chrX", "chrM", "NT_187361.1"}));
    rename(vcf, refSeqToStyleLines(Assembly::grch38, false), dir + QStringLiteral("/num.vcf"));
    EXPECT_EQ(contigs(dir + QStringLiteral("/num.vcf")), (QStringList{"1", "X", "MT", "NT_187361.1"}));
    rename(dir + QStringLiteral("/num.vcf"), num2chrLines(), dir + QStringLiteral("/num2chr.vcf"));
    EXPECT_EQ(contigs(dir + QStringLiteral("/num2chr.vcf")), (QStringList{"chr1", "chrX", "chrM", "NT_187361.1"}));
    rename(dir + QStringLiteral("/chr.vcf"), chr2numLines(), dir + QStringLiteral("/chr2num.vcf"));
    EXPECT_EQ(contigs(dir + QStringLiteral("/chr2num.vcf")), (QStringList{"1", "X", "MT", "NT_187361.1"}));
    // The GRCh37 map leaves GRCh38 accessions untouched: nothing would match.
    rename(vcf, refSeqToStyleLines(Assembly::grch37, true), dir + QStringLiteral("/wrong.vcf"));
    EXPECT_EQ(contigs(dir + QStringLiteral("/wrong.vcf")),
              (QStringList{"NC_000001.11", "NC_000023.11", "chrM", "NT_187361.1"}));
}

} // namespace
} // namespace veltor
