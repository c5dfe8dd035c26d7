#include "Services/Alignment/SAMHeaderParser.h"

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

#include <optional>

namespace veltor {
namespace {

// Chromosome lengths of the assemblies the build detection knows.
const QByteArray grch38Chr1 = "@SQ\tSN:chr1\tLN:248956422\n";
const QByteArray grch37Chr1 = "@SQ\tSN:1\tLN:249250621\n";

struct HeaderCase {
    const char* name;
    QByteArray header;
    VeltorBuild build;
    const char* label;
};
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SAMHeaderBuild : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SAMHeaderBuild, DetectsBuildAndLabel)
{
    const SAMHeaderSummary summary = SAMHeaderParser::parse(QByteArrayView(GetParam().header));
    EXPECT_EQ(summary.build, GetParam().build);
    EXPECT_EQ(summary.referenceLabel, QString::fromUtf8(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SAMHeaderBuild,
    ::testing::Values(
        HeaderCase{"grch38 no alt with unplaced and random contigs",
                   grch38Chr1 + "@SQ\tSN:chrUn_KI270302v1\tLN:2274\n@SQ\tSN:chr1_KI270706v1_random\tLN:175055\n",
                   VeltorBuild::hg38, "hs38 (GRCh38 no-alt)"},
        HeaderCase{"grch38 with an alt contig", grch38Chr1 + "@SQ\tSN:chr1_KI270762v1_alt\tLN:354444\n",
                   VeltorBuild::hg38, "GRCh38 / hg38"},
        HeaderCase{"grch38 alt contig at the very end of the text", grch38Chr1 + "@SQ\tSN:chr1_KI270762v1_alt",
                   VeltorBuild::hg38, "GRCh38 / hg38"},
        HeaderCase{"alt inside a name is no alternate locus", grch38Chr1 + "@SQ\tSN:chr1_alternative\tLN:5\n",
                   VeltorBuild::hg38, "hs38 (GRCh38 no-alt)"},
        HeaderCase{"grch38 with decoys wins over alt",
                   grch38Chr1 + "@SQ\tSN:chr1_KI270762v1_alt\tLN:354444\n@SQ\tSN:hs38d1_1\tLN:1000\n",
                   VeltorBuild::hg38, "hs38d1 (GRCh38 + Decoys)"},
        HeaderCase{"grch38 by the length of chrY alone", "@SQ\tSN:chrY\tLN:57227415\n", VeltorBuild::hg38,
                   "hs38 (GRCh38 no-alt)"},
        HeaderCase{"grch37 with hs37d5 decoy", grch37Chr1 + "@SQ\tSN:hs37d5\tLN:35477943\n", VeltorBuild::hs37d5,
                   "hs37d5"},
        HeaderCase{"grch37 with the ebv contig", grch37Chr1 + "@SQ\tSN:NC_007605\tLN:171823\n", VeltorBuild::hs37d5,
                   "hs37d5"},
        HeaderCase{"grch37 plain", grch37Chr1, VeltorBuild::hg19, "GRCh37 / hg19"},
        HeaderCase{"lengths of both assemblies count as grch38", grch37Chr1 + "@SQ\tSN:chrX\tLN:156040895\n",
                   VeltorBuild::hg38, "hs38 (GRCh38 no-alt)"},
        HeaderCase{"ncbi36", "@SQ\tSN:chr1\tLN:247249719\n", VeltorBuild::unknown, "hg18 / GRCh36 (veraltet)"},
        HeaderCase{"unknown assembly with chr1", "@SQ\tSN:chr1\tLN:123456\n@SQ\tSN:chr2\tLN:5\n", VeltorBuild::unknown,
                   "Unbekannt (chr1: 123456 bp)"},
        HeaderCase{"unknown assembly with 1", "@SQ\tSN:1\tLN:123456\n", VeltorBuild::unknown,
                   "Unbekannt (chr1: 123456 bp)"},
        HeaderCase{"chr style looks only under chr1", "@SQ\tSN:1\tLN:123456\n@SQ\tSN:chr2\tLN:5\n",
                   VeltorBuild::unknown, "Unbekannt"},
        HeaderCase{"unknown assembly without chromosome 1", "@SQ\tSN:contigA\tLN:99\n", VeltorBuild::unknown,
                   "Unbekannt"},
        HeaderCase{"marker in a comment line counts", "@SQ\tSN:contigA\tLN:99\n@CO\tcopied LN:248956422 here\n",
                   VeltorBuild::hg38, "hs38 (GRCh38 no-alt)"},
        HeaderCase{"only hd and pg lines", "@HD\tVN:1.6\tSO:coordinate\n@PG\tID:bwa\tPN:bwa\n", VeltorBuild::unknown,
                   "Nicht ausgerichtet"}),
    test::NamedCase{});

TEST(SAMHeaderParser, UnalignedHeaderHasNoContigsAndNoPrefix)
{
    const SAMHeaderSummary summary =
        SAMHeaderParser::parse(QStringLiteral("@HD\tVN:1.6\n@PG\tID:x\tCL:LN:248956422\n@SQ\tLN:5\n@SQ\tSN:\tLN:7"));
    EXPECT_FALSE(summary.isAligned);
    EXPECT_EQ(summary.sequenceCount(), 0);
    EXPECT_FALSE(summary.useChrPrefix);
    EXPECT_EQ(summary.mtName, std::nullopt);
    EXPECT_EQ(summary.build, VeltorBuild::unknown); // markers are not consulted without contigs
}

TEST(SAMHeaderParser, ContigTableTakesLastValuesAndCountsNamesOnce)
{
    const SAMHeaderSummary summary =
        SAMHeaderParser::parse(QByteArrayView("@SQ\tSN:chr1\tLN:100\tM5:abc\tUR:file:/x\n"
                                              "@SQ\tSN:chr1\tLN:200\n"        // a repeated name keeps the later length
                                              "@SQ\tSN:a\tSN:b\tLN:1\tLN:2\n" // within a line the last SN:/LN: wins
                                              "@SQ\tSN:empty\tLN:\n"          // nothing after the colon
                                              "@SQ\tSN:letters\tLN:12ab\n"    // not a number
                                              "@SQ\tSN:negative\tLN:-5\n"     // no length is negative
                                              "@SQ\tSN:huge\tLN:99999999999999999999\n" // beyond 64 bits
                                              "@sq\tSN:lower\tLN:9\n"                   // the tag is case-sensitive
                                              " @SQ\tSN:indented\tLN:9\n"));
    const ContigLengths expected{{QStringLiteral("chr1"), 200},   {QStringLiteral("b"), 2},
                                 {QStringLiteral("empty"), 0},    {QStringLiteral("letters"), 0},
                                 {QStringLiteral("negative"), 0}, {QStringLiteral("huge"), 0}};
    EXPECT_EQ(summary.contigLengths, expected);
    EXPECT_EQ(summary.sequenceCount(), 6);
    EXPECT_TRUE(summary.isAligned);
}

struct StyleCase {
    const char* name;
    QStringList contigs;
    bool chrPrefix;
    std::optional<QString> mtName;
};
void PrintTo(const StyleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SAMHeaderStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(SAMHeaderStyle, NamingStyleAndMitochondrialContig)
{
    QByteArray header = "@HD\tVN:1.6\n";
    for (const QString& contig : GetParam().contigs)
        header += "@SQ\tSN:" + contig.toUtf8() + "\tLN:1000\n";
    const SAMHeaderSummary summary = SAMHeaderParser::parse(QByteArrayView(header));
    EXPECT_EQ(summary.useChrPrefix, GetParam().chrPrefix);
    EXPECT_EQ(summary.mtName, GetParam().mtName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SAMHeaderStyle,
    ::testing::Values(
        StyleCase{"chrM and chrMT both present", {"chr1", "chrM", "chrMT"}, true, QStringLiteral("chrMT")},
        StyleCase{"only M", {"1", "M"}, false, QStringLiteral("M")},
        StyleCase{"MT before M", {"1", "M", "MT"}, false, QStringLiteral("MT")},
        StyleCase{"lower case chrm is no match", {"chr1", "chrm"}, true, std::nullopt},
        StyleCase{"capital Chr is no prefix", {"Chr1", "Chr2"}, false, std::nullopt},
        StyleCase{"capitals throughout are no prefix", {"CHR1", "CHRM"}, false, std::nullopt},
        StyleCase{"one chr contig among plain ones", {"1", "2", "chrUn_x"}, true, std::nullopt},
        StyleCase{"utf8 names", {"chré", "MT"}, true, QStringLiteral("MT")}),
    test::NamedCase{});

} // namespace
} // namespace veltor
