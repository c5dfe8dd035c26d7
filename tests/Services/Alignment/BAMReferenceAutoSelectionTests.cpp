#include "Services/Alignment/BAMReferenceAutoSelection.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestCaseNames.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace selection = BAMReferenceAutoSelection;

TEST(BAMReferenceAutoSelection, CandidateNamesFollowBuildAndNamingStyle)
{
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hg38, true),
              QStringList({"hg38.fa", "hg38.fa.gz", "hs38.fa", "hs38.fa.gz", "hs38d1.fa", "hs38d1.fa.gz"}));
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hg38, false), QStringList({"GRCh38.fa", "GRCh38.fa.gz"}));
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hg19, true), QStringList({"hg19.fa", "hg19.fa.gz"}));
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hg19, false), QStringList({"GRCh37.fa", "GRCh37.fa.gz"}));
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hs37d5, false), QStringList({"hs37d5.fa", "hs37d5.fa.gz"}));
    // An hs37d5 file whose contigs carry the prefix is looked for as hg19.
    EXPECT_EQ(selection::candidateNames(VeltorBuild::hs37d5, true), QStringList({"hg19.fa", "hg19.fa.gz"}));
    EXPECT_TRUE(selection::candidateNames(VeltorBuild::unknown, true).isEmpty());
    EXPECT_TRUE(selection::candidateNames(VeltorBuild::unknown, false).isEmpty());
}

TEST(BAMReferenceAutoSelection, PrimaryContigs)
{
    for (const char* name : {"1", "22", "X", "Y", "chr1", "chr9", "chrX", "chrY", "chr22"})
        EXPECT_TRUE(selection::isPrimaryContig(QString::fromLatin1(name))) << name;
    for (const char* name : {"0", "23", "01", "chr0", "chr23", "chrM", "MT", "M", "Chr1", "chrchr1", "chrUn_x",
                             "chr1_KI270706v1_random", "x", "chrx", "", "chr", "hs37d5"})
        EXPECT_FALSE(selection::isPrimaryContig(QString::fromLatin1(name))) << name;
}

const ContigLengths chrContigs{{QStringLiteral("chr1"), 248956422},
                               {QStringLiteral("chrX"), 156040895},
                               {QStringLiteral("chrM"), 16569},
                               {QStringLiteral("chrUn_KI270302v1"), 2274}};
const QByteArray chrIndex = "chr1\t248956422\t112\t60\t61\nchrX\t156040895\t253105752\t60\t61\n";

struct FaiCase {
    const char* name;
    QByteArray fai;
    ContigLengths contigs;
    bool matches;
};
void PrintTo(const FaiCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaiMatch : public ::testing::TestWithParam<FaiCase> {};

TEST_P(FaiMatch, ComparesPrimaryContigLengthsExactly)
{
    EXPECT_EQ(selection::faiMatches(GetParam().fai, GetParam().contigs), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaiMatch,
    ::testing::Values(
        FaiCase{"same primary lengths, other contigs ignored", chrIndex + "chrEBV\t171823\t1\t60\t61\n", chrContigs,
                true},
        FaiCase{"one length off by one", "chr1\t248956421\t1\t60\t61\nchrX\t156040895\t1\t60\t61\n", chrContigs, false},
        FaiCase{"primary contig missing", "chr1\t248956422\t1\t60\t61\n", chrContigs, false},
        FaiCase{"plain names never match chr lines",
                chrIndex,
                {{QStringLiteral("1"), 248956422}, {QStringLiteral("X"), 156040895}},
                false},
        FaiCase{"crlf, form feed, unicode separators and tab runs",
                "chr1\t\t248956422\t1\r\n\fchrX\t156040895\xe2\x80\xa8"
                "chr2\t5\xc2\x85",
                chrContigs, true},
        FaiCase{"a later line with the same name wins", chrIndex + "chr1\t5\n", chrContigs, false},
        FaiCase{"non-numeric length line ignored", "chr1\tmany\nchrX\t156040895\n", chrContigs, false},
        FaiCase{"non-numeric line ignored, a later good one counts", "chr1\tmany\n" + chrIndex, chrContigs, true},
        FaiCase{"no primary contig in the alignment file",
                chrIndex,
                {{QStringLiteral("chrM"), 16569}, {QStringLiteral("hs37d5"), 35477943}},
                false},
        FaiCase{"empty index", "", chrContigs, false}, FaiCase{"invalid utf8", chrIndex + "\xff\n", chrContigs, false}),
    test::NamedCase{});

// A reference library folder with FASTA files indexed by the real samtools.
class ReferenceLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        samtools = QStandardPaths::findExecutable(QStringLiteral("samtools"));
        if (samtools.isEmpty())
            GTEST_SKIP() << "samtools is not installed";
        folder = root.file(QStringLiteral("references"));
        QDir().mkpath(folder);
    }

    // A FASTA of chr1 (`chr1Length` bases), chrX (30) and chrM (20), with or
    // without the prefix, indexed by samtools faidx when asked.
    QString addFASTA(const QString& name, int chr1Length, bool chr, bool indexed)
    {
        const QByteArray prefix = chr ? "chr" : "";
        const QByteArray fasta = ">" + prefix + "1\n" + QByteArray(chr1Length, 'A') + "\n>" + prefix + "X\n"
            + QByteArray(30, 'C') + "\n>" + prefix + (chr ? "M" : "MT") + "\n" + QByteArray(20, 'G') + "\n";
        const QString path = root.writeFile(QStringLiteral("references/") + name, fasta);
        if (indexed) {
            const auto result =
                ProcessRunner::run({samtools, QStringLiteral("faidx"), path}, CancellationToken::none());
            EXPECT_TRUE(result.isSuccess()) << result.stderrText.toStdString();
        }
        return path;
    }

    static ContigLengths contigs(bool chr, qint64 chr1Length = 50)
    {
        const QString prefix = chr ? QStringLiteral("chr") : QString();
        return {{prefix + QStringLiteral("1"), chr1Length},
                {prefix + QStringLiteral("X"), 30},
                {chr ? QStringLiteral("chrM") : QStringLiteral("MT"), 20}};
    }

    test::TestRoot root;
    QString samtools;
    QString folder;
};

TEST_F(ReferenceLibrary, PrefersTheFirstConfirmedCandidate)
{
    addFASTA(QStringLiteral("hs38d1.fa"), 50, true, true);
    const QString hg38 = addFASTA(QStringLiteral("hg38.fa"), 50, true, true);
    EXPECT_EQ(selection::select(VeltorBuild::hg38, true, contigs(true), folder), std::optional<QString>(hg38));
}

TEST_F(ReferenceLibrary, SkipsCandidatesWhoseIndexDisagreesOrIsMissing)
{
    addFASTA(QStringLiteral("hg38.fa"), 51, true, true);  // chr1 one base longer
    addFASTA(QStringLiteral("hs38.fa"), 50, true, false); // no index: confirms nothing
    const QString hs38d1 = addFASTA(QStringLiteral("hs38d1.fa"), 50, true, true);
    EXPECT_EQ(selection::select(VeltorBuild::hg38, true, contigs(true), folder), std::optional<QString>(hs38d1));
    QFile::remove(hs38d1 + QStringLiteral(".fai"));
    EXPECT_EQ(selection::select(VeltorBuild::hg38, true, contigs(true), folder), std::nullopt);
}

TEST_F(ReferenceLibrary, CompressedCandidateIsConfirmedThroughItsOwnIndex)
{
    const QString plain = addFASTA(QStringLiteral("plain.fa"), 50, true, true);
    const QString gz = folder + QStringLiteral("/hs38.fa.gz");
    ASSERT_TRUE(QFile::copy(plain, gz));
    ASSERT_TRUE(QFile::copy(plain + QStringLiteral(".fai"), gz + QStringLiteral(".fai")));
    EXPECT_EQ(selection::select(VeltorBuild::hg38, true, contigs(true), folder), std::optional<QString>(gz));
}

TEST_F(ReferenceLibrary, NamingStyleAndBuildChooseTheNames)
{
    const QString grch37 = addFASTA(QStringLiteral("GRCh37.fa"), 50, false, true);
    const QString hg19 = addFASTA(QStringLiteral("hg19.fa"), 50, true, true);
    EXPECT_EQ(selection::select(VeltorBuild::hg19, false, contigs(false), folder), std::optional<QString>(grch37));
    EXPECT_EQ(selection::select(VeltorBuild::hg19, true, contigs(true), folder), std::optional<QString>(hg19));
    EXPECT_EQ(selection::select(VeltorBuild::hs37d5, true, contigs(true), folder), std::optional<QString>(hg19));
    // Plain names never match an index of chr names, lengths equal or not.
    EXPECT_EQ(selection::select(VeltorBuild::hs37d5, false, contigs(false), folder), std::nullopt);
    EXPECT_EQ(selection::select(VeltorBuild::unknown, true, contigs(true), folder), std::nullopt);
}

TEST_F(ReferenceLibrary, OnlyMitochondrialAndDecoyContigsChooseNothing)
{
    addFASTA(QStringLiteral("hg38.fa"), 50, true, false);
    addFASTA(QStringLiteral("hs38.fa"), 50, true, true);
    const ContigLengths nonPrimary{{QStringLiteral("chrM"), 20}, {QStringLiteral("chrUn_x"), 9}};
    EXPECT_EQ(selection::select(VeltorBuild::hg38, true, nonPrimary, folder), std::nullopt);
}

// A folder, or a special file where the index should be, is never taken and
// never blocks the selection.
TEST_F(ReferenceLibrary, FoldersAndSpecialIndexFilesAreRefusedAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/hg38.fa")));
    root.writeFile(QStringLiteral("references/hg38.fa/placeholder"), "x");
    for (const test::SpecialFileCase& special : test::specialFileCases) {
        SCOPED_TRACE(special.what);
        const QString fasta = addFASTA(QStringLiteral("hs38.fa"), 50, true, false);
        const QString index = fasta + QStringLiteral(".fai");
        ASSERT_TRUE(test::plantSpecialFile(special.kind, index, selection::maxIndexBytes + 1));
        test::runWithWatchdog(special.what, {index}, [&] {
            EXPECT_EQ(selection::select(VeltorBuild::hg38, true, contigs(true), folder), std::nullopt);
        });
        test::removeSpecialFile(index);
    }
}

TEST_F(ReferenceLibrary, RecordSelectionUsesStatisticsAndTheAcceptanceTest)
{
    const QString hg38 = addFASTA(QStringLiteral("hg38.fa"), 51, true, true);
    const QString hs38 = addFASTA(QStringLiteral("hs38.fa"), 50, true, true);
    BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("s.bam"))), false);
    file.build = VeltorBuild::hg38;
    file.useChrPrefix = true;

    // Before the statistics are read: the first accepted candidate by name.
    EXPECT_EQ(selection::select(file, folder), std::optional<QString>(hg38));
    const auto notHg38 = [&](const QString& path) { return path != hg38; };
    EXPECT_EQ(selection::select(file, folder, notHg38), std::optional<QString>(hs38));

    // With statistics, the index decides; a length below 1 is left out and a
    // later duplicate wins.
    file.chromosomeStats = {{QStringLiteral("chr1"), 51, 10},
                            {QStringLiteral("chrX"), 30, 3},
                            {QStringLiteral("chr2"), 0, 0},
                            {QStringLiteral("chr1"), 50, 10}};
    EXPECT_EQ(selection::select(file, folder), std::optional<QString>(hs38));

    // An acceptance test that takes anything still never gets a folder.
    QFile::remove(hg38);
    QFile::remove(hs38);
    ASSERT_TRUE(QDir().mkpath(hg38));
    file.chromosomeStats.clear();
    EXPECT_EQ(selection::select(file, folder, [](const QString&) { return true; }), std::nullopt);
}

} // namespace
} // namespace veltor
