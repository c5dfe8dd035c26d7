#include "Services/Downloads/RemoteChecksumVerifier.h"

#include "Services/Core/LineBreaks.h"

#include "Platform/FileQueries.h"
#include "Services/Downloads/HTTPSRedirectPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace veltor::RemoteChecksumVerifier {

namespace {

constexpr qsizetype digestLength = 32;
constexpr qsizetype chunkBytes = 1024 * 1024;

bool isAsciiHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isHex32(const QString& text)
{
    return text.size() == digestLength && std::all_of(text.begin(), text.end(), isAsciiHex);
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

constexpr int companionRedirectLimit = 3;
constexpr qint64 companionMaximumBytes = 4096;

// The companion body, or none for any failure. Runs on its own thread with an
// event loop; redirects are followed by hand so each hop passes `policy`.
class CompanionFetch final : public QObject {
public:
    CompanionFetch(QUrl url, HTTPSRedirectPolicy policy, int timeoutMs, VeltorRuntimeContext context,
                   std::optional<QSslConfiguration> ssl)
        : m_url(std::move(url))
        , m_policy(std::move(policy))
        , m_timeoutMs(timeoutMs)
        , m_context(std::move(context))
        , m_ssl(std::move(ssl))
    {}

    std::future<std::optional<QByteArray>> result() { return m_promise.get_future(); }

    void start()
    {
        m_manager = VeltorRuntime::makeNetworkAccessManager(m_context);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { end(std::nullopt); });
        m_timer->start(m_timeoutMs);
        send(m_url);
    }

    void stop() { end(std::nullopt); }

private:
    void send(const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setRawHeader("Accept-Encoding", "identity");
        if (m_ssl)
            request.setSslConfiguration(*m_ssl);
        m_reply = m_manager->get(request);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            if (m_reply->bytesAvailable() + m_body.size() > companionMaximumBytes)
                end(std::nullopt);
            else
                m_body += m_reply->readAll();
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void finished()
    {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const QUrl target = m_reply->url().resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
            ++m_redirects;
            if (!m_reply->hasRawHeader("Location") || !m_policy.allows(target, m_redirects, m_context))
                return end(std::nullopt);
            m_reply->disconnect(this);
            m_reply->deleteLater();
            m_body.clear();
            return send(target);
        }
        if (m_reply->error() != QNetworkReply::NoError || status != 200)
            return end(std::nullopt);
        if (m_reply->bytesAvailable() + m_body.size() > companionMaximumBytes)
            return end(std::nullopt);
        m_body += m_reply->readAll();
        end(m_body);
    }

    void end(std::optional<QByteArray> body)
    {
        if (m_ended)
            return;
        m_ended = true;
        // Deferred: this may run inside a signal of the reply or the timer.
        // The thread deletes them as it ends.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply = nullptr;
        }
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        if (m_manager)
            m_manager.release()->deleteLater();
        m_promise.set_value(std::move(body));
        thread()->quit();
    }

    QUrl m_url;
    HTTPSRedirectPolicy m_policy;
    int m_timeoutMs;
    VeltorRuntimeContext m_context;
    std::optional<QSslConfiguration> m_ssl;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_timer = nullptr;
    QByteArray m_body;
    int m_redirects = 0;
    bool m_ended = false;
    std::promise<std::optional<QByteArray>> m_promise;
};

} // namespace

std::optional<QString> parseMD5(const QString& text)
{
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
            ++lineEnd;
        QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.sliced(1);
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        if (!line.isEmpty()) {
            qsizetype i = 0;
            while (i < line.size()) {
                while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t' || line.at(i) == u'='))
                    ++i;
                const qsizetype start = i;
                while (i < line.size() && line.at(i) != u' ' && line.at(i) != u'\t' && line.at(i) != u'=')
                    ++i;
                const QString token = line.sliced(start, i - start).toString();
                if (isHex32(token))
                    return token.toLower();
            }
            return std::nullopt; // only the first non-blank line counts
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

Outcome compare(const std::optional<QString>& expected, const std::optional<QString>& actual)
{
    if (!expected || !isHex32(*expected) || !actual || !isHex32(*actual))
        return Outcome::unavailable();
    const QString published = expected->toLower();
    const QString local = actual->toLower();
    if (published == local)
        return Outcome::match();
    return Outcome::mismatch(published, local);
}

std::optional<QString> md5Hex(const QString& path, const CancellationToken& cancellation)
{
    const int fd = FileQueries::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    std::optional<QString> result;
    for (;;) {
        if (cancellation.isCancelled())
            break;
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0) {
            result = QString::fromLatin1(hash.result().toHex());
            break;
        }
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    ::close(fd);
    return result;
}

Outcome verify(const QString& file, const QUrl& sourceURL, double timeoutSeconds, const QSet<QString>& downloadHosts,
               const VeltorRuntimeContext& context, const CancellationToken& cancellation,
               const std::optional<QSslConfiguration>& sslConfiguration)
{
    const QUrl companion(sourceURL.toString(QUrl::FullyEncoded) + QStringLiteral(".md5"), QUrl::StrictMode);
    if (!companion.isValid() || companion.host().isEmpty() || !downloadHosts.contains(companion.host().toLower()))
        return Outcome::unavailable();
    if (companion.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return Outcome::unavailable();
    HTTPSRedirectPolicy policy{{companion.host().toLower()}, companionRedirectLimit};
    if (!policy.allowsProductionURL(companion, 0) && !context.isIsolated())
        return Outcome::unavailable();
    const auto transport = context.transportURL(companion);
    if (!transport || !context.allowsNetwork(*transport))
        return Outcome::unavailable();
    if (context.isIsolated())
        policy.allowedHosts = {transport->host().toLower()};
    if (cancellation.isCancelled())
        return Outcome::unavailable();

    QThread thread;
    auto* fetch = new CompanionFetch(*transport, policy, int(std::clamp(timeoutSeconds, 0.0, 3600.0) * 1000), context,
                                     sslConfiguration);
    auto body = fetch->result();
    fetch->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, fetch, [fetch] { fetch->start(); });
    std::optional<QByteArray> text;
    {
        const auto registration = cancellation.onCancel([fetch] {
            QMetaObject::invokeMethod(
                fetch, [fetch] { fetch->stop(); }, Qt::QueuedConnection);
        });
        thread.start();
        text = body.get();
        thread.wait();
    }
    delete fetch;
    if (!text)
        return Outcome::unavailable();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(*text);
    if (decoder.hasError())
        return Outcome::unavailable();
    const auto expected = parseMD5(decoded);
    if (!expected)
        return Outcome::unavailable();
    return compare(expected, md5Hex(file, cancellation));
}

} // namespace veltor::RemoteChecksumVerifier
