#pragma once

#include "Services/Downloads/DownloadError.h"
#include "Services/Downloads/RangeNotSatisfiableOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace veltor {

// The pure decisions of the download transport on what a server answered:
// header parsing, the fit of a response to the request, the 416 verdict, body
// completeness and retry pauses. No I/O, any thread.
namespace DownloadResponseChecks {

struct ContentRange {
    qint64 start = 0;
    qint64 end = 0;
    std::optional<qint64> total; // none for "*" or an unreadable number
    bool operator==(const ContentRange&) const = default;
};

// A non-negative decimal (optional sign, digits only, no blanks); none otherwise.
std::optional<qint64> parseContentLength(const std::optional<QByteArray>& header);
// "bytes <start>-<end>/<total|*>", unit without regard to case, end >= start.
std::optional<ContentRange> parseContentRange(const std::optional<QByteArray>& header);
// The N of "bytes */N" (N >= 0); none for any other shape.
std::optional<qint64> unsatisfiedRangeTotal(const QByteArray& header);
// The server file's validator: a strong entity tag (quotes kept), else a
// non-empty Last-Modified, else none.
std::optional<QString> resumeValidator(const std::optional<QByteArray>& etag,
                                       const std::optional<QByteArray>& lastModified);

// The verdict on a 416 to a range request from `existingBytes`. The partial
// file counts as complete only when the server's size equals the bytes held
// and the server's current validator equals the one the partial file was
// fetched under; without that proof the partial file may belong to an older
// version of the file and is restarted.
RangeNotSatisfiableOutcome rangeNotSatisfiableOutcome(qint64 existingBytes,
                                                      const std::optional<QByteArray>& contentRange,
                                                      const std::optional<QString>& heldValidator,
                                                      const std::optional<QString>& responseValidator);

// What the server's answer (already past the redirect policy) means for the request.
struct ResponseFacts {
    int status = 0;
    std::optional<QByteArray> contentRange;
    std::optional<QByteArray> contentLength;
    qint64 requestOffset = 0; // first byte asked for; 0 without a range
    bool ifRangeSent = false;
    // The caller's size, when it is exact (a published size, not a guess):
    // an announced total that differs is a failure. 0 or less: none.
    qint64 exactExpectedBytes = 0;
};
struct AcceptBody {
    qint64 offset = 0;                       // where the staging file is written from
    std::optional<qint64> bodyLength;        // bytes this response will deliver
    std::optional<qint64> expectedTotal;     // the whole file's size
    bool operator==(const AcceptBody&) const = default;
};
struct RangeNotSatisfiable {
    bool operator==(const RangeNotSatisfiable&) const = default;
};
using ResponseDecision = std::variant<AcceptBody, RangeNotSatisfiable, DownloadError>;
ResponseDecision decideResponse(const ResponseFacts& facts);

// Whether a body that ended without a transfer error is complete.
bool isCompleteBody(bool responseReceived, qint64 bytesReceived, qint64 requestOffset,
                    std::optional<qint64> responseBodyLength, std::optional<qint64> responseExpectedTotal,
                    qint64 expectedBytes, bool expectedBytesIsEstimated);

// The total used for progress.
qint64 expectedTotalBytes(std::optional<qint64> responseExpectedTotal, std::optional<qint64> responseBodyLength,
                          qint64 requestOffset, qint64 expectedBytes);

// The pause before retry number `attempt` (1 for the first retry), seconds.
double retryDelay(int attempt, const QList<double>& delays);

} // namespace DownloadResponseChecks
} // namespace veltor
