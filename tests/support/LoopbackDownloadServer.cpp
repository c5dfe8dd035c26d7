#include "LoopbackDownloadServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltor::test {

namespace {

// Large blocks keep a big unthrottled file fast (benchmarks compare against it).
constexpr qint64 kChunk = 256 * 1024;
constexpr int kMaxHeaderBytes = 64 * 1024;

struct RedirectRule {
    QByteArray location;
    int status = 302;
    int remaining = -1;
};

struct DropRule {
    qint64 offset = 0;
    int remaining = 1;
};

QByteArray httpDate(time_t t)
{
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tmv {};
    gmtime_r(&t, &tmv);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tmv.tm_wday], tmv.tm_mday,
                  months[tmv.tm_mon], tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return QByteArray(buf);
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Status";
    }
}

// One accepted connection, plain or TLS, with blocking reads and writes.
struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;

    qint64 read(char* buf, qint64 len)
    {
        if (ssl) {
            const int n = SSL_read(ssl, buf, int(len));
            return n > 0 ? n : -1;
        }
        for (;;) {
            const ssize_t n = ::recv(fd, buf, size_t(len), 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 ? n : -1;
        }
    }

    bool writeAll(const char* buf, qint64 len)
    {
        while (len > 0) {
            qint64 n;
            if (ssl) {
                n = SSL_write(ssl, buf, int(len));
                if (n <= 0)
                    return false;
            } else {
                n = ::send(fd, buf, size_t(len), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
            }
            buf += n;
            len -= n;
        }
        return true;
    }
    bool writeAll(const QByteArray& bytes) { return writeAll(bytes.constData(), bytes.size()); }
};

struct ParsedRange {
    bool present = false;     // a usable single "bytes=" range was sent
    bool satisfiable = true;
    qint64 first = 0;
    qint64 last = 0;          // inclusive
};

// A single "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else (several
// ranges, other units, bad syntax) is ignored as the standard allows.
ParsedRange parseRange(const QByteArray& value, qint64 size)
{
    ParsedRange r;
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes=") || v.contains(','))
        return r;
    const QByteArray spec = v.mid(6).trimmed();
    const int dash = spec.indexOf('-');
    if (dash < 0)
        return r;
    const QByteArray a = spec.left(dash).trimmed();
    const QByteArray b = spec.mid(dash + 1).trimmed();
    bool okA = true, okB = true;
    const qint64 first = a.isEmpty() ? -1 : a.toLongLong(&okA);
    const qint64 last = b.isEmpty() ? -1 : b.toLongLong(&okB);
    if (!okA || !okB || (a.isEmpty() && b.isEmpty()) || first < -1 || last < -1)
        return r;
    r.present = true;
    if (a.isEmpty()) { // suffix
        if (last == 0 || size == 0) {
            r.satisfiable = false;
            return r;
        }
        r.first = std::max<qint64>(0, size - last);
        r.last = size - 1;
        return r;
    }
    if (!b.isEmpty() && last < first) {
        r.present = false; // invalid: ignored
        return r;
    }
    if (first >= size) {
        r.satisfiable = false;
        return r;
    }
    r.first = first;
    r.last = b.isEmpty() ? size - 1 : std::min(last, size - 1);
    return r;
}

QByteArray toHex(quint64 v) { return QByteArray::number(v, 16); }

} // namespace

std::optional<QByteArray> LoopbackDownloadServer::LoggedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

struct LoopbackDownloadServer::State {
    QString root;
    Scheme scheme;
    quint16 port = 0;
    int listenFd = -1;
    SSL_CTX* ctx = nullptr;
    QByteArray certPem;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex mutex; // guards everything below
    // One per connection; finished ones are joined by the accept loop, so many
    // short downloads do not pile up threads.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> connectionThreads;
    std::set<int> openFds;
    QHash<QString, RedirectRule> redirects;
    QHash<QString, int> redirectCounts;
    QHash<QString, QByteArray> htmlPages;
    QHash<QString, DropRule> drops;
    QHash<QString, QByteArray> etags;
    qint64 throttle = 0;
    bool rangeSupport = true;
    QList<LoggedRequest> log;

    void acceptLoop();
    void serve(int fd);
    void handle(Connection& c, const LoggedRequest& req);
    bool sendBody(Connection& c, int fileFd, qint64 start, qint64 length, std::optional<qint64> dropAt);
    bool fileValidators(const QString& path, qint64* size, QByteArray* etag, QByteArray* lastModified) const;
    void makeCertificate();
};

LoopbackDownloadServer::LoopbackDownloadServer(QString rootFolder, Scheme scheme)
    : d(std::make_unique<State>())
{
    d->root = QDir(rootFolder).absolutePath();
    d->scheme = scheme;
}

LoopbackDownloadServer::~LoopbackDownloadServer() { stop(); }

void LoopbackDownloadServer::State::makeCertificate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x)
        throw std::runtime_error("loopback server: key generation failed");
    X509_set_version(x, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Veltor loopback test server"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    const std::pair<int, const char*> exts[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
    };
    for (const auto& [nid, value] : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (!ext)
            throw std::runtime_error("loopback server: certificate extension failed");
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(x, key, EVP_sha256()))
        throw std::runtime_error("loopback server: signing failed");

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    certPem = QByteArray(data, int(len));
    BIO_free(bio);

    ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
        throw std::runtime_error("loopback server: TLS context failed");
    X509_free(x);
    EVP_PKEY_free(key);
}

void LoopbackDownloadServer::start()
{
    if (d->listenFd >= 0)
        return;
    if (!QFileInfo(d->root).isDir())
        throw std::runtime_error("loopback server: root folder missing");
    // A client that goes away mid-write must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (d->scheme == Scheme::https && !d->ctx)
        d->makeCertificate();

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("loopback server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    d->listenFd = fd;
    d->stopping = false;
    d->acceptThread = std::thread([s = d.get()] { s->acceptLoop(); });
}

void LoopbackDownloadServer::stop()
{
    if (d->listenFd < 0)
        return;
    d->stopping = true;
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    ::close(d->listenFd);
    d->listenFd = -1;
    std::vector<State::Worker> threads;
    {
        std::lock_guard lock(d->mutex);
        for (int fd : d->openFds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(d->connectionThreads);
    }
    for (auto& t : threads)
        t.thread.join();
    if (d->ctx) {
        SSL_CTX_free(d->ctx);
        d->ctx = nullptr;
    }
}

void LoopbackDownloadServer::State::acceptLoop()
{
    while (!stopping) {
        std::vector<Worker> finished;
        {
            std::lock_guard lock(mutex);
            auto split = std::stable_partition(connectionThreads.begin(), connectionThreads.end(),
                                               [](const Worker& w) { return !*w.done; });
            std::move(split, connectionThreads.end(), std::back_inserter(finished));
            connectionThreads.erase(split, connectionThreads.end());
        }
        for (auto& w : finished)
            w.thread.join();
        pollfd p{listenFd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Generous limits: a stalled client never holds a thread forever.
        timeval tv{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            break;
        }
        openFds.insert(fd);
        auto done = std::make_shared<std::atomic<bool>>(false);
        connectionThreads.push_back({std::thread([this, fd, done] {
                                         serve(fd);
                                         *done = true;
                                     }),
                                     done});
    }
}

void LoopbackDownloadServer::State::serve(int fd)
{
    Connection c;
    c.fd = fd;
    bool ok = true;
    if (ctx) {
        c.ssl = SSL_new(ctx);
        SSL_set_fd(c.ssl, fd);
        ok = SSL_accept(c.ssl) == 1;
        ERR_clear_error();
    }
    QByteArray head;
    if (ok) {
        char buf[4096];
        while (!head.contains("\r\n\r\n") && head.size() < kMaxHeaderBytes) {
            const qint64 n = c.read(buf, sizeof buf);
            if (n <= 0) {
                ok = false;
                break;
            }
            head.append(buf, int(n));
        }
        ok = ok && head.contains("\r\n\r\n");
    }
    if (ok) {
        const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        LoggedRequest req;
        req.method = requestLine.value(0);
        req.target = requestLine.value(1);
        const int q = req.target.indexOf('?');
        req.path = QByteArray::fromPercentEncoding(q >= 0 ? req.target.left(q) : req.target);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        {
            std::lock_guard lock(mutex);
            log.append(req);
        }
        if (requestLine.size() != 3 || !req.target.startsWith('/'))
            c.writeAll(QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        else
            handle(c, req);
    }
    if (c.ssl) {
        if (ok)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        ERR_clear_error();
    }
    {
        std::lock_guard lock(mutex);
        openFds.erase(fd);
    }
    ::close(fd);
}

bool LoopbackDownloadServer::State::fileValidators(const QString& path, qint64* size, QByteArray* etag,
                                                   QByteArray* lastModified) const
{
    // No ".." may climb out of the root.
    const QStringList segments = path.split('/', Qt::SkipEmptyParts);
    if (segments.contains(QStringLiteral("..")))
        return false;
    const QByteArray local = QFile::encodeName(root + '/' + segments.join('/'));
    struct stat st {};
    if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = st.st_size;
    const quint64 mtimeNs = quint64(st.st_mtim.tv_sec) * 1000000000ull + quint64(st.st_mtim.tv_nsec);
    auto custom = etags.constFind(path);
    *etag = custom != etags.cend() ? *custom : '"' + toHex(quint64(st.st_size)) + '-' + toHex(mtimeNs) + '"';
    *lastModified = httpDate(st.st_mtim.tv_sec);
    return true;
}

void LoopbackDownloadServer::State::handle(Connection& c, const LoggedRequest& req)
{
    const QString path = QString::fromUtf8(req.path);
    const bool head = req.method == "HEAD";
    auto simple = [&](int status, const QByteArray& extraHeaders, const QByteArray& body,
                      const QByteArray& type = "text/plain") {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        out += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += extraHeaders + "Connection: close\r\n\r\n";
        if (!head)
            out += body;
        c.writeAll(out);
    };

    if (req.method != "GET" && !head) {
        simple(405, "Allow: GET, HEAD\r\n", "method not allowed\n");
        return;
    }

    std::optional<RedirectRule> redirect;
    bool ranges;
    std::optional<qint64> dropAt;
    QByteArray html;
    bool isHtml = false;
    qint64 size = 0;
    QByteArray etag, lastModified;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        auto r = redirects.find(path);
        if (r != redirects.end() && r->remaining != 0) {
            if (r->remaining > 0)
                --r->remaining;
            ++redirectCounts[path];
            redirect = *r;
        }
        ranges = rangeSupport;
        auto h = htmlPages.constFind(path);
        if (h != htmlPages.cend()) {
            isHtml = true;
            html = *h;
        }
        if (!isHtml && !redirect) {
            auto dr = drops.find(path);
            if (dr != drops.end() && dr->remaining != 0) {
                if (dr->remaining > 0)
                    --dr->remaining;
                dropAt = dr->offset;
            }
        }
        found = !isHtml && !redirect && fileValidators(path, &size, &etag, &lastModified);
    }
    if (redirect) {
        simple(redirect->status, "Location: " + redirect->location + "\r\n", "redirect\n");
        return;
    }
    if (isHtml) {
        simple(200, {}, html, "text/html; charset=utf-8");
        return;
    }
    if (!found) {
        simple(404, {}, "not found\n");
        return;
    }

    QByteArray validators;
    if (!etag.isEmpty())
        validators += "ETag: " + etag + "\r\n";
    validators += "Last-Modified: " + lastModified + "\r\n";
    if (ranges)
        validators += "Accept-Ranges: bytes\r\n";

    int status = 200;
    qint64 first = 0, length = size;
    QByteArray extra;
    const auto rangeHeader = req.header("Range");
    if (ranges && rangeHeader) {
        bool honour = true;
        if (const auto ifRange = req.header("If-Range")) {
            const QByteArray v = ifRange->trimmed();
            if (v.startsWith('"') || v.startsWith("W/"))
                honour = !etag.isEmpty() && !v.startsWith("W/") && v == etag; // strong comparison
            else
                honour = v == lastModified;
        }
        if (honour) {
            const ParsedRange pr = parseRange(*rangeHeader, size);
            if (pr.present && !pr.satisfiable) {
                simple(416, validators + "Content-Range: bytes */" + QByteArray::number(size) + "\r\n", {});
                return;
            }
            if (pr.present) {
                status = 206;
                first = pr.first;
                length = pr.last - pr.first + 1;
                extra = "Content-Range: bytes " + QByteArray::number(pr.first) + '-' + QByteArray::number(pr.last) +
                        '/' + QByteArray::number(size) + "\r\n";
            }
        }
    }

    const QByteArray local = QFile::encodeName(root + '/' + path.split('/', Qt::SkipEmptyParts).join('/'));
    const int fileFd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fileFd < 0) {
        simple(404, {}, "not found\n");
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    out += validators + extra + "Connection: close\r\n\r\n";
    if (c.writeAll(out) && !head) {
        sendBody(c, fileFd, first, length, dropAt);
    }
    ::close(fileFd);
}

bool LoopbackDownloadServer::State::sendBody(Connection& c, int fileFd, qint64 start, qint64 length,
                                             std::optional<qint64> dropAt)
{
    using clock = std::chrono::steady_clock;
    const auto began = clock::now();
    qint64 sent = 0;
    std::vector<char> buf(kChunk);
    while (sent < length && !stopping) {
        qint64 rate;
        {
            std::lock_guard lock(mutex);
            rate = throttle;
        }
        qint64 want = std::min<qint64>(kChunk, length - sent);
        if (rate > 0)
            want = std::min<qint64>(want, std::max<qint64>(1, rate / 20));
        if (dropAt)
            want = std::min<qint64>(want, *dropAt - sent);
        if (want <= 0)
            break; // reached the drop offset
        const ssize_t n = ::pread(fileFd, buf.data(), size_t(want), start + sent);
        if (n <= 0)
            break;
        if (!c.writeAll(buf.data(), n))
            return false;
        sent += n;
        if (rate > 0) {
            const auto due = began + std::chrono::microseconds(sent * 1000000 / rate);
            while (clock::now() < due && !stopping)
                std::this_thread::sleep_for(std::min<clock::duration>(due - clock::now(), std::chrono::milliseconds(20)));
        }
    }
    if (dropAt && sent >= *dropAt && sent < length) {
        // Cut without a TLS close_notify: the client must see a broken body.
        if (c.ssl) {
            SSL_set_quiet_shutdown(c.ssl, 1);
            SSL_set_shutdown(c.ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        }
        ::shutdown(c.fd, SHUT_RDWR);
        return false;
    }
    return sent == length;
}

LoopbackDownloadServer::Scheme LoopbackDownloadServer::scheme() const { return d->scheme; }
quint16 LoopbackDownloadServer::port() const { return d->port; }
const QString& LoopbackDownloadServer::rootFolder() const { return d->root; }

QUrl LoopbackDownloadServer::url(const QString& path, const QString& host) const
{
    QUrl u;
    u.setScheme(d->scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(host);
    u.setPort(d->port);
    u.setPath(path.startsWith('/') ? path : '/' + path);
    return u;
}

QByteArray LoopbackDownloadServer::certificatePem() const { return d->certPem; }

QSslCertificate LoopbackDownloadServer::certificate() const
{
    return d->certPem.isEmpty() ? QSslCertificate() : QSslCertificate(d->certPem, QSsl::Pem);
}

QSslConfiguration LoopbackDownloadServer::clientSslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({certificate()});
    return config;
}

void LoopbackDownloadServer::addRedirect(const QString& path, const QString& location, int status, int times)
{
    std::lock_guard lock(d->mutex);
    d->redirects.insert(path, RedirectRule{location.toUtf8(), status, times});
}

int LoopbackDownloadServer::redirectCount(const QString& path) const
{
    std::lock_guard lock(d->mutex);
    return d->redirectCounts.value(path);
}

void LoopbackDownloadServer::setHtmlPage(const QString& path, const QByteArray& html)
{
    std::lock_guard lock(d->mutex);
    d->htmlPages.insert(path, html);
}

void LoopbackDownloadServer::setDropAfter(const QString& path, qint64 offset, int times)
{
    std::lock_guard lock(d->mutex);
    d->drops.insert(path, DropRule{offset, times});
}

void LoopbackDownloadServer::setThrottle(qint64 bytesPerSecond)
{
    std::lock_guard lock(d->mutex);
    d->throttle = std::max<qint64>(0, bytesPerSecond);
}

void LoopbackDownloadServer::setRangeSupport(bool enabled)
{
    std::lock_guard lock(d->mutex);
    d->rangeSupport = enabled;
}

void LoopbackDownloadServer::setETag(const QString& path, const QByteArray& etag)
{
    std::lock_guard lock(d->mutex);
    d->etags.insert(path, etag);
}

QList<LoopbackDownloadServer::LoggedRequest> LoopbackDownloadServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

int LoopbackDownloadServer::requestCount(const QString& path) const
{
    std::lock_guard lock(d->mutex);
    const QByteArray p = path.toUtf8();
    return int(std::count_if(d->log.cbegin(), d->log.cend(), [&](const LoggedRequest& r) { return r.path == p; }));
}

void LoopbackDownloadServer::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

QByteArray LoopbackDownloadServer::etagFor(const QString& path) const
{
    std::lock_guard lock(d->mutex);
    qint64 size;
    QByteArray etag, lm;
    return d->fileValidators(path, &size, &etag, &lm) ? etag : QByteArray();
}

QByteArray LoopbackDownloadServer::lastModifiedFor(const QString& path) const
{
    std::lock_guard lock(d->mutex);
    qint64 size;
    QByteArray etag, lm;
    return d->fileValidators(path, &size, &etag, &lm) ? lm : QByteArray();
}

} // namespace veltor::test
