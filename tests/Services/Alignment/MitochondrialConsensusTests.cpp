#include "Services/Alignment/AlignmentIndex.h"
#include "Services/Alignment/MitochondrialConsensus.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace veltor {
namespace {

ProcessRunner::Result faidx(const QString& out, qint32 exit = 0)
{
    return ProcessRunner::Result(out, QString(), exit, false, false);
}

TEST(MitochondrialConsensus, JudgesTheRegionOutput)
{
    EXPECT_TRUE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral(">chrM\nACGT\n"))));
    EXPECT_TRUE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral("\r\n>MT\r\n\r\nAC\r\n"))));
    EXPECT_TRUE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral(">chrM\u2028ACGT"))));
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral(">chrM\n"))));
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral(">chrM\n   \t\n"))));
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral("ACGT\n>chrM\nACGT"))));
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QString())));
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(faidx(QStringLiteral(">chrM\nACGT"), 1)));
    ProcessRunner::Result truncated = faidx(QStringLiteral(">chrM\nACGT"));
    truncated.outputTruncated = true;
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(truncated));
    ProcessRunner::Result signalled = faidx(QStringLiteral(">chrM\nACGT"));
    signalled.terminatedBySignal = true;
    EXPECT_FALSE(MitochondrialConsensus::isUsableFaidxRegionOutput(signalled));
}

TEST(AlignmentIndex, NamesTheIndexByTheFilesExtension)
{
    EXPECT_EQ(AlignmentIndex::indexPath(QStringLiteral("/d/s.bam")), QStringLiteral("/d/s.bam.bai"));
    EXPECT_EQ(AlignmentIndex::indexPath(QStringLiteral("/d/s.BAM")), QStringLiteral("/d/s.BAM.bai"));
    EXPECT_EQ(AlignmentIndex::indexPath(QStringLiteral("/d/s.CRAM")), QStringLiteral("/d/s.CRAM.crai"));
    EXPECT_FALSE(AlignmentIndex::isIndexable(QStringLiteral("/d/s.sam")));
    EXPECT_TRUE(AlignmentIndex::isIndexable(QStringLiteral("/d/s.Cram")));
    EXPECT_EQ(AlignmentIndex::indexCommand(QStringLiteral("/bin/samtools"), 0, QStringLiteral("/w/s.bam.bai"),
                                           QStringLiteral("/d/s.bam")),
              (QStringList{QStringLiteral("/bin/samtools"), QStringLiteral("index"), QStringLiteral("-@"),
                           QStringLiteral("1"), QStringLiteral("-o"), QStringLiteral("/w/s.bam.bai"),
                           QStringLiteral("/d/s.bam")}));
}

TEST(AlignmentIndex, OnlyARegularReadableNonEmptyFileIsUsable)
{
    test::TestRoot root;
    const QString good = root.writeFile(QStringLiteral("good.bai"), "BAI\1");
    EXPECT_TRUE(AlignmentIndex::isUsable(good, std::nullopt));
    EXPECT_FALSE(AlignmentIndex::isUsable(root.writeFile(QStringLiteral("empty.bai"), ""), std::nullopt));
    QDir().mkpath(root.file(QStringLiteral("folder.bai")));
    EXPECT_FALSE(AlignmentIndex::isUsable(root.file(QStringLiteral("folder.bai")), std::nullopt));
    const QString link = root.file(QStringLiteral("link.bai"));
    ASSERT_TRUE(QFile::link(good, link));
    EXPECT_FALSE(AlignmentIndex::isUsable(link, std::nullopt));
    const QString fifo = root.file(QStringLiteral("fifo.bai"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(AlignmentIndex::isUsable(fifo, std::nullopt)); // at once, without opening it
    EXPECT_FALSE(AlignmentIndex::isUsable(root.file(QStringLiteral("missing.bai")), std::nullopt));
    if (::geteuid() != 0) {
        const QString locked = root.writeFile(QStringLiteral("locked.bai"), "BAI\1");
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        EXPECT_FALSE(AlignmentIndex::isUsable(locked, std::nullopt));
    }
    const std::optional<double> modified = AlignmentIndex::modificationSeconds(good);
    ASSERT_TRUE(modified.has_value());
    EXPECT_TRUE(AlignmentIndex::isUsable(good, *modified));
    EXPECT_FALSE(AlignmentIndex::isUsable(good, *modified + 1));
}

} // namespace
} // namespace veltor
