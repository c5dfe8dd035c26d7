#include "Services/Downloads/DownloadResponseChecks.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltor {
namespace {

using namespace DownloadResponseChecks;

std::optional<QByteArray> h(const char* text)
{
    return QByteArray(text);
}

TEST(DownloadResponseChecks, ContentLengthAcceptsOnlyPlainNonNegativeDecimals)
{
    EXPECT_EQ(parseContentLength(h("4000")), 4000);
    EXPECT_EQ(parseContentLength(h("+12")), 12);
    EXPECT_EQ(parseContentLength(h("0")), 0);
    EXPECT_EQ(parseContentLength(h("9223372036854775807")), std::numeric_limits<qint64>::max());
    for (const char* bad : {"", "-1", " 12", "12 ", "1e3", "0x10", "9223372036854775808", "+", "-"})
        EXPECT_EQ(parseContentLength(h(bad)), std::nullopt) << bad;
    EXPECT_EQ(parseContentLength(std::nullopt), std::nullopt);
}

TEST(DownloadResponseChecks, ContentRangeShapes)
{
    EXPECT_EQ(parseContentRange(h("bytes 1000-4999/5000")), (ContentRange{1000, 4999, 5000}));
    EXPECT_EQ(parseContentRange(h("BYTES 1000-4999/5000")), (ContentRange{1000, 4999, 5000}));
    EXPECT_EQ(parseContentRange(h("bytes 1000-4999/*")), (ContentRange{1000, 4999, std::nullopt}));
    EXPECT_EQ(parseContentRange(h("bytes 0-0/x")), (ContentRange{0, 0, std::nullopt}));
    for (const char* bad : {"bytes 5-4/10", "items 0-4/5", "bytes 0-4", "bytes -4/5", "bytes 0-/5", "bytes */5",
                            "bytes", "bytes ", "0-4/5", "bytes 0-99999999999999999999/5", "bytes a-4/5"})
        EXPECT_EQ(parseContentRange(h(bad)), std::nullopt) << bad;
}

TEST(DownloadResponseChecks, UnsatisfiedRangeTotal)
{
    EXPECT_EQ(unsatisfiedRangeTotal("bytes */5000"), 5000);
    EXPECT_EQ(unsatisfiedRangeTotal("  Bytes * / 0 "), 0);
    for (const char* bad : {"bytes 0-9/1000", "bytes */-1", "bytes */", "bytes *", "*/5", "bytes */5x"})
        EXPECT_EQ(unsatisfiedRangeTotal(bad), std::nullopt) << bad;
}

TEST(DownloadResponseChecks, ValidatorPrefersStrongEntityTagThenLastModified)
{
    EXPECT_EQ(resumeValidator(h(" \"abc\" "), h("Tue, 01 Dec 2026 10:00:00 GMT")), QStringLiteral("\"abc\""));
    EXPECT_EQ(resumeValidator(h("W/\"abc\""), h("Tue, 01 Dec 2026 10:00:00 GMT")),
              QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT"));
    EXPECT_EQ(resumeValidator(h("\""), std::nullopt), std::nullopt);
    EXPECT_EQ(resumeValidator(h("abc"), h("  ")), std::nullopt);
    EXPECT_EQ(resumeValidator(std::nullopt, std::nullopt), std::nullopt);
}

TEST(DownloadResponseChecks, A416CountsAsCompleteOnlyWithSameSizeAndSameValidator)
{
    const std::optional<QString> tag = QStringLiteral("\"v1\"");
    EXPECT_EQ(rangeNotSatisfiableOutcome(1000, h("bytes */1000"), tag, tag), RangeNotSatisfiableOutcome::partComplete(1000));
    struct Case {
        const char* what;
        qint64 existing;
        std::optional<QByteArray> range;
        std::optional<QString> held;
        std::optional<QString> response;
    };
    const Case cases[] = {
        {"other size", 1000, h("bytes */1200"), tag, tag},
        {"no header", 1000, std::nullopt, tag, tag},
        {"satisfied form", 1000, h("bytes 0-9/1000"), tag, tag},
        {"nothing held", 0, h("bytes */0"), tag, tag},
        {"file changed on the server", 1000, h("bytes */1000"), tag, QStringLiteral("\"v2\"")},
        {"server gives no validator", 1000, h("bytes */1000"), tag, std::nullopt},
        {"partial file fetched without validator", 1000, h("bytes */1000"), std::nullopt, tag},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeNotSatisfiableOutcome(c.existing, c.range, c.held, c.response),
                  RangeNotSatisfiableOutcome::restartFresh())
            << c.what;
}

struct DecisionCase {
    const char* what;
    ResponseFacts facts;
    ResponseDecision expected;
};
void PrintTo(const DecisionCase& c, std::ostream* os)
{
    *os << c.what;
}

class ResponseDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ResponseDecisionTest, Decides)
{
    const DecisionCase& c = GetParam();
    EXPECT_EQ(decideResponse(c.facts), c.expected);
}

const DecisionCase decisionCases[] = {
    {"whole file", {200, std::nullopt, h("5000"), 0, false, 0}, AcceptBody{0, 5000, 5000}},
    {"whole file without length", {200, std::nullopt, std::nullopt, 0, false, 0}, AcceptBody{0, std::nullopt, std::nullopt}},
    {"whole file of the exact size", {200, std::nullopt, h("5000"), 0, false, 5000}, AcceptBody{0, 5000, 5000}},
    {"whole file of another size than the exact one", {200, std::nullopt, h("4999"), 0, false, 5000}, DownloadError::invalidPayload()},
    {"206 without a range asked", {206, h("bytes 0-9/10"), h("10"), 0, false, 0}, DownloadError::http(206)},
    {"204", {204, std::nullopt, std::nullopt, 0, false, 0}, DownloadError::http(204)},
    {"404", {404, std::nullopt, std::nullopt, 0, false, 0}, DownloadError::http(404)},
    {"416 without a range", {416, h("bytes */10"), std::nullopt, 0, false, 0}, DownloadError::http(416)},
    {"416 to a range", {416, h("bytes */10"), std::nullopt, 10, true, 0}, RangeNotSatisfiable{}},
    {"range to the end", {206, h("bytes 1000-4999/5000"), h("4000"), 1000, true, 0}, AcceptBody{1000, 4000, 5000}},
    {"range, unit in capitals", {206, h("BYTES 1000-4999/5000"), std::nullopt, 1000, false, 0}, AcceptBody{1000, 4000, 5000}},
    {"range without total", {206, h("bytes 1000-4999/*"), h("4000"), 1000, false, 0}, AcceptBody{1000, 4000, std::nullopt}},
    {"range not reaching the end", {206, h("bytes 1000-4998/5000"), h("3999"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"range starting elsewhere", {206, h("bytes 999-4999/5000"), h("4001"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"range length disagrees", {206, h("bytes 1000-4999/5000"), h("3999"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"range length unreadable", {206, h("bytes 1000-4999/5000"), h("lots"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"range without Content-Range", {206, std::nullopt, h("4000"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"range total other than the exact size", {206, h("bytes 1000-4999/5000"), h("4000"), 1000, false, 6000}, DownloadError::invalidPayload()},
    {"200 after If-Range: new file", {200, std::nullopt, h("7000"), 1000, true, 0}, AcceptBody{0, 7000, 7000}},
    {"200 to a plain range", {200, std::nullopt, h("7000"), 1000, false, 0}, DownloadError::invalidPayload()},
    {"203 to a range", {203, std::nullopt, std::nullopt, 1000, false, 0}, DownloadError::http(203)},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResponseDecisionTest, ::testing::ValuesIn(decisionCases));

TEST(DownloadResponseChecks, Completeness)
{
    // Content-Length 5000 that ends after 4000 bytes, and after all of them.
    EXPECT_FALSE(isCompleteBody(true, 4000, 0, 5000, 5000, 0, true));
    EXPECT_TRUE(isCompleteBody(true, 5000, 0, 5000, 5000, 0, true));
    // A range body counts from its offset and must reach the total.
    EXPECT_TRUE(isCompleteBody(true, 5000, 1000, 4000, 5000, 0, true));
    EXPECT_FALSE(isCompleteBody(true, 4999, 1000, 4000, 5000, 0, true));
    // No size announced: with no expectation anything is complete, else a byte must come.
    EXPECT_TRUE(isCompleteBody(true, 0, 0, std::nullopt, std::nullopt, 0, true));
    EXPECT_FALSE(isCompleteBody(true, 100, 100, std::nullopt, std::nullopt, 500, true));
    EXPECT_TRUE(isCompleteBody(true, 101, 100, std::nullopt, std::nullopt, 500, true));
    // An exact expected size must be met whatever the server announced.
    EXPECT_FALSE(isCompleteBody(true, 101, 100, std::nullopt, std::nullopt, 500, false));
    EXPECT_TRUE(isCompleteBody(true, 500, 0, std::nullopt, std::nullopt, 500, false));
    EXPECT_FALSE(isCompleteBody(true, 400, 0, 400, 400, 500, false));
    EXPECT_FALSE(isCompleteBody(false, 5000, 0, 5000, 5000, 0, true));
}

TEST(DownloadResponseChecks, ProgressTotal)
{
    EXPECT_EQ(expectedTotalBytes(5000, 4000, 1000, 9), 5000);
    EXPECT_EQ(expectedTotalBytes(std::nullopt, 4000, 1000, 9), 5000);
    EXPECT_EQ(expectedTotalBytes(0, 0, 1000, 9), 9);
}

TEST(DownloadResponseChecks, RetryDelays)
{
    EXPECT_EQ(retryDelay(1, {}), 5);
    EXPECT_EQ(retryDelay(2, {}), 15);
    EXPECT_EQ(retryDelay(3, {}), 30);
    EXPECT_EQ(retryDelay(0, {}), 5);
    EXPECT_EQ(retryDelay(1, {2}), 2);
    EXPECT_EQ(retryDelay(2, {2}), 2);
    EXPECT_EQ(retryDelay(2, {1, -3}), 0);
    EXPECT_EQ(retryDelay(1, {std::numeric_limits<double>::quiet_NaN()}), 0);
    EXPECT_EQ(retryDelay(-4, {7, 8}), 7);
}

TEST(DownloadError, Retryability)
{
    EXPECT_TRUE(DownloadError::network(-1005).isRetryable());
    for (const int status : {408, 429, 500, 503, 599})
        EXPECT_TRUE(DownloadError::http(status).isRetryable()) << status;
    for (const int status : {404, 416, 403, 600, 499})
        EXPECT_FALSE(DownloadError::http(status).isRetryable()) << status;
    EXPECT_FALSE(DownloadError::diskSpace(1, 0).isRetryable());
    EXPECT_FALSE(DownloadError::invalidPayload().isRetryable());
    EXPECT_FALSE(DownloadError::checksumMismatch().isRetryable());
    EXPECT_FALSE(DownloadError::cancelled().isRetryable());
    EXPECT_TRUE(DownloadError::cancelled().isCancellation());
}

} // namespace
} // namespace veltor
