#include "Services/Alignment/AlignmentExistingOutputPolicy.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

using Decision = AlignmentExistingOutputPolicy::Decision;
using ExistingBAM = AlignmentExistingOutputPolicy::ExistingBAM;

TEST(AlignmentExistingOutputPolicy, DecisionTable)
{
    struct Case {
        bool bamExists;
        bool workflow;
        Decision expected;
    };
    for (const Case& c :
         {Case{false, false, Decision::runPipeline}, Case{false, true, Decision::runPipeline},
          Case{true, false, Decision::reuseExistingBAM}, Case{true, true, Decision::refuseUnverifiedBAM}})
        EXPECT_EQ(AlignmentExistingOutputPolicy::decision(c.bamExists, c.workflow), c.expected)
            << c.bamExists << c.workflow;
}

TEST(AlignmentOperationOwnership, StandaloneOnlyWithoutIdentityAndWithoutARunningWorkflow)
{
    EXPECT_TRUE(AlignmentOperationOwnership::isStandalone(false, false));
    EXPECT_FALSE(AlignmentOperationOwnership::isStandalone(true, false));
    EXPECT_FALSE(AlignmentOperationOwnership::isStandalone(false, true));
    EXPECT_FALSE(AlignmentOperationOwnership::isStandalone(true, true));
}

class ExistingBAMInspection : public ::testing::Test {
protected:
    void SetUp() override
    {
        samtools = QStandardPaths::findExecutable(QStringLiteral("samtools"));
        if (samtools.isEmpty())
            GTEST_SKIP() << "samtools is not installed";
        bam = test.file(QStringLiteral("s.markdup.bam"));
        bai = bam + QStringLiteral(".bai");
        const QString sam = test.writeFile(QStringLiteral("s.sam"),
                                           "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:1000\n"
                                           "r1\t0\tchr1\t10\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
        ASSERT_TRUE(run({QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), bam, sam}));
    }
    bool run(const QStringList& arguments)
    {
        return ProcessRunner::run(QStringList{samtools} + arguments, CancellationToken::none()).isSuccess();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestRoot test;
    QString samtools;
    QString bam;
    QString bai;
};

TEST_F(ExistingBAMInspection, SoundBAMWithAndWithoutItsIndex)
{
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::indexMissing);
    ASSERT_TRUE(run({QStringLiteral("index"), bam}));
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::indexUsable);
}

TEST_F(ExistingBAMInspection, AnIndexOfAnotherBAMOrGarbageIsInvalid)
{
    // An index for two references beside a BAM with one.
    const QString other = test.file(QStringLiteral("other.bam"));
    const QString sam = test.writeFile(QStringLiteral("o.sam"),
                                       "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:a\tLN:100\n@SQ\tSN:b\tLN:100\n"
                                       "r1\t0\ta\t10\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
    ASSERT_TRUE(run({QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), other, sam}));
    ASSERT_TRUE(run({QStringLiteral("index"), other}));
    write(bai, read(other + QStringLiteral(".bai")));
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::indexInvalid);
    write(bai, "not an index");
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::indexInvalid);
}

TEST_F(ExistingBAMInspection, AnIndexOlderThanTheBAMIsInvalid)
{
    ASSERT_TRUE(run({QStringLiteral("index"), bam}));
    QFile index(bai);
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    ASSERT_TRUE(index.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    index.close();
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::indexInvalid);
}

TEST_F(ExistingBAMInspection, CutOffEmptyForeignOrSpecialFilesAreDamaged)
{
    const QByteArray whole = read(bam);
    write(bam, whole.left(whole.size() - 28));
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::damaged);
    write(bam, QByteArray());
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::damaged);
    write(bam, "plain text, not BGZF");
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(bam, bai), ExistingBAM::damaged);
    EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(test.file(QStringLiteral("missing.bam")), bai),
              ExistingBAM::damaged);
    // Special files are refused at once, never waited on.
    for (const SpecialFileCase& special : specialFileCases) {
        if (special.kind == SpecialKind::oversized)
            continue;
        SCOPED_TRACE(special.what);
        const QString path = test.file(QStringLiteral("special.bam"));
        ASSERT_TRUE(plantSpecialFile(special.kind, path));
        runWithWatchdog(special.what, {path},
                        [&] { EXPECT_EQ(AlignmentExistingOutputPolicy::inspect(path, bai), ExistingBAM::damaged); });
        removeSpecialFile(path);
    }
}

} // namespace
} // namespace veltor::test
