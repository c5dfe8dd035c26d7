#include "Services/Downloads/DownloadError.h"

#include "Services/Core/Localization.h"

namespace veltor {

bool DownloadError::isRetryable() const
{
    switch (m_kind) {
    case Kind::network: return true;
    case Kind::http: return m_code == 408 || m_code == 429 || (m_code >= 500 && m_code <= 599);
    case Kind::diskSpace:
    case Kind::checksumMismatch:
    case Kind::invalidPayload:
    case Kind::cancelled: return false;
    }
    return false;
}

QString DownloadError::errorDescription() const
{
    switch (m_kind) {
    case Kind::network: return l10n("download.error.network", QString::number(m_code));
    case Kind::http: return l10n("download.error.http", QString::number(m_code));
    case Kind::diskSpace: return l10n("download.error.diskSpace", QString::number(m_needed), QString::number(m_available));
    case Kind::checksumMismatch: return l10n("download.error.checksum");
    case Kind::invalidPayload: return l10n("download.error.payload");
    case Kind::cancelled: return l10n("download.error.cancelled");
    }
    return {};
}

} // namespace veltor
