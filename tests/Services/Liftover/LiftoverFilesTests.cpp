#include "Services/Liftover/LiftoverFiles.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(LiftoverFiles, NamesFollowTheInputStemAndTheDirection)
{
    struct Case {
        QString input;
        LiftoverDirection direction;
        QString lifted;
        QString rejects;
    };
    const QList<Case> cases{
        {"/d/sample.vcf.gz", LiftoverDirection::hg38ToHg19, "/d/sample_hg19.vcf.gz", "/d/sample_hg19_rejected.vcf.gz"},
        {"/d/sample.vcf.gz", LiftoverDirection::hg19ToHg38, "/d/sample_hg38.vcf.gz", "/d/sample_hg38_rejected.vcf.gz"},
        // Suffixes of an earlier liftover are never stripped.
        {"/d/x_hg19.vcf.gz", LiftoverDirection::hg19ToHg38, "/d/x_hg19_hg38.vcf.gz", "/d/x_hg19_hg38_rejected.vcf.gz"},
        {"/d/NA12878.vcf", LiftoverDirection::hg38ToHg19, "/d/NA12878_hg19.vcf.gz", "/d/NA12878_hg19_rejected.vcf.gz"},
        // Two extensions always go.
        {"/d/a.b.vcf", LiftoverDirection::hg38ToHg19, "/d/a_hg19.vcf.gz", "/d/a_hg19_rejected.vcf.gz"},
    };
    const QUuid id = QUuid::createUuid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const LiftoverFiles files = LiftoverFiles::make(c.input, c.direction, id);
        EXPECT_EQ(files.liftedVCF, c.lifted);
        EXPECT_EQ(files.liftedIndex, c.lifted + ".tbi");
        EXPECT_EQ(files.rejectVCF, c.rejects);
        EXPECT_EQ(files.rejectIndex, c.rejects + ".tbi");
    }
}

TEST(LiftoverFiles, TemporariesAreHiddenAndUniquePerRun)
{
    const QUuid id = QUuid::createUuid();
    const QString u = id.toString(QUuid::WithoutBraces).toUpper();
    const LiftoverFiles files = LiftoverFiles::make("/d/s.vcf.gz", LiftoverDirection::hg38ToHg19, id);
    EXPECT_EQ(files.temporaryLiftedVCF, "/d/.s_hg19.vcf.gz." + u + ".tmp.vcf.gz");
    EXPECT_EQ(files.temporaryRejectVCF, "/d/.s_hg19_rejected.vcf.gz." + u + ".tmp.vcf.gz");
    EXPECT_EQ(files.sortPrefix, "/d/.s_hg19.vcf.gz." + u + ".sort");
    EXPECT_EQ(files.recordList, files.temporaryRejectVCF + ".records.txt");
    const LiftoverFiles other = LiftoverFiles::make("/d/s.vcf.gz", LiftoverDirection::hg38ToHg19, QUuid::createUuid());
    EXPECT_NE(other.temporaryLiftedVCF, files.temporaryLiftedVCF);
}

TEST(LiftoverFiles, BasenameOfAStemThatCleansToNothingIsSample)
{
    EXPECT_EQ(LiftoverFiles::outputBasename("/d/ .vcf.gz"), QStringLiteral("sample"));
    EXPECT_EQ(LiftoverFiles::outputBasename("/d/x y.vcf.gz"), QStringLiteral("x_y"));
}

TEST(LiftoverDirection, DerivedSuffixesListLiftedThenRejectedPerDirection)
{
    EXPECT_EQ(Liftover::derivedVCFSuffixes(),
              (QStringList{"_hg19.vcf.gz", "_hg19_rejected.vcf.gz", "_hg38.vcf.gz", "_hg38_rejected.vcf.gz"}));
    EXPECT_EQ(Liftover::displayName(LiftoverDirection::hg19ToHg38), QStringLiteral("hg19 → hg38"));
    EXPECT_TRUE(Liftover::isDerivedVCFName("x_hg38_rejected.vcf.gz"));
    EXPECT_FALSE(Liftover::isDerivedVCFName("x_hg38.vcf"));
}

} // namespace
} // namespace veltor
