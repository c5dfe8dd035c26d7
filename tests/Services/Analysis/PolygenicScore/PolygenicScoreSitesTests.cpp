#include "Services/Analysis/PolygenicScore/PolygenicScoreSites.h"

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Sex = PolygenicScoreSites::InferredSex;

struct SexCase {
    const char* name;
    QStringList lines;
    Sex expected;
};
void PrintTo(const SexCase& c, std::ostream* os)
{
    *os << c.name;
}

class InferSex : public ::testing::TestWithParam<SexCase> {};

TEST_P(InferSex, FromReadDensities)
{
    EXPECT_EQ(PolygenicScoreSites::inferSexFromIdxstats(GetParam().lines), GetParam().expected);
}

// Autosomes of density 1 (100 reads per 100 bases), so x and y are the X and Y
// densities themselves.
const QStringList autosomes{"chr1\t100\t100\t0", "chr2\t100\t100\t0", "chr3\t100\t100\t0"};

INSTANTIATE_TEST_SUITE_P(
    Cases, InferSex,
    ::testing::Values(
        SexCase{"male", autosomes + QStringList{"chrX\t100\t50\t0", "chrY\t100\t20\t0"}, Sex::male},
        SexCase{"female without y", autosomes + QStringList{"chrX\t100\t100\t0"}, Sex::female},
        SexCase{"female with a little y", autosomes + QStringList{"chrX\t100\t90\t0", "chrY\t100\t9\t0"}, Sex::female},
        SexCase{"x at exactly three quarters counts as female", autosomes + QStringList{"chrX\t100\t75\t0"},
                Sex::female},
        SexCase{"y at exactly a tenth is neither", autosomes + QStringList{"chrX\t100\t50\t0", "chrY\t100\t10\t0"},
                Sex::unknown},
        SexCase{"low x without y is neither", autosomes + QStringList{"chrX\t100\t50\t0"}, Sex::unknown},
        SexCase{"plain and mixed-case names",
                {"1\t100\t100\t0", " Chr2\t100\t100\t0", "CHRX\t100\t50\t0", "y\t100\t30\t0"},
                Sex::male},
        SexCase{"median is the upper middle", {"1\t100\t0\t0", "2\t100\t100\t0", "X\t100\t80\t0"}, Sex::female},
        SexCase{"no x line", autosomes, Sex::unknown},
        SexCase{"no autosome", {"chrX\t100\t50\t0", "chrY\t100\t20\t0"}, Sex::unknown},
        SexCase{"chr23 and 0 are no autosomes",
                {"chr23\t100\t100\t0", "0\t100\t100\t0", "chrX\t100\t100\t0"},
                Sex::unknown},
        SexCase{"autosomes without reads", {"chr1\t100\t0\t0", "chrX\t100\t0\t0"}, Sex::unknown},
        SexCase{"contigs of length 0 are skipped", autosomes + QStringList{"chrX\t0\t500\t0", "*\t0\t0\t9"},
                Sex::unknown},
        SexCase{"an unreadable line", autosomes + QStringList{"chrX\t100\t100"}, Sex::unknown},
        SexCase{"a negative count", autosomes + QStringList{"chrX\t100\t-1\t0"}, Sex::unknown}),
    test::NamedCase{});

} // namespace
} // namespace veltor
