#include "Services/Process/FileSizeProbe.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

QString write(const TestRoot& root, const QString& relative, int size)
{
    return root.writeFile(relative, QByteArray(size, 'x'));
}

TEST(FileSizeProbe, MeasuresOneFile)
{
    TestRoot root;
    const QString file = write(root, QStringLiteral("out.bam"), 10);
    EXPECT_EQ(FileSizeProbe::fileSizeBytes(file), 10);
    EXPECT_EQ(FileSizeProbe::fileSizeBytes(root.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(FileSizeProbe::fileSizeBytes(QString()), 0);
}

TEST(FileSizeProbe, SumsVisibleRegularFilesOfATreeWithoutFollowingLinks)
{
    TestRoot root;
    const QString folder = root.path() + QStringLiteral("/tree");
    write(root, QStringLiteral("tree/ten"), 10);
    write(root, QStringLiteral("tree/.hidden"), 5);
    write(root, QStringLiteral("tree/sub/seven"), 7);
    write(root, QStringLiteral("tree/.hidden-folder/hundred"), 100);
    const QString outside = write(root, QStringLiteral("elsewhere/big"), 1000);
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/ten"), folder + QStringLiteral("/link-to-file")));
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/elsewhere"), folder + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/sub/link-out")));

    EXPECT_EQ(FileSizeProbe::directorySize(folder), 17);
    EXPECT_EQ(FileSizeProbe::directorySize(root.path() + QStringLiteral("/missing")), 0);
    EXPECT_EQ(FileSizeProbe::directorySize(folder + QStringLiteral("/ten")), 0);
}

TEST(FileSizeProbe, SumsTheBamFilesDirectlyInAFolder)
{
    TestRoot root;
    const QString folder = root.path() + QStringLiteral("/aligned");
    write(root, QStringLiteral("aligned/sample.bam"), 4);
    write(root, QStringLiteral("aligned/OTHER.BAM"), 6);
    write(root, QStringLiteral("aligned/mixed.Bam"), 1);
    write(root, QStringLiteral("aligned/sample.bam.bai"), 100);
    write(root, QStringLiteral("aligned/sample.bai"), 100);
    write(root, QStringLiteral("aligned/.partial.bam"), 50);
    write(root, QStringLiteral("aligned/bam"), 30);
    write(root, QStringLiteral("aligned/sub/nested.bam"), 70);
    QDir().mkpath(folder + QStringLiteral("/folder.bam"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/sample.bam"), folder + QStringLiteral("/link.bam")));

    EXPECT_EQ(FileSizeProbe::bamFilesSize(folder), 11);
    EXPECT_EQ(FileSizeProbe::bamFilesSize(root.path() + QStringLiteral("/missing")), 0);
}

} // namespace
} // namespace veltor::test
