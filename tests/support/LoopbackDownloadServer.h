#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace veltor::test {

// The one HTTP(S) server download tests talk to: bound to 127.0.0.1 only on a
// random port, serving the files below a folder. It runs on its own threads
// (one accept thread, one per connection), so blocking client code on the
// test's thread works. Every response closes its connection.
//
// Files: GET and HEAD, a single "bytes=" Range (206 with Content-Range; 416
// with "Content-Range: bytes */size" when unsatisfiable), If-Range against
// the ETag or the Last-Modified date, strong ETag and Last-Modified from the
// file's size and modification time. Behaviour per path: redirects (counted),
// an HTML error page served with status 200, a connection dropped after a
// chosen number of body bytes; for all: a throttled rate, Range switched off.
// Every request is logged (method, target, headers) for the test to read.
//
// HTTPS uses a self-signed certificate made at start for "localhost" and
// 127.0.0.1; clients trust it only through `clientSslConfiguration()` (or the
// PEM in `certificatePem()`, e.g. for curl --cacert).
class LoopbackDownloadServer {
public:
    enum class Scheme { http, https };

    struct LoggedRequest {
        QByteArray method;
        QByteArray target; // request target as sent, e.g. "/dir/file.bin?x=1"
        QByteArray path;   // the target without query, percent-decoded
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        // The first header named `name` (case-insensitive), or nullopt.
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    // Serves the files below `rootFolder` (which must exist).
    explicit LoopbackDownloadServer(QString rootFolder, Scheme scheme = Scheme::http);
    ~LoopbackDownloadServer(); // stops
    LoopbackDownloadServer(const LoopbackDownloadServer&) = delete;
    LoopbackDownloadServer& operator=(const LoopbackDownloadServer&) = delete;

    // Binds 127.0.0.1:0 and starts serving; throws std::runtime_error on failure.
    void start();
    // Closes the listener and every open connection; waits for the threads.
    void stop();

    Scheme scheme() const;
    quint16 port() const;
    const QString& rootFolder() const;
    // "http(s)://<host>:<port><path>"; host "localhost" reaches the same server
    // under a second host name (for cross-host redirects).
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

    // HTTPS only (empty for http): the certificate, to be trusted explicitly.
    QByteArray certificatePem() const;
    QSslCertificate certificate() const;
    // A default configuration whose only CA is this server's certificate.
    QSslConfiguration clientSslConfiguration() const;

    // --- behaviour (thread-safe, may change while serving) ---

    // Requests for `path` get `status` with "Location: <location>" (absolute or
    // relative, sent as given). `times` < 0: always; else only the first
    // `times` requests for the path redirect, later ones are served normally.
    void addRedirect(const QString& path, const QString& location, int status = 302, int times = -1);
    // How many redirects were answered for `path`.
    int redirectCount(const QString& path) const;
    // Requests for `path` get 200 "text/html" with `html` (a portal or error
    // page where a file was expected).
    void setHtmlPage(const QString& path, const QByteArray& html);
    // Responses for `path` are cut (connection closed, no error) once `offset`
    // bytes of the body are sent. `times` < 0: always; else for the first
    // `times` responses of that path.
    void setDropAfter(const QString& path, qint64 offset, int times = 1);
    // Body bytes per second for every response; 0 = unlimited.
    void setThrottle(qint64 bytesPerSecond);
    // Off: Range and If-Range are ignored (always 200 with the whole file),
    // and no "Accept-Ranges" is sent.
    void setRangeSupport(bool enabled);
    // Replaces the computed ETag of `path` (the value with its quotes, e.g.
    // "\"v2\""); an empty value sends no ETag for it.
    void setETag(const QString& path, const QByteArray& etag);

    // --- request log ---
    QList<LoggedRequest> requests() const;
    int requestCount(const QString& path) const;
    void clearLog();

    // The validators as this server sends them for `path` (file must exist).
    QByteArray etagFor(const QString& path) const;
    QByteArray lastModifiedFor(const QString& path) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace veltor::test
