#pragma once

#include "Services/Core/Error.h"

#include <QtGlobal>

namespace veltor {

// Codes of the request layer that DownloadError::network carries (the same
// numbers on every platform, so logs and stored errors compare).
namespace URLErrorCode {
inline constexpr int cancelled = -999;
inline constexpr int unsupportedURL = -1002;
inline constexpr int timedOut = -1001;
inline constexpr int connectionLost = -1005;
inline constexpr int tooManyRedirects = -1007;
inline constexpr int badServerResponse = -1011;
inline constexpr int fileDoesNotExist = -1100;
} // namespace URLErrorCode

// Why a download failed.
class DownloadError final : public Error {
public:
    enum class Kind { network, http, diskSpace, checksumMismatch, invalidPayload, cancelled };

    static DownloadError network(int code) { return DownloadError(Kind::network, code, 0, 0); }
    static DownloadError http(int status) { return DownloadError(Kind::http, status, 0, 0); }
    static DownloadError diskSpace(qint64 needed, qint64 available)
    {
        return DownloadError(Kind::diskSpace, 0, needed, available);
    }
    static DownloadError checksumMismatch() { return DownloadError(Kind::checksumMismatch, 0, 0, 0); }
    static DownloadError invalidPayload() { return DownloadError(Kind::invalidPayload, 0, 0, 0); }
    static DownloadError cancelled() { return DownloadError(Kind::cancelled, 0, 0, 0); }

    Kind kind() const { return m_kind; }
    // The request layer's code for network(), the status for http(), else 0.
    int code() const { return m_code; }
    qint64 needed() const { return m_needed; }
    qint64 available() const { return m_available; }

    // Worth another attempt: every network failure, and HTTP 408, 429 and 5xx.
    bool isRetryable() const;

    QString errorDescription() const override;
    bool isCancellation() const override { return m_kind == Kind::cancelled; }

    bool operator==(const DownloadError& other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code && m_needed == other.m_needed
            && m_available == other.m_available;
    }

private:
    DownloadError(Kind kind, int code, qint64 needed, qint64 available)
        : m_kind(kind), m_code(code), m_needed(needed), m_available(available)
    {
    }

    Kind m_kind;
    int m_code;
    qint64 m_needed;
    qint64 m_available;
};

} // namespace veltor
