#include "Services/Downloads/PartialFile.h"

#include "Platform/PosixError.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

int errnoOfOpen(const QString& path, qint64 offset)
{
    try {
        PartialFile::open(path, offset);
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

TEST(PartialFile, OffsetZeroCreatesOwnerOnlyFileAndTruncates)
{
    test::TestRoot root;
    const QString path = root.file(QStringLiteral("new/folder/data.part"));
    {
        PartialFile file = PartialFile::open(path, 0);
        file.write("abc", 3, path);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        PartialFile file = PartialFile::open(path, 0);
        file.write("Z", 1, path);
    }
    EXPECT_EQ(contents(path), QByteArray("Z"));
}

TEST(PartialFile, ResumeOffsetAppendsWithoutTruncating)
{
    test::TestRoot root;
    const QString path = root.writeFile(QStringLiteral("data.part"), "0123456789");
    {
        PartialFile file = PartialFile::open(path, 4);
        file.write("ab", 2, path);
    }
    EXPECT_EQ(contents(path), QByteArray("0123ab6789"));
    EXPECT_EQ(partialFileSize(path), 10);
}

TEST(PartialFile, RefusesWhatWouldNotResumeCleanly)
{
    test::TestRoot root;
    const QString missing = root.file(QStringLiteral("missing.part"));
    EXPECT_EQ(errnoOfOpen(missing, 10), ENOENT) << "a resume needs the held bytes";
    EXPECT_FALSE(QFile::exists(missing));
    const QString shortFile = root.writeFile(QStringLiteral("short.part"), "0123");
    EXPECT_EQ(errnoOfOpen(shortFile, 10), EINVAL) << "resuming past the end would leave a hole of zeros";
    EXPECT_EQ(errnoOfOpen(shortFile, -1), EINVAL);
    EXPECT_EQ(contents(shortFile), QByteArray("0123"));
}

TEST(PartialFile, SpecialFilesAreRefusedAtOnceAndNeverWrittenThrough)
{
    test::TestRoot root;
    const QString target = root.writeFile(QStringLiteral("victim"), "keep");
    const QString link = root.file(QStringLiteral("link.part"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(errnoOfOpen(link, 0), ELOOP);
    EXPECT_EQ(contents(target), QByteArray("keep"));

    const QString dangling = root.file(QStringLiteral("dangling.part"));
    ASSERT_EQ(::symlink(QFile::encodeName(root.file(QStringLiteral("nowhere"))).constData(),
                        QFile::encodeName(dangling).constData()),
              0);
    EXPECT_EQ(errnoOfOpen(dangling, 0), ELOOP);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("nowhere"))));

    // A FIFO without a reader would block a plain open for writing.
    const QString fifo = root.file(QStringLiteral("pipe.part"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int fifoError = errnoOfOpen(fifo, 0);
    EXPECT_TRUE(fifoError == ENXIO || fifoError == EINVAL) << fifoError;

    const QString folder = root.file(QStringLiteral("folder.part/x"));
    EXPECT_NE(errnoOfOpen(root.file(QStringLiteral("folder.part")), 0), 0);
    (void)folder;
    EXPECT_EQ(partialFileSize(root.file(QStringLiteral("absent"))), 0);
}

TEST(PartialFile, DiskFullErrnos)
{
    EXPECT_TRUE(isDiskFullErrno(ENOSPC));
    EXPECT_TRUE(isDiskFullErrno(EDQUOT));
    EXPECT_FALSE(isDiskFullErrno(EACCES));
}

} // namespace
} // namespace veltor
