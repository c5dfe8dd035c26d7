#include "Services/Alignment/AlignmentFileChoice.h"

#include "support/TestCaseNames.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

namespace Choice = AlignmentFileChoice;

struct ExtensionCase {
    const char* name;
    const char* fileName;
    QStringList allowed;
    bool accepted;
};

void PrintTo(const ExtensionCase& value, std::ostream* out)
{
    *out << value.name;
}

class AlignmentFileExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(AlignmentFileExtension, JudgesTheLowerCasedName)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(Choice::hasAllowedExtension(QString::fromUtf8(c.fileName), c.allowed), c.accepted);
}

const QStringList vcf{QStringLiteral("vcf"), QStringLiteral("vcf.gz"), QStringLiteral("bcf"), QStringLiteral("bcf.gz")};

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignmentFileExtension,
    ::testing::Values(ExtensionCase{"upper case BAM", "Sample.BAM", Choice::alignmentExtensions(), true},
                      ExtensionCase{"CRAM", "x.cram", Choice::alignmentExtensions(), true},
                      ExtensionCase{"SAM", "x.sam", Choice::alignmentExtensions(), true},
                      ExtensionCase{"text after bam", "sample.bam.txt", Choice::alignmentExtensions(), false},
                      ExtensionCase{"bare name bam", "bam", Choice::alignmentExtensions(), false},
                      ExtensionCase{"name ending in bam without point", "xbam", Choice::alignmentExtensions(), false},
                      ExtensionCase{"compressed VCF", "x.vcf.gz", vcf, true},
                      ExtensionCase{"gz alone", "x.gz", vcf, false},
                      ExtensionCase{"BAI is no BAM", "x.bam.bai", Choice::alignmentExtensions(), false}),
    test::NamedCase{});

TEST(AlignmentFileChoice, InvalidFormatMessageListsTheExtensions)
{
    EXPECT_EQ(Choice::invalidFormatMessage(Choice::alignmentTypeName(), Choice::alignmentExtensions()),
              QStringLiteral("Ungültiges Dateiformat für BAM / CRAM / SAM. Erwartet: .bam, .cram, .sam."));
}

TEST(AlignmentFileChoice, OnlyACramExtensionMakesACram)
{
    EXPECT_TRUE(Choice::isCRAMPath(QStringLiteral("/d/x.CRAM")));
    EXPECT_FALSE(Choice::isCRAMPath(QStringLiteral("/d/x.bam")));
    EXPECT_FALSE(Choice::isCRAMPath(QStringLiteral("/d/x.sam")));
    EXPECT_FALSE(Choice::isCRAMPath(QStringLiteral("/d/x.cram.bam")));
}

// Everything that is not a regular file must be caught before samtools opens
// it: a FIFO would block the reader until a writer appears.
TEST(AlignmentFileChoice, FileKindRefusesEverythingButRegularFiles)
{
    test::TestRoot root;
    const QString regular = root.writeFile(QStringLiteral("d/a.bam"), "BAM");
    const QString folder = root.file(QStringLiteral("d/folder.bam"));
    QDir().mkpath(folder);
    const QString fifo = root.file(QStringLiteral("d/fifo.bam"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString goodLink = root.file(QStringLiteral("d/link.bam"));
    ASSERT_TRUE(QFile::link(regular, goodLink));
    const QString dangling = root.file(QStringLiteral("d/dangling.bam"));
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("d/none.bam")), dangling));
    const QString linkToFifo = root.file(QStringLiteral("d/linkfifo.bam"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));

    EXPECT_EQ(Choice::fileKindProblem(regular), std::nullopt);
    EXPECT_EQ(Choice::fileKindProblem(goodLink), std::nullopt);
    EXPECT_EQ(Choice::fileKindProblem(folder), Choice::FileKindProblem::folder);
    EXPECT_EQ(Choice::fileKindProblem(fifo), Choice::FileKindProblem::specialFile);
    EXPECT_EQ(Choice::fileKindProblem(linkToFifo), Choice::FileKindProblem::specialFile);
    EXPECT_EQ(Choice::fileKindProblem(QStringLiteral("/dev/null")), Choice::FileKindProblem::specialFile);
    EXPECT_EQ(Choice::fileKindProblem(dangling), Choice::FileKindProblem::danglingLink);
    EXPECT_EQ(Choice::fileKindProblem(root.file(QStringLiteral("d/none.bam"))), Choice::FileKindProblem::missing);
    EXPECT_EQ(Choice::fileKindProblem(QString()), Choice::FileKindProblem::missing);
    EXPECT_TRUE(Choice::fileKindMessage(Choice::FileKindProblem::specialFile, fifo).contains(fifo));
}

TEST(AlignmentFileChoice, MarkdupReportCandidates)
{
    EXPECT_EQ(Choice::markdupReportCandidates(QStringLiteral("/o/S1.bam")),
              QStringList{QStringLiteral("/o/S1_markdup.txt")});
    EXPECT_EQ(Choice::markdupReportCandidates(QStringLiteral("/o/S1.markdup.bam")),
              (QStringList{QStringLiteral("/o/S1.markdup_markdup.txt"), QStringLiteral("/o/S1_markdup.txt")}));
    EXPECT_EQ(Choice::markdupReportCandidates(QStringLiteral("/o/S1.MarkDup.BAM")),
              (QStringList{QStringLiteral("/o/S1.MarkDup_markdup.txt"), QStringLiteral("/o/S1_markdup.txt")}));
    // A point in a folder name is no extension of the file.
    EXPECT_EQ(Choice::markdupReportCandidates(QStringLiteral("/o.d/S1")),
              QStringList{QStringLiteral("/o.d/S1_markdup.txt")});
}

TEST(AlignmentFileChoice, CountsSequenceAndReadGroupLinesOnly)
{
    const QString header = QStringLiteral("@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:10\n@SQ\tSN:chr2\tLN:10\n\n"
                                          "@RG\tID:a\n@SQX\tSN:x\n@SQ SN:space\n@PG\tID:p\n");
    const Choice::HeaderLineCounts counts = Choice::countHeaderLines(header);
    EXPECT_EQ(counts.sequences, 2);
    EXPECT_EQ(counts.readGroups, 1);
}

TEST(AlignmentFileChoice, AssemblyLabelPrefersTheReferenceLabel)
{
    EXPECT_EQ(Choice::assemblyLabel(QStringLiteral("hs38d1"), VeltorBuild::hg38), QStringLiteral("hs38d1"));
    EXPECT_EQ(Choice::assemblyLabel(QString(), VeltorBuild::hg38), QStringLiteral("hg38 / GRCh38"));
    EXPECT_EQ(Choice::assemblyLabel(QString(), VeltorBuild::hg19), QStringLiteral("hg19 / GRCh37"));
    EXPECT_EQ(Choice::assemblyLabel(QString(), VeltorBuild::unknown), QStringLiteral("Unbekannt"));
}

} // namespace
} // namespace veltor
