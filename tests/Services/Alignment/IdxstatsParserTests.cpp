#include "Services/Alignment/IdxstatsParser.h"

#include "Models/VeltorError.h"
#include "Services/Core/Localization.h"
#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace veltor {
namespace {

// The parser's sex text is localised; these tests read it in German.
class IdxstatsParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = Localization::interfaceLanguage();
        Localization::setInterfaceLanguage(Language::german);
    }
    void TearDown() override { Localization::setInterfaceLanguage(saved); }

    // The message parse() throws for `output`, or none when it does not throw.
    static std::optional<QString> failure(const QString& output)
    {
        try {
            (void)IdxstatsParser::parse(output);
        } catch (const VeltorError& error) {
            if (const auto* validation = std::get_if<VeltorError::ValidationFailed>(&error.value()))
                return validation->detail;
            return QStringLiteral("other VeltorError");
        }
        return std::nullopt;
    }

    Language saved = Language::german;
};

TEST_F(IdxstatsParse, OneContigAndTheUnmappedLine)
{
    const IdxstatsSummary summary = IdxstatsParser::parse(u"chr1\t248956422\t100\t5\n*\t0\t0\t7\n");
    EXPECT_EQ(summary.chromosomes, QList<BAMChromosomeStats>({{QStringLiteral("chr1"), 248956422, 100}}));
    EXPECT_EQ(summary.mappedReads, 100);
    EXPECT_EQ(summary.contentText, QStringLiteral("Autosomen"));
    EXPECT_EQ(summary.statsText, QStringLiteral("2 Chromosomen, 100 Reads"));
    EXPECT_EQ(summary.readsText, QStringLiteral("0.0 M Reads"));
    EXPECT_EQ(summary.sexText, l10n("pipeline.bam.genderUnknown")); // no X line
}

TEST_F(IdxstatsParse, GroupsTotalsAndSexText)
{
    const IdxstatsSummary summary = IdxstatsParser::parse(u"1\t1000\t1000000\t0\n"
                                                          "2\t1000\t1000000\t0\n"
                                                          "X\t1000\t500000\t0\n"
                                                          "Y\t1000\t200000\t0\n"
                                                          "MT\t16569\t50000\t0\n"
                                                          "GL000192.1\t547496\t7\t0\n"
                                                          "empty\t0\t3\t0\r\n" // length 0: counted, not listed
                                                          "*\t0\t0\t12\n");
    EXPECT_EQ(summary.mappedReads, 2750010);
    EXPECT_EQ(summary.readsText, QStringLiteral("2.8 M Reads"));
    EXPECT_EQ(summary.contentText, QStringLiteral("Autosomen, X-Chr, Y-Chr, mtDNA"));
    EXPECT_EQ(summary.statsText, QStringLiteral("8 Chromosomen, 2750010 Reads"));
    EXPECT_EQ(summary.sexText, l10n("pipeline.bam.genderMale"));
    EXPECT_EQ(summary.chromosomes.size(), 6);
    EXPECT_EQ(summary.chromosomes.last(), (BAMChromosomeStats{QStringLiteral("GL000192.1"), 547496, 7}));
}

TEST_F(IdxstatsParse, FemaleTextDependsOnYReads)
{
    EXPECT_EQ(IdxstatsParser::parse(u"chr1\t100\t100\t0\nchrX\t100\t100\t0\nchrY\t100\t0\t0").sexText,
              l10n("pipeline.bam.genderFemaleNoY"));
    EXPECT_EQ(IdxstatsParser::parse(u"chr1\t100\t100\t0\nchrX\t100\t100\t0\nchrY\t1000\t5\t0").sexText,
              l10n("pipeline.bam.genderFemale"));
    EXPECT_NE(l10n("pipeline.bam.genderFemale"), l10n("pipeline.bam.genderFemaleNoY"));
}

struct GroupCase {
    const char* name;
    const char* contig;
    const char* content;
};
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdxstatsGroups : public IdxstatsParse, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(IdxstatsGroups, ContigNamesFallIntoTheirGroupInAnyCase)
{
    const QString output = QString::fromUtf8(GetParam().contig) + QStringLiteral("\t1000\t10\t0\n");
    EXPECT_EQ(IdxstatsParser::parse(output).contentText, QString::fromUtf8(GetParam().content));
}

INSTANTIATE_TEST_SUITE_P(Cases, IdxstatsGroups,
                         ::testing::Values(GroupCase{"X", "X", "X-Chr"}, GroupCase{"chrX", "chrX", "X-Chr"},
                                           GroupCase{"lower x", "chrx", "X-Chr"}, GroupCase{"Y", "Y", "Y-Chr"},
                                           GroupCase{"CHRY", "CHRY", "Y-Chr"}, GroupCase{"MT", "MT", "mtDNA"},
                                           GroupCase{"chrM", "chrM", "mtDNA"}, GroupCase{"chrMT", "chrMT", "mtDNA"},
                                           GroupCase{"M", "M", ""}, GroupCase{"chrUn", "chrUn", ""},
                                           GroupCase{"chr23", "chr23", ""}, GroupCase{"zero", "0", ""},
                                           GroupCase{"chr22", "chr22", "Autosomen"},
                                           GroupCase{"Chr7", "Chr7", "Autosomen"}, GroupCase{"plus sign", "+1", ""}),
                         test::NamedCase{});

TEST_F(IdxstatsParse, OnlyMitochondrialReadsSkipTheSexCall)
{
    for (const char* name : {"chrM", "MT"}) {
        const IdxstatsSummary summary =
            IdxstatsParser::parse(QString::fromUtf8(name) + QStringLiteral("\t16569\t900\t0\nchr1\t1000\t0\t0\n"));
        EXPECT_EQ(summary.sexText, QStringLiteral("n/a (nur mtDNA)")) << name;
        EXPECT_EQ(summary.contentText, QStringLiteral("mtDNA")) << name;
    }
}

struct BadCase {
    const char* name;
    const char* output;
    std::optional<int> line; // none: the empty-output message
};
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdxstatsRejects : public IdxstatsParse, public ::testing::WithParamInterface<BadCase> {};

TEST_P(IdxstatsRejects, WithTheNumberOfTheFirstBadLine)
{
    const BadCase& c = GetParam();
    const QString expected = c.line ? QStringLiteral("Ungültige Ausgabe von samtools idxstats (Zeile %1).").arg(*c.line)
                                    : QStringLiteral("Leere Ausgabe von samtools idxstats.");
    EXPECT_EQ(failure(QString::fromUtf8(c.output)), std::optional<QString>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdxstatsRejects,
    ::testing::Values(BadCase{"empty", "", std::nullopt}, BadCase{"line feeds only", "\n\n\n", std::nullopt},
                      BadCase{"blanks are a line", "   \n", 1},
                      BadCase{"three fields, counted among non-empty lines", "chr1\t10\t1\t0\n\n\nchr2\t10\t1\n", 2},
                      BadCase{"five fields", "chr1\t10\t1\t0\t0\n", 1},
                      BadCase{"negative count", "chr1\t10\t-1\t0\n", 1},
                      BadCase{"negative unmapped", "chr1\t10\t1\t-1\n", 1},
                      BadCase{"not a number", "chr1\t10\tmany\t0\n", 1},
                      BadCase{"trailing blank", "chr1\t10\t1\t0 \n", 1},
                      BadCase{"repeated name", "chr1\t10\t1\t0\nchr2\t10\t1\t0\nchr1\t10\t1\t0\n", 3},
                      BadCase{"empty name", "\t10\t1\t0\n", 1},
                      BadCase{"count beyond 64 bits", "chr1\t10\t9223372036854775808\t0\n", 1},
                      BadCase{"total beyond 64 bits", "chr1\t10\t9223372036854775807\t0\nchr2\t10\t1\t0\n", 2}),
    test::NamedCase{});

TEST_F(IdxstatsParse, TrailingCarriageReturnIsALineBreak)
{
    EXPECT_EQ(IdxstatsParser::parse(u"chr1\t10\t4\t0\r\n*\t0\t0\t1\r").mappedReads, 4);
    // Names are compared exactly: a case variant is another contig.
    EXPECT_EQ(IdxstatsParser::parse(u"chr1\t10\t4\t0\nCHR1\t10\t4\t0").chromosomes.size(), 2);
}

} // namespace
} // namespace veltor
