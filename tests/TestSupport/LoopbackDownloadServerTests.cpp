#include "LoopbackDownloadServer.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace veltor::test {
namespace {

using Scheme = LoopbackDownloadServer::Scheme;

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) % 251);
    return bytes;
}

struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QUrl finalUrl;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

struct FetchOptions {
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QSslConfiguration> ssl;
    QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy;
};

Fetched fetch(const QUrl& url, const FetchOptions& options = {})
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy); // only ever the loopback server
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, options.redirects);
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto& h : options.headers)
        request.setRawHeader(h.first, h.second);
    if (options.ssl)
        request.setSslConfiguration(*options.ssl);
    std::unique_ptr<QNetworkReply> reply(options.method == "HEAD" ? manager.head(request) : manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // generous: a loaded machine
    if (!reply->isFinished())
        loop.exec();
    Fetched f;
    EXPECT_TRUE(reply->isFinished()) << "no answer from " << url.toString().toStdString();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.error = reply->error();
    f.finalUrl = reply->url();
    f.headers = reply->rawHeaderPairs();
    return f;
}

// One raw request over a blocking socket on the test's thread.
QByteArray rawRequest(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(30000));
    socket.write(request);
    socket.waitForBytesWritten(30000);
    QByteArray answer;
    while (socket.waitForReadyRead(30000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

class LoopbackServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeFile(QStringLiteral("www/data/file.bin"), content);
        root.writeFile(QStringLiteral("www/other.bin"), QByteArray("other"));
    }
    QString www() const { return root.path() + QStringLiteral("/www"); }
    std::unique_ptr<LoopbackDownloadServer> started(Scheme scheme = Scheme::http)
    {
        auto server = std::make_unique<LoopbackDownloadServer>(www(), scheme);
        server->start();
        return server;
    }

    TestRoot root;
    const QByteArray content = patternBytes(100000);
};

TEST_F(LoopbackServerTest, GetAndHeadServeTheFileWithValidatorsAndAreLogged)
{
    auto server = started();
    FetchOptions get;
    get.headers = {{"X-Probe", "one"}};
    const Fetched f = fetch(server->url(QStringLiteral("/data/file.bin")), get);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, content);
    EXPECT_EQ(f.header("Content-Length"), QByteArray::number(content.size()));
    EXPECT_EQ(f.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(f.header("ETag"), server->etagFor(QStringLiteral("/data/file.bin")));
    EXPECT_TRUE(f.header("ETag").startsWith('"'));
    EXPECT_TRUE(f.header("Last-Modified").endsWith(" GMT"));
    EXPECT_EQ(f.header("Last-Modified"), server->lastModifiedFor(QStringLiteral("/data/file.bin")));

    FetchOptions head;
    head.method = "HEAD";
    const Fetched h = fetch(server->url(QStringLiteral("/data/file.bin")), head);
    EXPECT_EQ(h.status, 200);
    EXPECT_TRUE(h.body.isEmpty());
    EXPECT_EQ(h.header("Content-Length"), QByteArray::number(content.size()));
    EXPECT_EQ(h.header("ETag"), f.header("ETag"));

    EXPECT_EQ(fetch(server->url(QStringLiteral("/missing.bin"))).status, 404);

    const auto log = server->requests();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/data/file.bin");
    EXPECT_EQ(log[0].header("x-probe").value_or(""), "one");
    EXPECT_EQ(log[0].header("Accept-Encoding").value_or(""), "identity");
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(server->requestCount(QStringLiteral("/data/file.bin")), 2);
    server->clearLog();
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(LoopbackServerTest, ChangedFileChangesTheETagAndAnOverrideReplacesIt)
{
    auto server = started();
    const QByteArray before = server->etagFor(QStringLiteral("/other.bin"));
    root.writeFile(QStringLiteral("www/other.bin"), QByteArray("other, longer"));
    EXPECT_NE(server->etagFor(QStringLiteral("/other.bin")), before);
    server->setETag(QStringLiteral("/other.bin"), "\"v2\"");
    EXPECT_EQ(fetch(server->url(QStringLiteral("/other.bin"))).header("ETag"), "\"v2\"");
}

struct RangeCase {
    const char* name;
    QByteArray range;
    QByteArray ifRange; // "ETAG" and "DATE" stand for the current validators
    int status;
    qint64 first; // body slice for 200/206
    qint64 length;
    QByteArray contentRange;
};

TEST_F(LoopbackServerTest, RangeAndIfRangeTable)
{
    auto server = started();
    const QString path = QStringLiteral("/data/file.bin");
    const RangeCase cases[] = {
        {"closed range", "bytes=10-19", {}, 206, 10, 10, "bytes 10-19/100000"},
        {"open range", "bytes=99990-", {}, 206, 99990, 10, "bytes 99990-99999/100000"},
        {"suffix range", "bytes=-5", {}, 206, 99995, 5, "bytes 99995-99999/100000"},
        {"end clipped to size", "bytes=99998-200000", {}, 206, 99998, 2, "bytes 99998-99999/100000"},
        {"start at size", "bytes=100000-", {}, 416, 0, 0, "bytes */100000"},
        {"start past size", "bytes=500000-600000", {}, 416, 0, 0, "bytes */100000"},
        {"reversed range ignored", "bytes=20-10", {}, 200, 0, 100000, {}},
        {"garbage ignored", "items=1-2", {}, 200, 0, 100000, {}},
        {"several ranges ignored", "bytes=0-1,5-6", {}, 200, 0, 100000, {}},
        {"if-range current etag", "bytes=100-", "ETAG", 206, 100, 99900, "bytes 100-99999/100000"},
        {"if-range stale etag", "bytes=100-", "\"stale\"", 200, 0, 100000, {}},
        {"if-range weak etag", "bytes=100-", "W/ETAG", 200, 0, 100000, {}},
        {"if-range current date", "bytes=100-", "DATE", 206, 100, 99900, "bytes 100-99999/100000"},
        {"if-range other date", "bytes=100-", "Mon, 01 Jan 2001 00:00:00 GMT", 200, 0, 100000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchOptions o;
        o.headers = {{"Range", c.range}};
        QByteArray ifRange = c.ifRange;
        ifRange.replace("ETAG", server->etagFor(path));
        ifRange.replace("DATE", server->lastModifiedFor(path));
        if (!ifRange.isEmpty())
            o.headers.append({"If-Range", ifRange});
        const Fetched f = fetch(server->url(path), o);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.header("Content-Range"), c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(f.body, content.mid(c.first, c.length));
            EXPECT_EQ(f.header("Content-Length"), QByteArray::number(c.length));
        }
    }
}

TEST_F(LoopbackServerTest, RangeSupportOffServesTheWholeFile)
{
    auto server = started();
    server->setRangeSupport(false);
    FetchOptions o;
    o.headers = {{"Range", "bytes=10-19"}};
    const Fetched f = fetch(server->url(QStringLiteral("/data/file.bin")), o);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, content);
    EXPECT_TRUE(f.header("Accept-Ranges").isEmpty());
}

TEST_F(LoopbackServerTest, RedirectsSameHostCrossHostAndToASecondServerAreCountedPerPath)
{
    auto server = started();
    auto second = started();
    server->addRedirect(QStringLiteral("/same"), QStringLiteral("/data/file.bin"), 301);
    server->addRedirect(QStringLiteral("/cross"), server->url(QStringLiteral("/other.bin"), QStringLiteral("localhost")).toString());
    server->addRedirect(QStringLiteral("/elsewhere"), second->url(QStringLiteral("/other.bin")).toString(), 307);
    server->addRedirect(QStringLiteral("/once"), QStringLiteral("/other.bin"), 302, 1);

    const Fetched manual = fetch(server->url(QStringLiteral("/same")));
    EXPECT_EQ(manual.status, 301);
    EXPECT_EQ(manual.header("Location"), "/data/file.bin");

    FetchOptions follow;
    follow.redirects = QNetworkRequest::NoLessSafeRedirectPolicy;
    const Fetched same = fetch(server->url(QStringLiteral("/same")), follow);
    EXPECT_EQ(same.body, content);
    EXPECT_EQ(same.finalUrl, server->url(QStringLiteral("/data/file.bin")));

    const Fetched cross = fetch(server->url(QStringLiteral("/cross")), follow);
    EXPECT_EQ(cross.body, "other");
    EXPECT_EQ(cross.finalUrl.host(), QStringLiteral("localhost"));
    const auto log = server->requests();
    EXPECT_EQ(log.last().header("Host").value_or(""), "localhost:" + QByteArray::number(server->port()));

    const Fetched elsewhere = fetch(server->url(QStringLiteral("/elsewhere")), follow);
    EXPECT_EQ(elsewhere.body, "other");
    EXPECT_EQ(elsewhere.finalUrl.port(), second->port());
    EXPECT_EQ(second->requestCount(QStringLiteral("/other.bin")), 1);

    EXPECT_EQ(fetch(server->url(QStringLiteral("/once"))).status, 302);
    EXPECT_EQ(fetch(server->url(QStringLiteral("/once"))).status, 404); // served normally: no such file

    EXPECT_EQ(server->redirectCount(QStringLiteral("/same")), 2);
    EXPECT_EQ(server->redirectCount(QStringLiteral("/cross")), 1);
    EXPECT_EQ(server->redirectCount(QStringLiteral("/elsewhere")), 1);
    EXPECT_EQ(server->redirectCount(QStringLiteral("/once")), 1);
    EXPECT_EQ(server->redirectCount(QStringLiteral("/data/file.bin")), 0);
}

TEST_F(LoopbackServerTest, HtmlPageIsServedWithStatus200)
{
    auto server = started();
    server->setHtmlPage(QStringLiteral("/data/file.bin"), "<html><body>Please log in</body></html>");
    const Fetched f = fetch(server->url(QStringLiteral("/data/file.bin")));
    EXPECT_EQ(f.status, 200);
    EXPECT_TRUE(f.header("Content-Type").startsWith("text/html"));
    EXPECT_EQ(f.body, "<html><body>Please log in</body></html>");
}

TEST_F(LoopbackServerTest, DropCutsTheBodyAtTheOffsetForTheChosenNumberOfResponses)
{
    for (const Scheme scheme : {Scheme::http, Scheme::https}) {
        SCOPED_TRACE(scheme == Scheme::http ? "http" : "https");
        auto server = started(scheme);
        FetchOptions o;
        if (scheme == Scheme::https)
            o.ssl = server->clientSslConfiguration();
        server->setDropAfter(QStringLiteral("/data/file.bin"), 40000, 1);
        const Fetched cut = fetch(server->url(QStringLiteral("/data/file.bin")), o);
        EXPECT_NE(cut.error, QNetworkReply::NoError);
        EXPECT_LE(cut.body.size(), 40000);
        EXPECT_EQ(cut.body, content.left(cut.body.size()));
        const Fetched whole = fetch(server->url(QStringLiteral("/data/file.bin")), o);
        EXPECT_EQ(whole.error, QNetworkReply::NoError);
        EXPECT_EQ(whole.body, content);
    }
}

TEST_F(LoopbackServerTest, DropOffsetCountsBodyBytesOfARangeResponse)
{
    auto server = started();
    server->setDropAfter(QStringLiteral("/data/file.bin"), 1000, -1);
    const QByteArray answer = rawRequest(server->port(),
                                         "GET /data/file.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=500-\r\n\r\n");
    const int split = answer.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 206 "));
    EXPECT_EQ(answer.mid(split + 4), content.mid(500, 1000));
}

// Many transfers at once, some cut: every complete one is byte-exact and the
// cut ones are exactly as many as asked for (the per-path counts are shared).
TEST_F(LoopbackServerTest, ParallelTransfersWithCutsStayConsistent)
{
    auto server = started();
    server->setDropAfter(QStringLiteral("/data/file.bin"), 12345, 5);
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (int i = 0; i < 24; ++i)
        replies.emplace_back(manager.get(QNetworkRequest(server->url(QStringLiteral("/data/file.bin")))));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r->isFinished(); }))
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    int complete = 0, cut = 0;
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply->isFinished());
        const QByteArray body = reply->readAll();
        if (reply->error() == QNetworkReply::NoError) {
            EXPECT_EQ(body, content);
            ++complete;
        } else {
            EXPECT_EQ(body, content.left(body.size()));
            ++cut;
        }
    }
    EXPECT_EQ(cut, 5);
    EXPECT_EQ(complete, 19);
    EXPECT_EQ(server->requestCount(QStringLiteral("/data/file.bin")), 24);
}

TEST_F(LoopbackServerTest, ThrottleHoldsTheRate)
{
    auto server = started();
    server->setThrottle(40000);
    QElapsedTimer timer;
    timer.start();
    const Fetched f = fetch(server->url(QStringLiteral("/data/file.bin")));
    EXPECT_EQ(f.body, content);
    // 100 kB at 40 kB/s cannot arrive in under two seconds; only a lower bound.
    EXPECT_GE(timer.elapsed(), 2000);
}

TEST_F(LoopbackServerTest, HttpsIsTrustedOnlyThroughTheExplicitCertificate)
{
    auto server = started(Scheme::https);
    EXPECT_TRUE(server->certificatePem().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_FALSE(server->certificate().isNull());

    const Fetched untrusted = fetch(server->url(QStringLiteral("/data/file.bin")));
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(untrusted.body.isEmpty());

    FetchOptions o;
    o.ssl = server->clientSslConfiguration();
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        const Fetched f = fetch(server->url(QStringLiteral("/data/file.bin"), host), o);
        EXPECT_EQ(f.error, QNetworkReply::NoError);
        EXPECT_EQ(f.body, content);
    }
    o.headers = {{"Range", "bytes=-3"}};
    const Fetched tail = fetch(server->url(QStringLiteral("/data/file.bin")), o);
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, content.right(3));
}

TEST_F(LoopbackServerTest, PathsOutsideTheRootAndOtherMethodsAreRefused)
{
    root.writeFile(QStringLiteral("secret.txt"), "secret");
    auto server = started();
    EXPECT_TRUE(rawRequest(server->port(), "GET /%2e%2e/secret.txt HTTP/1.1\r\nHost: x\r\n\r\n")
                    .startsWith("HTTP/1.1 404 "));
    EXPECT_TRUE(rawRequest(server->port(), "GET /data HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404 "));
    EXPECT_TRUE(rawRequest(server->port(), "POST /other.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    .startsWith("HTTP/1.1 405 "));
}

TEST_F(LoopbackServerTest, ListensOnlyOnIPv4Loopback)
{
    auto server = started();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHostIPv6, server->port());
    EXPECT_FALSE(socket.waitForConnected(5000));
}

TEST_F(LoopbackServerTest, StopEndsAThrottledTransferPromptly)
{
    auto server = started();
    server->setThrottle(1000);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(socket.waitForConnected(30000));
    socket.write("GET /data/file.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(socket.waitForReadyRead(30000));
    server->stop(); // would take 100 s if the body kept going
    EXPECT_TRUE(socket.waitForDisconnected(30000) || socket.state() == QAbstractSocket::UnconnectedState);
}

TEST_F(LoopbackServerTest, CurlResumesOverHttpsWithTheCertificate)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        GTEST_SKIP() << "curl not installed";
    auto server = started(Scheme::https);
    const QString ca = root.writeFile(QStringLiteral("ca.pem"), server->certificatePem());
    const QString out = root.writeFile(QStringLiteral("partial.bin"), content.left(30000));
    QProcess process;
    process.start(curl, {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                         QStringLiteral("--cacert"), ca, QStringLiteral("-C"), QStringLiteral("-"),
                         QStringLiteral("-o"), out, server->url(QStringLiteral("/data/file.bin")).toString()});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    const auto log = server->requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].header("Range").value_or(""), "bytes=30000-");
}

} // namespace
} // namespace veltor::test
