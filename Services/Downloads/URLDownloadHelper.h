#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Downloads/DownloadError.h"
#include "Services/Downloads/HTTPSRedirectPolicy.h"
#include "Services/Downloads/LockedDownloadProgressEventGate.h"
#include "Services/Downloads/PartialFile.h"
#include "Services/Downloads/RangeNotSatisfiableOutcome.h"
#include "Services/Downloads/DownloadResponseChecks.h"
#include "Services/Runtime/VeltorRuntimeContext.h"
#include "Services/Updates/DownloadStats.h"

#include <QElapsedTimer>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace veltor {

namespace detail {
class URLTransferWorker;
}

// Moves one file from an https address into its staging (".part") file and
// hands back the staging file's path when it is complete. Resumes from the bytes
// already in the staging file by a range request (with If-Range when the
// server's validator is known), retries failed attempts after pauses, restarts
// once from zero when the server says the partial file does not fit, and checks
// every redirect hop against its policy. What happens to the staging file
// afterwards (payload checks, digests, publication) is the caller's business.
//
// download() blocks its calling thread (never call it on the GUI thread); the
// transfer runs on a thread of its own with its own network access manager,
// and the body is streamed to the staging file block by block. cancel() and
// forceCancel() may come from any thread and stop the transfer at once. One
// download at a time per object.
class URLDownloadHelper {
public:
    struct Configuration {
        // The size the caller expects; 0 or less: none. Only for progress and
        // the full-disk error, unless `expectedBytesIsExact`: then a different
        // announced or received size is a failure.
        qint64 expectedBytes = 0;
        bool expectedBytesIsExact = false;
        // The resume record of this download (destination + ".resumedata").
        std::optional<QString> resumeFileURL;
        bool suppressResumeFileRead = false;
        // The partial file (destination + ".part"); a download without it is refused.
        std::optional<QString> stagingFileURL;
        std::optional<HTTPSRedirectPolicy> redirectPolicy;
        std::optional<QString> resumeValidator;
        std::function<void(const QString&)> onResponseValidator;
        std::function<void(double)> onProgress;
        std::function<void(const DownloadStats&)> onStats;
        std::function<void(double, const DownloadStats&)> onProgressAndStats;
        std::function<void(const QString&)> logSink;
        QString logLabel;
        // Pauses before the retries, seconds; empty: 5, 15, 30.
        QList<double> retryDelays{5, 15, 30};
        // Waits between attempts; returns false when the wait was cancelled.
        // Default: an interruptible wait that cancel() ends.
        std::function<bool(double seconds)> retryPause;
        // TLS settings of every request (for example the trusted certificates); default: the system's.
        std::optional<QSslConfiguration> sslConfiguration;
        // Without any byte for this long the request fails (and is retried).
        int inactivityTimeoutMs = 60'000;
        // The longest a single request may take.
        int resourceTimeoutMs = 7'200'000;
    };

    explicit URLDownloadHelper(Configuration configuration,
                               const VeltorRuntimeContext& context = VeltorRuntimeContext::current());
    ~URLDownloadHelper();
    URLDownloadHelper(const URLDownloadHelper&) = delete;
    URLDownloadHelper& operator=(const URLDownloadHelper&) = delete;

    // The path of the complete staging file, or none; then lastError() says why
    // (it may be empty, for example when `cancellation` fired before any error).
    // Cancelling `cancellation` calls cancel().
    std::optional<QString> download(const QUrl& url, const CancellationToken& cancellation = CancellationToken::none());

    // DownloadError, PosixError for the staging file, or null.
    std::exception_ptr lastError() const;
    std::optional<DownloadError> lastDownloadError() const;
    std::optional<QString> resumeValidator() const;

    // Stops the running download; every later download() returns none at once.
    void cancel();
    void forceCancel();

private:
    friend class detail::URLTransferWorker;

    std::optional<QString> runRequest(const QUrl& transport, qint64 existingBytes);
    void finishLocked(std::optional<QString> result);
    void clearActiveLocked();
    bool isCancelledLocked() const { return m_userCancellationRequested || m_forceCancellationRequested; }
    void recordLocked(std::exception_ptr error) { m_lastError = std::move(error); }
    bool lastErrorIsCancelledLocked() const;
    void log(const QString& line) const;
    bool defaultRetryPause(double seconds);
    void saveResumeRecord(const QUrl& url);
    void removeResumeRecord() const;
    void reportCompleteProgress(qint64 bytes, qint64 total);
    void emitProgress(qint64 bytes, qint64 total);

    // Called on the transfer thread; `request` names the request they belong to.
    bool allowRedirect(quint64 request, const QUrl& target, int status);
    struct ResponseHead {
        int status = 0;
        QUrl finalURL;
        std::optional<QByteArray> contentRange, contentLength, etag, lastModified;
    };
    bool acceptResponse(quint64 request, const ResponseHead& head);
    bool writeBlock(quint64 request, const QByteArray& block);
    void complete(quint64 request, std::optional<int> urlErrorCode, bool abortedByUs);

    const Configuration m_config;
    const VeltorRuntimeContext m_context;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_continuationPending = false;
    std::optional<QString> m_continuationResult;
    quint64 m_requestID = 0;
    detail::URLTransferWorker* m_activeWorker = nullptr;
    std::optional<QString> m_currentResumeValidator;
    std::optional<HTTPSRedirectPolicy> m_activeRedirectPolicy;
    std::optional<QString> m_activeStagingURL;
    PartialFile m_activeFile;
    qint64 m_requestOffset = 0;
    qint64 m_bytesReceived = 0;
    std::optional<qint64> m_responseBodyLength;
    std::optional<qint64> m_responseExpectedTotal;
    bool m_responseReceived = false;
    bool m_ifRangeSent = false;
    std::optional<RangeNotSatisfiableOutcome> m_rangeOutcome;
    int m_redirectCount = 0;
    bool m_forceCancellationRequested = false;
    bool m_userCancellationRequested = false;
    std::optional<double> m_startTime, m_lastSampleTime, m_lastLogTime;
    qint64 m_lastSampleBytes = 0;
    double m_smoothedSpeed = 0;
    std::exception_ptr m_lastError;
    QElapsedTimer m_clock;

    // Progress reports to callers: at most one per 0.2 s or per 1 %, plus the final one.
    LockedDownloadProgressEventGate m_progressGate;
};

} // namespace veltor
