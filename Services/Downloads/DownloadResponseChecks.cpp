#include "Services/Downloads/DownloadResponseChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltor::DownloadResponseChecks {

namespace {

// Optional sign, then decimal digits only; none on overflow.
std::optional<qint64> parseSigned64(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate negatively so the minimum value is representable.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == minimum)
        return std::nullopt;
    return -value;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool isBytesUnit(QByteArrayView unit)
{
    return unit.compare("bytes", Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<qint64> parseContentLength(const std::optional<QByteArray>& header)
{
    if (!header)
        return std::nullopt;
    const auto value = parseSigned64(*header);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

std::optional<ContentRange> parseContentRange(const std::optional<QByteArray>& header)
{
    if (!header)
        return std::nullopt;
    const QByteArrayView text(*header);
    const qsizetype blank = text.indexOf(' ');
    if (blank <= 0 || blank == text.size() - 1)
        return std::nullopt;
    if (!isBytesUnit(text.first(blank)))
        return std::nullopt;
    const QByteArrayView rest = text.sliced(blank + 1);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArrayView range = rest.first(slash);
    const QByteArrayView total = rest.sliced(slash + 1);
    const qsizetype dash = range.indexOf('-');
    if (dash <= 0 || dash == range.size() - 1)
        return std::nullopt;
    const auto start = parseSigned64(range.first(dash));
    const auto end = parseSigned64(range.sliced(dash + 1));
    if (!start || !end || *end < *start || *start < 0)
        return std::nullopt;
    ContentRange result{*start, *end, std::nullopt};
    if (total != "*")
        result.total = parseSigned64(total);
    return result;
}

std::optional<qint64> unsatisfiedRangeTotal(const QByteArray& header)
{
    const QByteArrayView text = trimmed(header);
    const qsizetype blank = text.indexOf(' ');
    if (blank <= 0 || !isBytesUnit(text.first(blank)))
        return std::nullopt;
    const QByteArrayView rest = text.sliced(blank + 1);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0 || trimmed(rest.first(slash)) != "*")
        return std::nullopt;
    const auto total = parseSigned64(trimmed(rest.sliced(slash + 1)));
    if (!total || *total < 0)
        return std::nullopt;
    return total;
}

std::optional<QString> resumeValidator(const std::optional<QByteArray>& etag,
                                       const std::optional<QByteArray>& lastModified)
{
    if (etag) {
        const QByteArray tag = etag->trimmed();
        if (tag.size() > 1 && tag.startsWith('"') && tag.endsWith('"'))
            return QString::fromLatin1(tag);
    }
    if (lastModified) {
        const QByteArray date = lastModified->trimmed();
        if (!date.isEmpty())
            return QString::fromLatin1(date);
    }
    return std::nullopt;
}

RangeNotSatisfiableOutcome rangeNotSatisfiableOutcome(qint64 existingBytes,
                                                      const std::optional<QByteArray>& contentRange,
                                                      const std::optional<QString>& heldValidator,
                                                      const std::optional<QString>& responseValidator)
{
    if (!contentRange || existingBytes <= 0)
        return RangeNotSatisfiableOutcome::restartFresh();
    const auto total = unsatisfiedRangeTotal(*contentRange);
    if (!total || *total != existingBytes)
        return RangeNotSatisfiableOutcome::restartFresh();
    if (!heldValidator || !responseValidator || *heldValidator != *responseValidator)
        return RangeNotSatisfiableOutcome::restartFresh();
    return RangeNotSatisfiableOutcome::partComplete(*total);
}

ResponseDecision decideResponse(const ResponseFacts& facts)
{
    const int status = facts.status;
    if (status == 416 && facts.requestOffset >= 1)
        return RangeNotSatisfiable{};
    if (status < 200 || status > 299)
        return DownloadError::http(status);
    const bool exact = facts.exactExpectedBytes > 0;
    const auto wholeFile = [&]() -> ResponseDecision {
        const auto length = parseContentLength(facts.contentLength);
        if (exact && length && *length != facts.exactExpectedBytes)
            return DownloadError::invalidPayload();
        return AcceptBody{0, length, length};
    };
    if (facts.requestOffset <= 0) {
        if (status != 200)
            return DownloadError::http(status);
        return wholeFile();
    }
    const qint64 offset = facts.requestOffset;
    if (status == 206) {
        const auto range = parseContentRange(facts.contentRange);
        if (!range || range->start != offset)
            return DownloadError::invalidPayload();
        const qint64 length = range->end - offset + 1;
        if (const auto announced = parseContentLength(facts.contentLength); facts.contentLength && announced != length)
            return DownloadError::invalidPayload();
        if (range->total && *range->total != range->end + 1)
            return DownloadError::invalidPayload();
        if (exact && range->total && *range->total != facts.exactExpectedBytes)
            return DownloadError::invalidPayload();
        return AcceptBody{offset, length, range->total};
    }
    if (status == 200) {
        // If-Range answered with the whole file: the server's file changed.
        if (facts.ifRangeSent)
            return wholeFile();
        return DownloadError::invalidPayload();
    }
    return DownloadError::http(status);
}

bool isCompleteBody(bool responseReceived, qint64 bytesReceived, qint64 requestOffset,
                    std::optional<qint64> responseBodyLength, std::optional<qint64> responseExpectedTotal,
                    qint64 expectedBytes, bool expectedBytesIsEstimated)
{
    if (!responseReceived)
        return false;
    if (responseExpectedTotal && bytesReceived != *responseExpectedTotal)
        return false;
    if (expectedBytes > 0 && !expectedBytesIsEstimated && bytesReceived != expectedBytes)
        return false;
    if (responseBodyLength)
        return bytesReceived - requestOffset == *responseBodyLength;
    if (expectedBytes <= 0)
        return true;
    return bytesReceived > requestOffset;
}

qint64 expectedTotalBytes(std::optional<qint64> responseExpectedTotal, std::optional<qint64> responseBodyLength,
                          qint64 requestOffset, qint64 expectedBytes)
{
    if (responseExpectedTotal && *responseExpectedTotal > 0)
        return *responseExpectedTotal;
    if (responseBodyLength && *responseBodyLength > 0)
        return *responseBodyLength + requestOffset;
    return expectedBytes;
}

double retryDelay(int attempt, const QList<double>& delays)
{
    if (!delays.isEmpty()) {
        const qsizetype index = std::clamp<qsizetype>(qsizetype(attempt) - 1, 0, delays.size() - 1);
        const double delay = delays.at(index);
        return (std::isnan(delay) || delay < 0) ? 0.0 : delay;
    }
    if (attempt <= 1)
        return 5;
    return attempt == 2 ? 15 : 30;
}

} // namespace veltor::DownloadResponseChecks
