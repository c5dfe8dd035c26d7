#include "Services/Runtime/VeltorIsolatedNetworkAccessManager.h"

#include "Services/Runtime/VeltorRuntime.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace veltor {
namespace {

// A one-request-per-connection HTTP server on 127.0.0.1 that answers each
// request with what `respond` returns for its request head.
class LocalHttpServer {
public:
    using Responder = std::function<QByteArray(const QByteArray& head)>;

    explicit LocalHttpServer(Responder respond) : m_respond(std::move(respond))
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    m_heads.append(head);
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    socket->write(m_respond(head));
                    socket->disconnectFromHost(); // one request per connection
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const char* path = "/") const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1StringView(path)));
    }
    int connections() const { return m_connections; }
    const QList<QByteArray>& heads() const { return m_heads; }

    static QByteArray ok(const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders
            + "Connection: close\r\n\r\n" + body;
    }
    static QByteArray redirect(const QUrl& target)
    {
        return "HTTP/1.1 302 Found\r\nLocation: " + target.toEncoded()
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

private:
    QTcpServer m_server;
    Responder m_respond;
    QList<QByteArray> m_heads;
    int m_connections = 0;
};

// Waits (generously) for the reply to finish; the reply stays owned by its manager.
void awaitFinished(QNetworkReply* reply)
{
    if (reply->isFinished() && reply->property("signalled").toBool())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray requestPath(const QByteArray& head)
{
    return head.split(' ').value(1);
}

class IsolatedNetwork : public ::testing::Test {
protected:
    VeltorRuntimeContext contextFor(const LocalHttpServer& endpoint) const
    {
        return VeltorRuntimeContext(QStringLiteral("/nonexistent-veltor-root"), false, endpoint.url(), {});
    }
};

TEST_F(IsolatedNetwork, ProductionGetsAPlainManager)
{
    const auto manager = VeltorRuntime::makeNetworkAccessManager(VeltorRuntimeContext());
    EXPECT_EQ(dynamic_cast<VeltorIsolatedNetworkAccessManager*>(manager.get()), nullptr);
}

TEST_F(IsolatedNetwork, EndpointRequestsGoThroughAndOthersFailWithoutAConnection)
{
    LocalHttpServer endpoint([](const QByteArray&) { return LocalHttpServer::ok("hello"); });
    LocalHttpServer elsewhere([](const QByteArray&) { return LocalHttpServer::ok("leak"); });
    const auto manager = VeltorRuntime::makeNetworkAccessManager(contextFor(endpoint));
    ASSERT_NE(dynamic_cast<VeltorIsolatedNetworkAccessManager*>(manager.get()), nullptr);

    QNetworkReply* allowed = manager->get(QNetworkRequest(endpoint.url("/data?x=1")));
    awaitFinished(allowed);
    EXPECT_EQ(allowed->error(), QNetworkReply::NoError) << allowed->errorString().toStdString();
    EXPECT_EQ(allowed->readAll(), "hello");
    ASSERT_EQ(endpoint.heads().size(), 1);
    EXPECT_EQ(requestPath(endpoint.heads().front()), "/data?x=1");

    int managerFinished = 0;
    QObject::connect(manager.get(), &QNetworkAccessManager::finished, [&](QNetworkReply*) { ++managerFinished; });
    QNetworkReply* refused = manager->get(QNetworkRequest(elsewhere.url("/data")));
    awaitFinished(refused);
    EXPECT_EQ(refused->error(), QNetworkReply::ProtocolUnknownError);
    EXPECT_TRUE(refused->readAll().isEmpty());
    EXPECT_EQ(managerFinished, 1);
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(IsolatedNetwork, RedirectsAreFollowedOnlyWithinTheEndpoint)
{
    LocalHttpServer elsewhere([](const QByteArray&) { return LocalHttpServer::ok("leak"); });
    LocalHttpServer* self = nullptr;
    LocalHttpServer endpoint([&](const QByteArray& head) {
        const QByteArray path = requestPath(head);
        if (path == "/moved")
            return LocalHttpServer::redirect(self->url("/final"));
        if (path == "/away")
            return LocalHttpServer::redirect(elsewhere.url("/stolen"));
        return LocalHttpServer::ok("final");
    });
    self = &endpoint;
    const auto manager = VeltorRuntime::makeNetworkAccessManager(contextFor(endpoint));

    QNetworkReply* followed = manager->get(QNetworkRequest(endpoint.url("/moved")));
    awaitFinished(followed);
    EXPECT_EQ(followed->error(), QNetworkReply::NoError) << followed->errorString().toStdString();
    EXPECT_EQ(followed->readAll(), "final");

    for (const auto policy : {QNetworkRequest::NoLessSafeRedirectPolicy, QNetworkRequest::UserVerifiedRedirectPolicy}) {
        const int before = elsewhere.connections();
        QNetworkRequest request(endpoint.url("/away"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
        QNetworkReply* refused = manager->get(request);
        // A caller that allows every redirect must not get past the isolation.
        QObject::connect(refused, &QNetworkReply::redirected, refused, &QNetworkReply::redirectAllowed);
        awaitFinished(refused);
        EXPECT_NE(refused->error(), QNetworkReply::NoError);
        EXPECT_NE(refused->readAll(), "leak");
        EXPECT_EQ(elsewhere.connections(), before) << policy;
    }
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(IsolatedNetwork, CookiesAreNeitherKeptNorSent)
{
    LocalHttpServer endpoint(
        [](const QByteArray&) { return LocalHttpServer::ok("x", "Set-Cookie: session=secret\r\n"); });
    const auto manager = VeltorRuntime::makeNetworkAccessManager(contextFor(endpoint));
    for (int i = 0; i < 2; ++i)
        awaitFinished(manager->get(QNetworkRequest(endpoint.url("/"))));
    ASSERT_EQ(endpoint.heads().size(), 2);
    EXPECT_FALSE(endpoint.heads().back().toLower().contains("cookie"));
}

} // namespace
} // namespace veltor
