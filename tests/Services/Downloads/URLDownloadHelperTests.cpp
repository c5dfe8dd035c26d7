#include "Services/Downloads/URLDownloadHelper.h"

#include "Services/Downloads/DownloadResumeRecord.h"
#include "support/LoopbackDownloadServer.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace veltor {
namespace {

using test::LoopbackDownloadServer;

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A served folder, the server, and a test isolation context whose endpoint is
// the server: the helper is asked for https://downloads.example.org/<name> and
// reaches 127.0.0.1 only.
class URLDownloadHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serveFolder = root.file(QStringLiteral("served"));
        QDir().mkpath(serveFolder);
        startServer(LoopbackDownloadServer::Scheme::http);
    }

    void startServer(LoopbackDownloadServer::Scheme scheme)
    {
        server = std::make_unique<LoopbackDownloadServer>(serveFolder, scheme);
        server->start();
        context = std::make_unique<VeltorRuntimeContext>(root.path(), false, server->url(QStringLiteral("/")),
                                                         QStringList{});
    }

    QByteArray serve(const QString& name, qsizetype size, quint32 seed = 1)
    {
        const QByteArray bytes = randomBytes(size, seed);
        root.writeFile(QStringLiteral("served/") + name, bytes);
        return bytes;
    }

    static QUrl remote(const QString& name) { return QUrl(QStringLiteral("https://downloads.example.org/") + name); }

    URLDownloadHelper::Configuration configuration()
    {
        URLDownloadHelper::Configuration config;
        config.stagingFileURL = staging;
        config.resumeFileURL = resume;
        config.logLabel = QStringLiteral("test");
        config.retryDelays = {0.01};
        config.onProgress = [this](double fraction) {
            std::lock_guard lock(recordLock);
            progress.append(fraction);
        };
        config.logSink = [this](const QString& line) {
            std::lock_guard lock(recordLock);
            logLines.append(line);
        };
        return config;
    }

    QStringList logged()
    {
        std::lock_guard lock(recordLock);
        return logLines;
    }

    test::TestRoot root;
    QString serveFolder;
    std::unique_ptr<LoopbackDownloadServer> server;
    std::unique_ptr<VeltorRuntimeContext> context;
    QString staging = root.file(QStringLiteral("out/file.bin.part"));
    QString resume = root.file(QStringLiteral("out/file.bin.resumedata"));
    std::mutex recordLock;
    QList<double> progress;
    QStringList logLines;
};

TEST_F(URLDownloadHelperTest, FullDownloadStreamsTheFileAndAsksForNoEncoding)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 700'000);
    URLDownloadHelper helper(configuration(), *context);
    const auto result = helper.download(remote(QStringLiteral("file.bin")));
    ASSERT_TRUE(result) << (helper.lastDownloadError() ? helper.lastDownloadError()->code() : 0);
    EXPECT_EQ(*result, staging);
    EXPECT_EQ(contents(staging), file);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Accept-Encoding"), QByteArray("identity"));
    EXPECT_FALSE(requests[0].header("Range"));
    EXPECT_FALSE(requests[0].header("Cookie"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(helper.resumeValidator(), QString::fromLatin1(server->etagFor(QStringLiteral("file.bin"))));
    EXPECT_FALSE(QFile::exists(resume));
}

TEST_F(URLDownloadHelperTest, ADroppedBodyIsResumedByRangeWithTheValidator)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 500'000);
    server->setDropAfter(QStringLiteral("/file.bin"), 200'000, 1);
    URLDownloadHelper helper(configuration(), *context);
    const auto result = helper.download(remote(QStringLiteral("file.bin")));
    ASSERT_TRUE(result);
    EXPECT_EQ(contents(staging), file);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    const auto range = requests[1].header("Range");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->startsWith("bytes=")) << range->constData();
    EXPECT_GT(range->mid(6).chopped(1).toLongLong(), 0);
    EXPECT_EQ(requests[1].header("If-Range"), server->etagFor(QStringLiteral("file.bin")));
    EXPECT_TRUE(logged().join(u'\n').contains(QStringLiteral("(1/3)")));
}

TEST_F(URLDownloadHelperTest, AChangedValidatorRestartsFromZero)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 300'000);
    root.writeFile(QStringLiteral("out/file.bin.part"), randomBytes(1000, 99));
    auto config = configuration();
    config.resumeValidator = QStringLiteral("\"an-older-version\"");
    std::atomic<int> announced{0};
    config.onResponseValidator = [&](const QString&) { ++announced; };
    URLDownloadHelper helper(config, *context);
    const auto result = helper.download(remote(QStringLiteral("file.bin")));
    ASSERT_TRUE(result);
    EXPECT_EQ(contents(staging), file) << "the stale 1000 bytes must not stay in front";
    EXPECT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests()[0].header("If-Range"), QByteArray("\"an-older-version\""));
    EXPECT_EQ(announced.load(), 1);
}

TEST_F(URLDownloadHelperTest, A416ConfirmsACompletePartialFileOnlyWithTheSameValidator)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 50'000);
    const QString etag = QString::fromLatin1(server->etagFor(QStringLiteral("file.bin")));
    {
        root.writeFile(QStringLiteral("out/file.bin.part"), file);
        auto config = configuration();
        config.resumeValidator = etag;
        URLDownloadHelper helper(config, *context);
        const auto result = helper.download(remote(QStringLiteral("file.bin")));
        ASSERT_TRUE(result);
        EXPECT_EQ(contents(staging), file);
        EXPECT_EQ(server->requests().size(), 1);
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    }
    server->clearLog();
    {
        // Same size, but nothing proves it is the same file: fetched again from 0.
        const QByteArray other = randomBytes(file.size(), 7);
        root.writeFile(QStringLiteral("out/file.bin.part"), other);
        URLDownloadHelper helper(configuration(), *context);
        const auto result = helper.download(remote(QStringLiteral("file.bin")));
        ASSERT_TRUE(result);
        EXPECT_EQ(contents(staging), file);
        ASSERT_EQ(server->requests().size(), 2);
        EXPECT_FALSE(server->requests()[1].header("Range"));
    }
    server->clearLog();
    {
        // Longer than the server's file: restarted once.
        root.writeFile(QStringLiteral("out/file.bin.part"), file + QByteArray(10, 'x'));
        auto config = configuration();
        config.resumeValidator = etag;
        URLDownloadHelper helper(config, *context);
        const auto result = helper.download(remote(QStringLiteral("file.bin")));
        ASSERT_TRUE(result);
        EXPECT_EQ(contents(staging), file);
        EXPECT_EQ(server->requests().size(), 2);
        EXPECT_TRUE(logged().join(u'\n').contains(QStringLiteral("(416)")));
    }
}

TEST_F(URLDownloadHelperTest, RedirectsAreCheckedOnEveryHop)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 10'000);
    server->addRedirect(QStringLiteral("/same"), QStringLiteral("/file.bin"), 302);
    server->addRedirect(QStringLiteral("/cross"), server->url(QStringLiteral("/file.bin"), QStringLiteral("localhost")).toString(), 301);
    for (int i = 0; i < 7; ++i)
        server->addRedirect(QStringLiteral("/hop%1").arg(i), QStringLiteral("/hop%1").arg(i + 1), 302);
    server->addRedirect(QStringLiteral("/hop7"), QStringLiteral("/file.bin"), 302);
    {
        URLDownloadHelper helper(configuration(), *context);
        ASSERT_TRUE(helper.download(remote(QStringLiteral("same")))) << (helper.lastDownloadError() ? int(helper.lastDownloadError()->kind()) * 10000 + helper.lastDownloadError()->code() : 0);
        EXPECT_EQ(contents(staging), file);
    }
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {Case{"cross", 301}, Case{"hop0", 302}}) {
        QFile::remove(staging);
        URLDownloadHelper helper(configuration(), *context);
        EXPECT_FALSE(helper.download(remote(QString::fromLatin1(c.path)))) << c.path;
        EXPECT_EQ(helper.lastDownloadError(), DownloadError::http(c.status)) << c.path;
        EXPECT_FALSE(QFile::exists(staging)) << c.path;
    }
    EXPECT_EQ(server->requestCount(QStringLiteral("/file.bin")), 1) << "no refused hop reached the file";
    EXPECT_EQ(server->requestCount(QStringLiteral("/hop6")), 0) << "the sixth hop is beyond the limit of 5";
}

TEST_F(URLDownloadHelperTest, AnHttpsDownloadRefusesARedirectToHttp)
{
    serve(QStringLiteral("file.bin"), 10'000);
    LoopbackDownloadServer plain(serveFolder);
    plain.start();
    startServer(LoopbackDownloadServer::Scheme::https);
    server->addRedirect(QStringLiteral("/down"), plain.url(QStringLiteral("/file.bin")).toString(), 302);
    auto config = configuration();
    config.sslConfiguration = server->clientSslConfiguration();
    URLDownloadHelper helper(config, *context);
    EXPECT_FALSE(helper.download(remote(QStringLiteral("down"))));
    EXPECT_EQ(helper.lastDownloadError(), DownloadError::http(302));
    EXPECT_EQ(plain.requests().size(), 0);
}

TEST_F(URLDownloadHelperTest, ABodyOfAnotherSizeThanTheExactOneIsAFailure)
{
    server->setHtmlPage(QStringLiteral("/file.bin"), "<html><body>Service unavailable</body></html>");
    auto config = configuration();
    config.expectedBytes = 10'000;
    config.expectedBytesIsExact = true;
    URLDownloadHelper helper(config, *context);
    EXPECT_FALSE(helper.download(remote(QStringLiteral("file.bin"))));
    EXPECT_EQ(helper.lastDownloadError(), DownloadError::invalidPayload());
    EXPECT_EQ(server->requests().size(), 1) << "a wrong payload is not retried";
}

TEST_F(URLDownloadHelperTest, CancellingAThrottledTransferLeavesAResumablePartialFile)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 400'000);
    server->setThrottle(100'000);
    CancellationToken token;
    auto config = configuration();
    std::atomic<bool> cancelled{false};
    config.onProgress = [&](double fraction) {
        if (fraction > 0.05 && !cancelled.exchange(true))
            token.cancel();
    };
    {
        URLDownloadHelper helper(config, *context);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(helper.download(remote(QStringLiteral("file.bin")), token));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "cancel must not wait for the body";
        EXPECT_EQ(helper.lastDownloadError(), DownloadError::cancelled());
        EXPECT_FALSE(helper.download(remote(QStringLiteral("file.bin")))) << "a cancelled helper stays cancelled";
    }
    const qint64 held = partialFileSize(staging);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, file.size());
    const auto record = DownloadResumeRecord::load(resume);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bytesHeld, held);
    EXPECT_EQ(record->validator, QString::fromLatin1(server->etagFor(QStringLiteral("file.bin"))));

    server->setThrottle(0);
    server->clearLog();
    URLDownloadHelper again(configuration(), *context);
    ASSERT_TRUE(again.download(remote(QStringLiteral("file.bin"))));
    EXPECT_EQ(contents(staging), file);
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests()[0].header("Range"), "bytes=" + QByteArray::number(held) + '-');
    EXPECT_EQ(server->requests()[0].header("If-Range"), server->etagFor(QStringLiteral("file.bin")));
    EXPECT_FALSE(QFile::exists(resume));
}

TEST_F(URLDownloadHelperTest, RetriesPauseFiveThenFifteenSecondsByDefault)
{
    const QByteArray file = serve(QStringLiteral("file.bin"), 100'000);
    server->setDropAfter(QStringLiteral("/file.bin"), 1000, 2);
    auto config = configuration();
    config.retryDelays = {};
    QList<double> pauses;
    config.retryPause = [&](double seconds) {
        pauses.append(seconds);
        return true;
    };
    URLDownloadHelper helper(config, *context);
    ASSERT_TRUE(helper.download(remote(QStringLiteral("file.bin"))));
    EXPECT_EQ(pauses, (QList<double>{5, 15}));
    EXPECT_EQ(contents(staging), file);
    EXPECT_EQ(server->requests().size(), 3);

    server->setDropAfter(QStringLiteral("/file.bin"), 10, 3);
    QFile::remove(staging);
    pauses.clear();
    URLDownloadHelper failing(config, *context);
    EXPECT_FALSE(failing.download(remote(QStringLiteral("file.bin"))));
    EXPECT_EQ(pauses, (QList<double>{5, 15})) << "three attempts in all";
    EXPECT_EQ(failing.lastDownloadError(), DownloadError::network(URLErrorCode::connectionLost));
}

TEST_F(URLDownloadHelperTest, MissingFileIsNotRetriedAndNothingLeavesWithoutStagingFile)
{
    URLDownloadHelper helper(configuration(), *context);
    EXPECT_FALSE(helper.download(remote(QStringLiteral("absent.bin"))));
    EXPECT_EQ(helper.lastDownloadError(), DownloadError::http(404));
    EXPECT_EQ(server->requests().size(), 1);

    auto config = configuration();
    config.stagingFileURL.reset();
    URLDownloadHelper unstaged(config, *context);
    EXPECT_FALSE(unstaged.download(remote(QStringLiteral("absent.bin"))));
    EXPECT_EQ(unstaged.lastDownloadError(), DownloadError::network(URLErrorCode::unsupportedURL));
    EXPECT_EQ(server->requests().size(), 1) << "no request without a staging file";
}

} // namespace
} // namespace veltor
