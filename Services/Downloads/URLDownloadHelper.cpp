#include "Services/Downloads/URLDownloadHelper.h"

#include "Platform/PosixError.h"
#include "Services/Downloads/DownloadResumeRecord.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace veltor {

namespace detail {

namespace {

// Keeps no cookie and offers none: a download never carries a session.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The request layer's codes for what QNetworkReply reports.
int urlErrorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: return URLErrorCode::cancelled;
    case QNetworkReply::TimeoutError: return URLErrorCode::timedOut;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError: return URLErrorCode::unsupportedURL;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return URLErrorCode::tooManyRedirects;
    case QNetworkReply::HostNotFoundError: return -1003;
    case QNetworkReply::ConnectionRefusedError: return -1004;
    case QNetworkReply::SslHandshakeFailedError: return -1200;
    case QNetworkReply::ProtocolFailure: return URLErrorCode::badServerResponse;
    default: break;
    }
    if (error >= QNetworkReply::ContentAccessDenied)
        return URLErrorCode::badServerResponse;
    return URLErrorCode::connectionLost;
}

std::optional<QByteArray> header(const QNetworkReply* reply, const char* name)
{
    if (!reply->hasRawHeader(name))
        return std::nullopt;
    return reply->rawHeader(name);
}

constexpr qint64 blockBytes = 256 * 1024;

} // namespace

// One request on its own thread: owns the network access manager and the
// reply, hands the response head, the body blocks and the end to the helper,
// and aborts the reply when the helper (or cancel()) says so.
class URLTransferWorker final : public QObject {
public:
    URLTransferWorker(URLDownloadHelper* helper, quint64 request, QNetworkRequest networkRequest)
        : m_helper(helper), m_request(request), m_networkRequest(std::move(networkRequest))
    {
    }

    void start()
    {
        m_manager = VeltorRuntime::makeNetworkAccessManager(m_helper->m_context);
        m_manager->setCookieJar(new NoCookieJar(m_manager.get()));
        // No stored or prompted credentials: an authentication challenge fails.
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        send(m_networkRequest);
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            abortReply(false);
        });
        m_deadline->start(m_helper->m_config.resourceTimeoutMs);
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(m_helper->m_config.inactivityTimeoutMs);
        connect(m_idle, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            abortReply(false);
        });
        m_idle->start();
    }

    // From any thread through a queued call.
    void abortReply(bool byUs)
    {
        if (byUs)
            m_abortedByUs = true;
        if (m_reply && m_reply->isRunning())
            m_reply->abort();
    }

    // The last call on the thread: nothing of the request outlives it.
    void shutDown()
    {
        m_ended = true;
        delete m_deadline;
        m_deadline = nullptr;
        delete m_idle;
        m_idle = nullptr;
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
            delete m_reply;
            m_reply = nullptr;
        }
        m_manager.reset();
        thread()->quit();
    }

private:
    // Redirects are followed here, one new request per hop, so that every hop
    // passes the policy before anything is sent to it.
    void send(QNetworkRequest request)
    {
        m_reply = m_manager->get(request);
        m_reply->setReadBufferSize(4 * blockBytes);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { decide(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { drain(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    }

    static bool isRedirectStatus(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // A redirect head: follow it when the policy allows the hop, else end.
    // Returns true when the head was a redirect.
    bool followRedirect(int status)
    {
        if (!isRedirectStatus(status) || !m_reply->hasRawHeader("Location"))
            return false;
        const QUrl target = m_reply->url().resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
        QNetworkReply* old = m_reply;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
        m_reply = nullptr;
        if (!m_helper->allowRedirect(m_request, target, status)) {
            m_ended = true; // the helper has recorded the status and finished the request
            return true;
        }
        QNetworkRequest next = m_networkRequest;
        next.setUrl(target);
        send(next);
        return true;
    }

    void decide()
    {
        if (m_decided || m_ended || !m_reply)
            return;
        m_idle->start();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        if (followRedirect(status.toInt()))
            return;
        m_decided = true;
        URLDownloadHelper::ResponseHead head;
        head.status = status.toInt();
        head.finalURL = m_reply->url();
        head.contentRange = header(m_reply, "Content-Range");
        head.contentLength = header(m_reply, "Content-Length");
        head.etag = header(m_reply, "ETag");
        head.lastModified = header(m_reply, "Last-Modified");
        m_accepted = m_helper->acceptResponse(m_request, head);
        if (!m_accepted)
            abortReply(true);
    }

    void drain()
    {
        decide();
        if (!m_accepted || m_ended || !m_reply)
            return;
        m_idle->start();
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray block = m_reply->read(blockBytes);
            if (block.isEmpty())
                break;
            if (!m_helper->writeBlock(m_request, block)) {
                m_accepted = false;
                abortReply(true);
                return;
            }
        }
    }

    void onFinished()
    {
        if (m_ended || !m_reply)
            return;
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error == QNetworkReply::NoError || m_reply->bytesAvailable() > 0)
            drain();
        if (m_ended || !m_reply || !m_reply->isFinished())
            return; // a redirect was followed
        m_deadline->stop();
        m_idle->stop();
        std::optional<int> code;
        if (error != QNetworkReply::NoError)
            code = m_timedOut ? URLErrorCode::timedOut : urlErrorCode(error);
        else if (!m_decided)
            code = URLErrorCode::badServerResponse; // no HTTP head at all
        m_helper->complete(m_request, code, m_abortedByUs);
    }

    URLDownloadHelper* m_helper;
    const quint64 m_request;
    QNetworkRequest m_networkRequest;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_deadline = nullptr;
    QTimer* m_idle = nullptr;
    bool m_decided = false;
    bool m_accepted = false;
    bool m_abortedByUs = false;
    bool m_timedOut = false;
    bool m_ended = false;
};

} // namespace detail

using namespace DownloadResponseChecks;

URLDownloadHelper::URLDownloadHelper(Configuration configuration, const VeltorRuntimeContext& context)
    : m_config(std::move(configuration)), m_context(context), m_currentResumeValidator(m_config.resumeValidator)
{
    m_clock.start();
}

URLDownloadHelper::~URLDownloadHelper() = default;

std::exception_ptr URLDownloadHelper::lastError() const
{
    std::lock_guard lock(m_lock);
    return m_lastError;
}

std::optional<DownloadError> URLDownloadHelper::lastDownloadError() const
{
    const std::exception_ptr error = lastError();
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& downloadError) {
        return downloadError;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> URLDownloadHelper::resumeValidator() const
{
    std::lock_guard lock(m_lock);
    return m_currentResumeValidator;
}

bool URLDownloadHelper::lastErrorIsCancelledLocked() const
{
    if (!m_lastError)
        return false;
    try {
        std::rethrow_exception(m_lastError);
    } catch (const DownloadError& error) {
        return error.kind() == DownloadError::Kind::network && error.code() == URLErrorCode::cancelled;
    } catch (...) {
        return false;
    }
}

void URLDownloadHelper::log(const QString& line) const
{
    if (m_config.logSink)
        m_config.logSink(line);
}

void URLDownloadHelper::cancel()
{
    std::lock_guard lock(m_lock);
    m_userCancellationRequested = true;
    m_lastError = std::make_exception_ptr(DownloadError::cancelled());
    if (m_activeWorker) {
        detail::URLTransferWorker* worker = m_activeWorker;
        QMetaObject::invokeMethod(worker, [worker] { worker->abortReply(false); }, Qt::QueuedConnection);
    }
    m_activeFile.close();
    if (m_continuationPending)
        finishLocked(std::nullopt);
    m_wake.notify_all();
}

void URLDownloadHelper::forceCancel()
{
    {
        std::lock_guard lock(m_lock);
        m_forceCancellationRequested = true;
    }
    cancel();
}

void URLDownloadHelper::finishLocked(std::optional<QString> result)
{
    m_activeFile.close();
    if (!m_continuationPending)
        return;
    m_continuationPending = false;
    m_continuationResult = std::move(result);
    m_wake.notify_all();
}

void URLDownloadHelper::clearActiveLocked()
{
    m_activeRedirectPolicy.reset();
    m_activeStagingURL.reset();
}

bool URLDownloadHelper::defaultRetryPause(double seconds)
{
    std::unique_lock lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
    m_wake.wait_until(lock, deadline, [this] { return isCancelledLocked(); });
    return !isCancelledLocked();
}

void URLDownloadHelper::removeResumeRecord() const
{
    if (m_config.resumeFileURL)
        QFile::remove(*m_config.resumeFileURL);
}

void URLDownloadHelper::saveResumeRecord(const QUrl& url)
{
    if (!m_config.resumeFileURL || !m_config.stagingFileURL)
        return;
    const qint64 held = partialFileSize(*m_config.stagingFileURL);
    if (held <= 0) {
        removeResumeRecord();
        return;
    }
    DownloadResumeRecord record;
    record.sourceURL = url;
    record.bytesHeld = held;
    {
        std::lock_guard lock(m_lock);
        record.validator = m_currentResumeValidator;
        if (m_responseExpectedTotal && *m_responseExpectedTotal >= held)
            record.expectedTotal = m_responseExpectedTotal;
    }
    try {
        record.save(*m_config.resumeFileURL);
    } catch (const Error&) {
        // Without the record the next run still resumes by range, only without If-Range.
    }
}

std::optional<QString> URLDownloadHelper::download(const QUrl& url, const CancellationToken& cancellation)
{
    const auto unsupported = [this] {
        std::lock_guard lock(m_lock);
        m_lastError = std::make_exception_ptr(DownloadError::network(URLErrorCode::unsupportedURL));
        return std::nullopt;
    };
    const auto transport = m_context.transportURL(url);
    if (!transport || !m_context.allowsNetwork(*transport))
        return unsupported();
    const auto policy = HTTPSRedirectPolicy::transportPolicy(url, m_config.redirectPolicy, m_context);
    if (!policy || !policy->allows(*transport, 0, m_context) || !m_config.stagingFileURL)
        return unsupported();
    const QString staging = *m_config.stagingFileURL;
    {
        std::lock_guard lock(m_lock);
        if (isCancelledLocked())
            return std::nullopt;
        m_activeRedirectPolicy = policy;
        m_activeStagingURL = staging;
    }
    const CancellationToken::Registration registration = cancellation.onCancel([this] { cancel(); });
    m_progressGate.reset();
    // A record that still describes the staging file lends its validator to the range request.
    if (m_config.resumeFileURL && !m_config.suppressResumeFileRead) {
        const auto record = DownloadResumeRecord::load(*m_config.resumeFileURL);
        std::lock_guard lock(m_lock);
        if (record && record->describes(url, partialFileSize(staging)) && !m_currentResumeValidator)
            m_currentResumeValidator = record->validator;
    }

    const auto giveUp = [&]() -> std::optional<QString> {
        {
            std::lock_guard lock(m_lock);
            clearActiveLocked();
        }
        saveResumeRecord(url);
        return std::nullopt;
    };

    int attempt = 0;
    bool restartedAfter416 = false;
    for (;;) {
        const qint64 existing = partialFileSize(staging);
        if (auto result = runRequest(*transport, existing)) {
            {
                std::lock_guard lock(m_lock);
                clearActiveLocked();
            }
            removeResumeRecord();
            return result;
        }
        std::unique_lock lock(m_lock);
        const bool stop = m_userCancellationRequested || lastErrorIsCancelledLocked() || cancellation.isCancelled();
        if (m_rangeOutcome && !stop) {
            const RangeNotSatisfiableOutcome outcome = *m_rangeOutcome;
            if (outcome.kind == RangeNotSatisfiableOutcome::Kind::partComplete) {
                m_lastError = nullptr;
                clearActiveLocked();
                lock.unlock();
                log(QStringLiteral("✅ %1: Server bestätigt vollständigen .part (416); übergebe ihn der Nutzdatenprüfung…")
                        .arg(m_config.logLabel));
                reportCompleteProgress(existing, outcome.total);
                removeResumeRecord();
                return staging;
            }
            if (restartedAfter416) {
                lock.unlock();
                return giveUp();
            }
            QFile::remove(staging);
            if (attempt > 1) {
                lock.unlock();
                return giveUp();
            }
            m_lastError = nullptr;
            m_currentResumeValidator.reset(); // it described the file just deleted
            lock.unlock();
            removeResumeRecord();
            log(QStringLiteral("⚠️ %1: .part passt nicht zur Serverdatei (416), starte einmal frisch…").arg(m_config.logLabel));
            ++attempt;
            restartedAfter416 = true;
            continue;
        }
        if (stop) {
            lock.unlock();
            return giveUp();
        }
        bool retryable = false;
        if (m_lastError) {
            try {
                std::rethrow_exception(m_lastError);
            } catch (const DownloadError& error) {
                retryable = error.isRetryable();
            } catch (...) {
                retryable = false;
            }
        }
        lock.unlock();
        if (!retryable || attempt >= 2)
            return giveUp();
        const double pause = retryDelay(attempt + 1, m_config.retryDelays);
        log(QStringLiteral("⚠️ %1: Download unterbrochen, erneuter Versuch (%2/3) in %3s…")
                .arg(m_config.logLabel)
                .arg(attempt + 1)
                .arg(qint64(pause)));
        // Keep what is known about the partial file in case the process ends during the pause.
        saveResumeRecord(url);
        const bool waited = m_config.retryPause ? m_config.retryPause(pause) : defaultRetryPause(pause);
        if (!waited)
            return giveUp();
        lock.lock();
        if (m_userCancellationRequested || lastErrorIsCancelledLocked() || cancellation.isCancelled()) {
            lock.unlock();
            return giveUp();
        }
        lock.unlock();
        ++attempt;
    }
}

std::optional<QString> URLDownloadHelper::runRequest(const QUrl& transport, qint64 existingBytes)
{
    QNetworkRequest request(transport);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_config.sslConfiguration)
        request.setSslConfiguration(*m_config.sslConfiguration);
    std::optional<QString> validator;
    {
        std::lock_guard lock(m_lock);
        validator = m_currentResumeValidator;
    }
    bool ifRange = false;
    if (existingBytes > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(existingBytes) + '-');
        if (validator) {
            request.setRawHeader("If-Range", validator->toLatin1());
            ifRange = true;
        }
        log(QStringLiteral("↩️ %1: Fortsetzen ab %2…")
                .arg(m_config.logLabel, QLocale::c().formattedDataSize(existingBytes, 1, QLocale::DataSizeSIFormat)));
    }

    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("download"));
    quint64 requestID = 0;
    detail::URLTransferWorker* worker = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (isCancelledLocked()) {
            delete thread;
            return std::nullopt;
        }
        requestID = ++m_requestID;
        worker = new detail::URLTransferWorker(this, requestID, request);
        worker->moveToThread(thread);
        m_activeWorker = worker;
        m_continuationPending = true;
        m_continuationResult.reset();
        m_lastError = nullptr;
        m_requestOffset = existingBytes;
        m_bytesReceived = existingBytes;
        m_responseBodyLength.reset();
        m_responseExpectedTotal.reset();
        m_responseReceived = false;
        m_rangeOutcome.reset();
        m_startTime.reset();
        m_lastSampleTime.reset();
        m_lastSampleBytes = existingBytes;
        m_smoothedSpeed = 0;
        m_redirectCount = 0;
        m_ifRangeSent = ifRange;
    }
    QObject::connect(thread, &QThread::started, worker, [worker] { worker->start(); });
    thread->start();

    std::optional<QString> result;
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return !m_continuationPending; });
        result = m_continuationResult;
        m_activeWorker = nullptr;
    }
    QMetaObject::invokeMethod(worker, [worker] { worker->shutDown(); }, Qt::QueuedConnection);
    thread->wait();
    delete worker;
    delete thread;
    return result;
}

bool URLDownloadHelper::allowRedirect(quint64 request, const QUrl& target, int status)
{
    std::lock_guard lock(m_lock);
    if (request != m_requestID || !m_continuationPending)
        return false;
    ++m_redirectCount;
    if (target.isValid() && m_activeRedirectPolicy && m_activeRedirectPolicy->allows(target, m_redirectCount, m_context))
        return true;
    m_lastError = std::make_exception_ptr(DownloadError::http(status));
    finishLocked(std::nullopt);
    return false;
}

bool URLDownloadHelper::acceptResponse(quint64 request, const ResponseHead& head)
{
    std::unique_lock lock(m_lock);
    if (request != m_requestID || !m_continuationPending)
        return false;
    const auto reject = [&](std::exception_ptr error) {
        m_lastError = std::move(error);
        finishLocked(std::nullopt);
        return false;
    };
    if (!m_activeRedirectPolicy || !m_activeRedirectPolicy->allows(head.finalURL, m_redirectCount, m_context))
        return reject(std::make_exception_ptr(DownloadError::http(head.status)));
    const std::optional<QString> responseValidator = DownloadResponseChecks::resumeValidator(head.etag, head.lastModified);
    if (head.status == 416 && m_requestOffset >= 1) {
        m_rangeOutcome = rangeNotSatisfiableOutcome(m_requestOffset, head.contentRange,
                                                    m_ifRangeSent ? m_currentResumeValidator : std::nullopt,
                                                    responseValidator);
        return reject(std::make_exception_ptr(DownloadError::http(416)));
    }
    if (head.status < 200 || head.status > 299)
        return reject(std::make_exception_ptr(DownloadError::http(head.status)));

    std::optional<QString> announce;
    if (responseValidator && responseValidator != m_currentResumeValidator) {
        m_currentResumeValidator = responseValidator;
        announce = responseValidator;
    } else if (!responseValidator && head.status == 200) {
        m_currentResumeValidator.reset();
    }
    const auto staging = m_activeStagingURL;
    ResponseFacts facts;
    facts.status = head.status;
    facts.contentRange = head.contentRange;
    facts.contentLength = head.contentLength;
    facts.requestOffset = m_requestOffset;
    facts.ifRangeSent = m_ifRangeSent;
    facts.exactExpectedBytes = m_config.expectedBytesIsExact ? m_config.expectedBytes : 0;
    lock.unlock();

    if (announce && m_config.onResponseValidator)
        m_config.onResponseValidator(*announce);

    const ResponseDecision decision = decideResponse(facts);
    lock.lock();
    if (request != m_requestID || !m_continuationPending)
        return false;
    if (!staging)
        return reject(std::make_exception_ptr(DownloadError::network(URLErrorCode::fileDoesNotExist)));
    if (const auto* error = std::get_if<DownloadError>(&decision))
        return reject(std::make_exception_ptr(*error));
    if (std::holds_alternative<RangeNotSatisfiable>(decision))
        return reject(std::make_exception_ptr(DownloadError::http(head.status)));
    const AcceptBody body = std::get<AcceptBody>(decision);
    lock.unlock();

    PartialFile file;
    std::exception_ptr openError;
    try {
        file = PartialFile::open(*staging, body.offset);
    } catch (const PosixError& error) {
        openError = isDiskFullErrno(error.code())
            ? std::make_exception_ptr(DownloadError::diskSpace(m_config.expectedBytes, 0))
            : std::current_exception();
    }
    lock.lock();
    if (request != m_requestID || !m_continuationPending || isCancelledLocked())
        return false; // `file` closes as it goes
    if (openError)
        return reject(openError);
    m_activeFile = std::move(file);
    m_requestOffset = body.offset;
    m_bytesReceived = body.offset;
    m_lastSampleBytes = body.offset;
    m_responseBodyLength = body.bodyLength;
    m_responseExpectedTotal = body.expectedTotal;
    m_responseReceived = true;
    return true;
}

bool URLDownloadHelper::writeBlock(quint64 request, const QByteArray& block)
{
    qint64 bytes = 0;
    qint64 total = 0;
    {
        std::lock_guard lock(m_lock);
        if (request != m_requestID || !m_continuationPending)
            return false;
        try {
            if (!m_activeFile.isOpen())
                throw PosixError(EBADF, m_activeStagingURL.value_or(QString()));
            m_activeFile.write(block.constData(), block.size(), m_activeStagingURL.value_or(QString()));
        } catch (const PosixError& error) {
            m_lastError = isDiskFullErrno(error.code())
                ? std::make_exception_ptr(DownloadError::diskSpace(m_config.expectedBytes, 0))
                : std::current_exception();
            finishLocked(std::nullopt);
            return false;
        }
        m_bytesReceived += block.size();
        // A server that sends more than it announced is not sending the file asked for.
        if (m_responseBodyLength && m_bytesReceived - m_requestOffset > *m_responseBodyLength) {
            m_lastError = std::make_exception_ptr(DownloadError::invalidPayload());
            finishLocked(std::nullopt);
            return false;
        }
        bytes = m_bytesReceived;
        total = expectedTotalBytes(m_responseExpectedTotal, m_responseBodyLength, m_requestOffset, m_config.expectedBytes);
    }
    emitProgress(bytes, total);
    return true;
}

void URLDownloadHelper::complete(quint64 request, std::optional<int> urlErrorCode, bool abortedByUs)
{
    std::lock_guard lock(m_lock);
    if (request != m_requestID || !m_continuationPending)
        return;
    if (urlErrorCode) {
        if (!m_userCancellationRequested && !abortedByUs) {
            bool keep = false;
            if (m_lastError) {
                try {
                    std::rethrow_exception(m_lastError);
                } catch (const DownloadError&) {
                    keep = true;
                } catch (...) {
                }
            }
            if (!keep)
                m_lastError = std::make_exception_ptr(DownloadError::network(*urlErrorCode));
        }
        finishLocked(std::nullopt);
        return;
    }
    const bool completeBody =
        isCompleteBody(m_responseReceived, m_bytesReceived, m_requestOffset, m_responseBodyLength,
                       m_responseExpectedTotal, m_config.expectedBytes, !m_config.expectedBytesIsExact);
    if (completeBody && m_activeStagingURL) {
        finishLocked(isCancelledLocked() ? std::nullopt : m_activeStagingURL);
        return;
    }
    if (!m_lastError)
        m_lastError = std::make_exception_ptr(DownloadError::network(URLErrorCode::connectionLost));
    finishLocked(std::nullopt);
}

void URLDownloadHelper::emitProgress(qint64 bytes, qint64 total)
{
    const double now = double(m_clock.nsecsElapsed()) / 1e9;
    DownloadStats stats;
    std::optional<QString> line;
    {
        std::lock_guard lock(m_lock);
        if (!m_startTime) {
            m_startTime = now;
            m_lastSampleTime = now;
            m_lastSampleBytes = bytes;
        }
        if (m_lastSampleTime && now - *m_lastSampleTime >= 0.25) {
            const double rate = double(std::max<qint64>(bytes - m_lastSampleBytes, 0)) / (now - *m_lastSampleTime);
            m_smoothedSpeed = m_smoothedSpeed == 0 ? rate : 0.3 * rate + 0.7 * m_smoothedSpeed;
            m_lastSampleTime = now;
            m_lastSampleBytes = bytes;
        }
        stats.bytesWritten = bytes;
        stats.totalBytes = total < 1 ? 0 : total;
        stats.totalBytesIsEstimated = !((m_responseExpectedTotal && *m_responseExpectedTotal > 0)
                                        || (m_responseBodyLength && *m_responseBodyLength > 0));
        stats.speedBytesPerSec = m_smoothedSpeed;
        stats.elapsedSeconds = now - *m_startTime;
        if (m_config.logSink && (!m_lastLogTime || now - *m_lastLogTime >= 2.0)) {
            m_lastLogTime = now;
            line = QStringLiteral("⬇ %1: %2").arg(m_config.logLabel, stats.formatted());
        }
    }
    const double fraction = total >= 1 ? std::min(double(bytes) / double(total), 1.0) : 0.0;
    if (!m_progressGate.shouldEmit(fraction, now))
        return;
    if (m_config.onProgressAndStats) {
        m_config.onProgressAndStats(fraction, stats);
    } else {
        if (m_config.onProgress && total > 0)
            m_config.onProgress(fraction);
        if (m_config.onStats)
            m_config.onStats(stats);
    }
    if (line)
        log(*line);
}

void URLDownloadHelper::reportCompleteProgress(qint64 bytes, qint64 total)
{
    DownloadStats stats;
    stats.bytesWritten = bytes;
    stats.totalBytes = total;
    stats.totalBytesIsEstimated = false;
    if (m_config.onProgressAndStats) {
        m_config.onProgressAndStats(1.0, stats);
        return;
    }
    if (m_config.onProgress)
        m_config.onProgress(1.0);
    if (m_config.onStats)
        m_config.onStats(stats);
}

} // namespace veltor
