#include "Services/Coverage/VeltorProjectCoverage.h"

#include "Services/Core/JsonCoding.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace veltor {
namespace {

MosdepthSummary smallSummary()
{
    MosdepthSummary summary;
    summary.contigs = {{QStringLiteral("chr1"), 10, 20, 2.0, 0, 4}};
    summary.total = MosdepthSummary::Row{QStringLiteral("total"), 10, 20, 2.0, 0, 4};
    return summary;
}

class ProjectCoverage : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) { return root.writeFile(name, bytes); }
    test::TestRoot root;
};

TEST_F(ProjectCoverage, FingerprintSeesContentIdentityAndRefusesSpecialFiles)
{
    const QString bam = write(QStringLiteral("a.bam"), "BAM\1data");
    const SNPFileFingerprint first = SNPFileFingerprint::current(bam);
    EXPECT_EQ(first.size, 8);
    EXPECT_TRUE(first.inode && first.device && first.changeTimeNanoseconds && first.modificationDate.isValid());
    EXPECT_TRUE(first.isValidForProject());
    EXPECT_TRUE(first.matchesCurrentFile(bam));
    EXPECT_EQ(SNPFileFingerprint::current(bam), first);

    // A link resolves to the file itself.
    const QString link = root.file(QStringLiteral("link.bam"));
    ASSERT_TRUE(QFile::link(bam, link));
    EXPECT_EQ(SNPFileFingerprint::current(link), first);

    // Touching the file changes its status-change time: no longer the same data.
    ::utime(QFile::encodeName(bam).constData(), nullptr);
    EXPECT_FALSE(first.matchesCurrentFile(bam));

    for (const QString& special : {root.path(), root.file(QStringLiteral("missing.bam"))}) {
        const SNPFileFingerprint none = SNPFileFingerprint::current(special);
        EXPECT_EQ(none.size, 0);
        EXPECT_FALSE(none.inode);
    }
    const QString fifo = root.file(QStringLiteral("fifo.bam"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(SNPFileFingerprint::current(fifo).size, 0);
}

TEST_F(ProjectCoverage, AFileReplacedUnderTheSamePathDoesNotMatch)
{
    const QString bam = write(QStringLiteral("a.bam"), "12345678");
    const SNPFileFingerprint stored = SNPFileFingerprint::current(bam);
    const QString other = write(QStringLiteral("b.bam"), "87654321");
    ASSERT_TRUE(QFile::remove(bam));
    ASSERT_TRUE(QFile::rename(other, bam)); // same size and path, another inode
    EXPECT_FALSE(stored.matchesCurrentFile(bam));
}

TEST_F(ProjectCoverage, WithoutFileNumbersPathAndTimeDecide)
{
    const QString bam = write(QStringLiteral("a.bam"), "12345678");
    SNPFileFingerprint stored = SNPFileFingerprint::current(bam);
    stored.inode.reset();
    stored.device.reset();
    stored.changeTimeNanoseconds.reset();
    EXPECT_TRUE(stored.matchesCurrentFile(bam));
    stored.modificationDate = stored.modificationDate.addSecs(-2);
    EXPECT_FALSE(stored.matchesCurrentFile(bam));
    stored = SNPFileFingerprint::current(bam);
    stored.inode.reset(); // one without the other is not valid for a project
    EXPECT_FALSE(stored.isValidForProject());
    EXPECT_FALSE(stored.matchesCurrentFile(bam));
}

TEST_F(ProjectCoverage, BAMAndCRAMRecordsMatchOnlyWithTheRightReference)
{
    const QString bam = write(QStringLiteral("a.bam"), "12345678");
    const QString fasta = write(QStringLiteral("ref.fa"), ">chr1\nACGT\n");
    const VeltorProjectCoverage bamRecord{SNPFileFingerprint::current(bam), std::nullopt, smallSummary()};
    VeltorProjectCoverage cramRecord = bamRecord;
    cramRecord.referenceFingerprint = SNPFileFingerprint::current(fasta);

    EXPECT_TRUE(bamRecord.matchesCurrentFiles(bam, false, std::nullopt));
    EXPECT_TRUE(bamRecord.matchesCurrentFiles(bam, false, fasta)); // a BAM ignores the given reference
    EXPECT_FALSE(bamRecord.matchesCurrentFiles(bam, true, fasta)); // measured as BAM, now read as CRAM
    EXPECT_FALSE(cramRecord.matchesCurrentFiles(bam, false, fasta)); // a BAM record never carries a reference
    EXPECT_TRUE(cramRecord.matchesCurrentFiles(bam, true, fasta));
    EXPECT_FALSE(cramRecord.matchesCurrentFiles(bam, true, std::nullopt));
    EXPECT_FALSE(cramRecord.matchesCurrentFiles(bam, true, bam)); // another reference
}

TEST_F(ProjectCoverage, JsonKeepsEveryFieldAndLeavesOutAbsentOnes)
{
    const QString bam = write(QStringLiteral("a.bam"), "12345678");
    const VeltorProjectCoverage record{SNPFileFingerprint::current(bam), std::nullopt, smallSummary()};
    const QJsonObject object = record.toJson();
    EXPECT_FALSE(object.contains(QStringLiteral("referenceFingerprint")));
    const QJsonObject fingerprint = object.value(QStringLiteral("bamFingerprint")).toObject();
    for (const char* key : {"path", "size", "modificationTime", "fileNumber", "volumeNumber", "changeTimeNanoseconds"})
        EXPECT_TRUE(fingerprint.contains(QLatin1String(key))) << key;
    const VeltorProjectCoverage reread =
        VeltorProjectCoverage::fromJson(QJsonDocument::fromJson(QJsonDocument(object).toJson()).object());
    // Times are kept to the millisecond, which is what the match allows for.
    EXPECT_EQ(reread.summary, record.summary);
    EXPECT_EQ(reread.bamFingerprint.inode, record.bamFingerprint.inode);
    EXPECT_EQ(reread.bamFingerprint.changeTimeNanoseconds, record.bamFingerprint.changeTimeNanoseconds);
    EXPECT_TRUE(reread.matchesCurrentFiles(bam, false, std::nullopt));

    QJsonObject broken = object;
    broken.insert(QStringLiteral("referenceFingerprint"), 3);
    EXPECT_THROW(VeltorProjectCoverage::fromJson(broken), JsonDecodeError);
    broken = object;
    broken.remove(QStringLiteral("summary"));
    EXPECT_THROW(VeltorProjectCoverage::fromJson(broken), JsonDecodeError);
}

} // namespace
} // namespace veltor
