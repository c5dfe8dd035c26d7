#include "Services/Core/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>
#include <optional>

using namespace veltor;

namespace {

// A payload enumeration written in the project's pattern.
struct Missing {
    static constexpr std::string_view caseName = "missing";
    QString name;
    bool operator==(const Missing&) const = default;
    QJsonObject toJson() const { return {{QStringLiteral("name"), name}}; }
    static Missing fromJson(const QJsonObject& o) { return {json::string(o, QStringLiteral("name"))}; }
};
struct Failed {
    static constexpr std::string_view caseName = "failed";
    qint64 exitCode = 0;
    bool operator==(const Failed&) const = default;
    QJsonObject toJson() const { return {{QStringLiteral("exitCode"), exitCode}}; }
    static Failed fromJson(const QJsonObject& o) { return {json::integer(o, QStringLiteral("exitCode"))}; }
};
struct Stopped {
    static constexpr std::string_view caseName = "stopped";
    bool operator==(const Stopped&) const = default;
    QJsonObject toJson() const { return {}; }
    static Stopped fromJson(const QJsonObject&) { return {}; }
};
using Outcome = std::variant<Missing, Failed, Stopped>;

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(JsonCoding, PayloadEnumsRoundTrip)
{
    const Outcome values[] = {Missing{QStringLiteral("bwa")}, Failed{9007199254740993LL}, Stopped{}};
    for (const Outcome& value : values) {
        const QJsonObject encoded = encodeCase(value);
        ASSERT_EQ(encoded.size(), 1);
        EXPECT_EQ(encoded.begin().key().toStdString(), std::string(caseName(value)));
        // Through text, as stored on disk: integers beyond 2^53 must survive.
        const QJsonDocument document(encoded);
        EXPECT_EQ(decodeCase<Outcome>(QJsonDocument::fromJson(document.toJson()).object()), value);
    }
    EXPECT_EQ(QJsonDocument(encodeCase(Outcome(Stopped{}))).toJson(QJsonDocument::Compact),
              QByteArray(R"({"stopped":{}})"));
}

TEST(JsonCoding, PayloadEnumEqualityComparesCaseAndPayload)
{
    EXPECT_EQ(Outcome(Failed{1}), Outcome(Failed{1}));
    EXPECT_NE(Outcome(Failed{1}), Outcome(Failed{2}));
    EXPECT_NE(Outcome(Missing{}), Outcome(Stopped{}));
}

TEST(JsonCoding, MalformedCasesAreRefusedWithTheKey)
{
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"exploded":{}})", "exploded"},
        {R"({"failed":{"exitCode":1.5}})", "exitCode"},
        {R"({"failed":{"exitCode":"1"}})", "exitCode"},
        // Whole numbers past 64 bits (found by fuzzing: once converted with
        // undefined behaviour).
        {R"({"failed":{"exitCode":8.88889e90}})", "exitCode"},
        {R"({"failed":{"exitCode":-1e300}})", "exitCode"},
        {R"({"failed":{"exitCode":9223372036854775808}})", "exitCode"},
        {R"({"missing":{}})", "name"},
        {R"({"missing":{"name":"a"},"failed":{"exitCode":1}})", ""},
        {R"({"missing":3})", "missing"},
    };
    for (const auto& c : cases) {
        try {
            (void)decodeCase<Outcome>(parse(c.json));
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.key(), QString::fromUtf8(c.key)) << c.json;
            EXPECT_FALSE(error.errorDescription().isEmpty());
        }
    }
}

TEST(JsonCoding, OptionalFieldsDistinguishAbsentFromMistyped)
{
    const QJsonObject object = parse(R"({"a":null,"b":"text","c":2})");
    EXPECT_EQ(json::optionalString(object, QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(json::optionalString(object, QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(json::optionalString(object, QStringLiteral("b")), QStringLiteral("text"));
    EXPECT_EQ(json::optionalInteger(object, QStringLiteral("c")), 2);
    EXPECT_THROW((void)json::optionalString(object, QStringLiteral("c")), JsonDecodeError);
    EXPECT_THROW((void)json::optionalBoolean(object, QStringLiteral("b")), JsonDecodeError);
}

TEST(JsonCoding, IntegersOutsideTheRangeOrWithAFractionAreMistyped)
{
    // Parsed from text, as every stored file and imported settings file is.
    struct Case {
        const char* text;
        std::optional<qint64> expected; // none: refused naming the key
    };
    const Case cases[] = {
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9.3e18", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"9223372036854775808", std::nullopt}, // 2^63, one past the top
        {"1.5", std::nullopt},
        {"-0.5", std::nullopt},
        {"1e-300", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-9.223372036854775808e18", std::numeric_limits<qint64>::min()}, // -2^63 exactly
        {"9007199254740993", 9007199254740993},                           // 2^53 + 1 survives as an integer
        {"1e18", 1'000'000'000'000'000'000},
        {"2.0", 2},
        {"-0", 0},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray(R"({"count":)") + c.text + "}";
        const QJsonObject object = parse(text.constData());
        for (const bool optional : {false, true}) {
            const auto read = [&] {
                return optional ? *json::optionalInteger(object, QStringLiteral("count"))
                                : json::integer(object, QStringLiteral("count"));
            };
            if (c.expected) {
                EXPECT_EQ(read(), *c.expected) << c.text;
                continue;
            }
            try {
                const qint64 value = read();
                ADD_FAILURE() << c.text << " read as " << value;
            } catch (const JsonDecodeError& error) {
                EXPECT_EQ(error.key(), QStringLiteral("count")) << c.text;
            }
        }
    }
}

TEST(JsonCoding, ReferenceDatesCountFrom2001)
{
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(json::toReferenceSeconds(epoch), 0.0);
    EXPECT_EQ(json::toReferenceSeconds(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)), -978307200.0);
    const QDateTime later(QDate(2026, 12, 17), QTime(18, 0, 0, 250), Qt::UTC);
    EXPECT_EQ(json::fromReferenceSeconds(json::toReferenceSeconds(later)), later);
}

TEST(JsonCoding, UuidsAreUpperCaseWithoutBraces)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9}"));
    EXPECT_EQ(json::uuidText(uuid), QStringLiteral("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"));
    EXPECT_EQ(json::uuidFromText(json::uuidText(uuid)), uuid);
    EXPECT_EQ(json::uuidFromText(u"not-a-uuid"), std::nullopt);
    EXPECT_EQ(json::uuidFromText(u"{6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9}"), std::nullopt);
}
