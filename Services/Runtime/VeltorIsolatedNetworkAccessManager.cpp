#include "Services/Runtime/VeltorIsolatedNetworkAccessManager.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace veltor {
namespace {

// Keeps no cookie and offers none.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The reply of a refused request: finished with ProtocolUnknownError and no
// data. The signals come from the event loop, so that a caller can connect to
// them after the request call returns, as with any reply.
class RefusedNetworkReply final : public QNetworkReply {
public:
    RefusedNetworkReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        setError(ProtocolUnknownError,
                 QStringLiteral("unsupported URL: %1 may not be reached under test isolation")
                     .arg(request.url().toDisplayString(QUrl::RemoveUserInfo)));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(ProtocolUnknownError);
            Q_EMIT finished();
        });
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1);
}

// The rule of the request's own redirect policy, which Qt no longer applies once
// the request is switched to user-verified redirects.
bool policyAllows(QNetworkRequest::RedirectPolicy policy, const QUrl& from, const QUrl& to)
{
    switch (policy) {
    case QNetworkRequest::NoLessSafeRedirectPolicy: return !(from.scheme() == u"https" && to.scheme() == u"http");
    case QNetworkRequest::SameOriginRedirectPolicy:
        return from.scheme() == to.scheme() && from.host() == to.host() && defaultPort(from) == defaultPort(to);
    case QNetworkRequest::UserVerifiedRedirectPolicy: return true; // the caller's handler decides
    case QNetworkRequest::ManualRedirectPolicy: return false;
    }
    return false;
}

} // namespace

VeltorIsolatedNetworkAccessManager::VeltorIsolatedNetworkAccessManager(VeltorRuntimeContext context, QObject* parent)
    : QNetworkAccessManager(parent), m_context(std::move(context))
{
    setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    setCache(nullptr);
    setCookieJar(new RefusingCookieJar(this));
    setStrictTransportSecurityEnabled(false);
}

QNetworkReply* VeltorIsolatedNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                                 QIODevice* outgoingData)
{
    if (!m_context.allowsNetwork(request.url())) {
        // QNetworkAccessManager relays the reply's finished() as its own.
        return new RefusedNetworkReply(operation, request, this);
    }

    QNetworkRequest hardened(request);
    hardened.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    hardened.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    hardened.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    hardened.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    hardened.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    const QVariant requested = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const auto policy = requested.isValid() ? QNetworkRequest::RedirectPolicy(requested.toInt()) : redirectPolicy();
    if (policy != QNetworkRequest::ManualRedirectPolicy)
        hardened.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, hardened, outgoingData);
    if (policy != QNetworkRequest::ManualRedirectPolicy)
        guardRedirects(reply, policy, request.url());
    return reply;
}

void VeltorIsolatedNetworkAccessManager::guardRedirects(QNetworkReply* reply, QNetworkRequest::RedirectPolicy policy,
                                                        const QUrl& start)
{
    auto current = std::make_shared<QUrl>(start);
    // Connected before the caller can connect, so a refused target is aborted
    // before a caller's own handler could allow it.
    connect(reply, &QNetworkReply::redirected, reply,
            [context = m_context, reply, policy, current](const QUrl& target) {
                const QUrl next = current->resolved(target);
                if (!context.allowsNetwork(next) || !policyAllows(policy, *current, next)) {
                    // Qt follows a redirect on redirectAllowed() even after
                    // abort(): cut that signal off so no later handler can.
                    QObject::disconnect(reply, &QNetworkReply::redirectAllowed, nullptr, nullptr);
                    reply->abort();
                    return;
                }
                *current = next;
                if (policy != QNetworkRequest::UserVerifiedRedirectPolicy)
                    Q_EMIT reply->redirectAllowed();
            });
}

} // namespace veltor

#include "moc_VeltorIsolatedNetworkAccessManager.cpp"
