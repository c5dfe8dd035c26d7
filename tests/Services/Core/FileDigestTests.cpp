#include "Services/Core/FileDigest.h"

#include "Services/Core/Error.h"
#include "Services/Core/FileDigestCache.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltor {
namespace {

class FileDigestTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    QString write(const QString& name, const QByteArray& content) const
    {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return file(name);
    }
    // Past the window in which a rewrite could keep the file's identity.
    static void letSettle()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(FileContentIdentity::settleMilliseconds + 50));
    }
    static QString sha256sum(const QString& path)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/sha256sum"), {path});
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromLatin1(process.readAllStandardOutput().left(64));
    }

    QTemporaryDir folder{VeltorRuntime::temporaryDirectory() + QStringLiteral("/digest-XXXXXX")};
};

TEST_F(FileDigestTest, KnownDigestsInMemoryAndAcrossReadChunks)
{
    EXPECT_EQ(FileDigest::sha256Hex(""),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(FileDigest::sha256Hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(FileDigest::sha256("abc").size(), 32);

    // Sizes around the read chunk, so the last partial read and an exact
    // multiple are both covered; sha256sum is the independent judge.
    QByteArray content(qsizetype(2 * FileDigest::readChunkBytes + 1), Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(FileDigest::readChunkBytes),
                                 qsizetype(FileDigest::readChunkBytes) + 1, content.size()}) {
        const QString path = write(QStringLiteral("sized-%1").arg(size), content.left(size));
        const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFileUncached(path);
        ASSERT_TRUE(digest) << size;
        EXPECT_EQ(digest->sha256, sha256sum(path)) << size;
        EXPECT_EQ(digest->identity.size, quint64(size));
        EXPECT_EQ(FileDigest::sha256OfFile(path)->sha256, digest->sha256) << size;
    }
}

// Anything that is not a readable regular file gives none at once: a FIFO
// without a writer would block a plain open forever.
TEST_F(FileDigestTest, NoDigestForWhatIsNoRegularFile)
{
    const QString fifo = file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFIFO = file(QStringLiteral("to-fifo"));
    ASSERT_TRUE(QFile::link(fifo, linkToFIFO));
    const QString dangling = file(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(file(QStringLiteral("nothing")), dangling));
    const QString unreadable = write(QStringLiteral("unreadable"), "secret");
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    const bool root = ::geteuid() == 0;
    QDir().mkpath(file(QStringLiteral("folder")));

    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"missing", file(QStringLiteral("missing"))},
        {"folder", file(QStringLiteral("folder"))},
        {"FIFO", fifo},
        {"link to a FIFO", linkToFIFO},
        {"dangling link", dangling},
        {"character device", QStringLiteral("/dev/null")},
        {"unreadable", unreadable},
    };
    for (const Case& c : cases) {
        if (root && c.path == unreadable)
            continue; // root reads it anyway
        EXPECT_FALSE(FileDigest::sha256OfFile(c.path)) << c.name;
        EXPECT_FALSE(FileDigest::sha256OfFileUncached(c.path)) << c.name;
    }
}

TEST_F(FileDigestTest, ACancelledTokenStopsWithCancellationError)
{
    const QString path = write(QStringLiteral("data"), QByteArray(1 << 20, 'x'));
    CancellationToken token;
    token.cancel();
    FileDigestCache cache(8);
    EXPECT_THROW(FileDigest::sha256OfFile(path, token, &cache), CancellationError);
    EXPECT_THROW(FileDigest::sha256OfFileUncached(path, token), CancellationError);
    EXPECT_EQ(cache.size(), 0u); // nothing half-read is remembered
}

// A file is read once per identity, however it is reached; any change of
// size, time or content (even with the old time put back) reads it again.
TEST_F(FileDigestTest, ReadOncePerIdentityThroughLinksAndAgainAfterAnyChange)
{
    FileDigestCache cache(64);
    const QString path = write(QStringLiteral("reads.fastq"), "@r1\nACGT\n+\nIIII\n");
    const QString link = file(QStringLiteral("linked.fastq"));
    ASSERT_TRUE(QFile::link(path, link));
    letSettle();

    const auto first = FileDigest::sha256OfFile(path, CancellationToken::none(), &cache);
    ASSERT_TRUE(first);
    EXPECT_EQ(FileDigest::sha256OfFile(path, CancellationToken::none(), &cache)->sha256, first->sha256);
    const auto throughLink = FileDigest::sha256OfFile(link, CancellationToken::none(), &cache);
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(throughLink->sha256, first->sha256);
    EXPECT_EQ(throughLink->identity, first->identity); // the target's identity
    EXPECT_EQ(cache.computations(), 1u);

    // Same size, same modification time restored: the status-change time still moves.
    write(QStringLiteral("reads.fastq"), "@r1\nTTTT\n+\nIIII\n");
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {time_t(first->identity.modificationSeconds), long(first->identity.modificationNanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    letSettle();
    const auto rewritten = FileDigest::sha256OfFile(link, CancellationToken::none(), &cache);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->identity.modificationNanoseconds, first->identity.modificationNanoseconds);
    EXPECT_NE(rewritten->sha256, first->sha256);
    EXPECT_EQ(rewritten->sha256, FileDigest::sha256OfFileUncached(path)->sha256);
    EXPECT_EQ(cache.computations(), 2u);

    write(QStringLiteral("reads.fastq"), "@r1\nTTTT\n+\nIIII\n@r2\n");
    letSettle();
    EXPECT_EQ(FileDigest::sha256OfFile(path, CancellationToken::none(), &cache)->sha256,
              FileDigest::sha256Hex("@r1\nTTTT\n+\nIIII\n@r2\n"));
    EXPECT_EQ(cache.computations(), 3u);
}

TEST_F(FileDigestTest, ThreadsAskingForOneFileReadItOnce)
{
    FileDigestCache cache(64);
    const QString path = write(QStringLiteral("big"), QByteArray(qsizetype(3 * FileDigest::readChunkBytes), 'g'));
    letSettle();
    std::vector<std::thread> threads;
    std::vector<std::optional<FileDigest::FileResult>> results(6);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = FileDigest::sha256OfFile(path, CancellationToken::none(), &cache); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->sha256, results.front()->sha256);
    }
    EXPECT_EQ(cache.computations(), 1u);
}

TEST(FileDigestCache, KeepsTheMostRecentlyUsedWithinItsBound)
{
    FileDigestCache cache(2);
    const auto identity = [](quint64 inode) {
        FileContentIdentity id;
        id.inode = inode;
        return id;
    };
    cache.insert(identity(1), QStringLiteral("one"));
    cache.insert(identity(2), QStringLiteral("two"));
    EXPECT_EQ(cache.find(identity(1)), QStringLiteral("one")); // now the most recent
    cache.insert(identity(3), QStringLiteral("three"));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find(identity(2)), std::nullopt);
    EXPECT_EQ(cache.find(identity(1)), QStringLiteral("one"));
    EXPECT_EQ(cache.find(identity(3)), QStringLiteral("three"));

    // A computation that fails or throws leaves nothing behind.
    EXPECT_EQ(cache.digest(identity(4), CancellationToken::none(), [] { return std::optional<QString>(); }),
              std::nullopt);
    EXPECT_THROW(cache.digest(identity(4), CancellationToken::none(),
                              []() -> std::optional<QString> { throw CancellationError(); }),
                 CancellationError);
    EXPECT_EQ(cache.find(identity(4)), std::nullopt);
    EXPECT_EQ(
        cache.digest(identity(4), CancellationToken::none(), [] { return std::optional(QStringLiteral("four")); }),
        QStringLiteral("four"));
    EXPECT_EQ(cache.find(identity(4)), QStringLiteral("four"));
}

} // namespace
} // namespace veltor
