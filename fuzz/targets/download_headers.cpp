// What a download server sends back: Content-Length, Content-Range (satisfied
// and unsatisfied forms), entity tags, and the resume record kept beside a
// partial file. The first byte chooses the function and, for the response
// decision, the status and the request's offset; the rest is the header text
// (parts separated by "\n--8<--\n" where a function takes several).
#include "fuzz/FuzzTarget.h"

#include "Services/Downloads/DownloadResponseChecks.h"
#include "Services/Downloads/DownloadResumeRecord.h"

#include <cstdlib>

using namespace veltor;
using namespace veltor::DownloadResponseChecks;

namespace {

std::optional<QByteArray> part(const std::vector<QByteArrayView>& parts, std::size_t i)
{
    if (i >= parts.size())
        return std::nullopt;
    return parts[i].toByteArray();
}

} // namespace

VELTOR_FUZZ_TARGET(download_headers)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const std::uint8_t selector = data[0];
    switch (selector % 4) {
    case 0: {
        if (const auto length = parseContentLength(bytes.toByteArray()); length && *length < 0)
            std::abort();
        if (const auto range = parseContentRange(bytes.toByteArray()); range && (range->start < 0 || range->end < range->start))
            std::abort();
        if (const auto total = unsatisfiedRangeTotal(bytes.toByteArray()); total && *total < 0)
            std::abort();
        break;
    }
    case 1: {
        const auto parts = fuzz::splitParts(bytes, 4);
        static constexpr int statuses[] = {200, 206, 416, 204, 301, 404, 500, 203};
        ResponseFacts facts;
        facts.status = statuses[(selector >> 2) % 8];
        facts.requestOffset = (selector >> 5) % 2 ? 1000 : 0;
        facts.ifRangeSent = (selector >> 6) % 2;
        facts.exactExpectedBytes = (selector >> 7) ? 5000 : 0;
        facts.contentRange = part(parts, 0);
        facts.contentLength = part(parts, 1);
        const ResponseDecision decision = decideResponse(facts);
        if (const auto* body = std::get_if<AcceptBody>(&decision)) {
            // A body is written from 0 or from exactly where the request asked.
            if (body->offset != 0 && body->offset != facts.requestOffset)
                std::abort();
            if (body->bodyLength && *body->bodyLength < 0)
                std::abort();
            if (body->offset > 0 && body->expectedTotal && body->bodyLength
                && *body->expectedTotal != body->offset + *body->bodyLength)
                std::abort();
        }
        const auto validator = resumeValidator(part(parts, 2), part(parts, 3));
        const auto outcome = rangeNotSatisfiableOutcome(1000, facts.contentRange, validator, validator);
        if (outcome.kind == RangeNotSatisfiableOutcome::Kind::partComplete && outcome.total != 1000)
            std::abort();
        break;
    }
    case 2:
    case 3: {
        const auto record = DownloadResumeRecord::decode(bytes.toByteArray());
        if (record) {
            if (record->bytesHeld < 0 || (record->expectedTotal && *record->expectedTotal < record->bytesHeld))
                std::abort();
            if (DownloadResumeRecord::decode(record->encode()) != record)
                std::abort(); // what is read back is what was written
        }
        break;
    }
    }
    return 0;
}
