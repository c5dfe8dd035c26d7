#include "Models/SNPTemplate.h"

#include "Services/Core/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

using namespace veltor;

namespace {

SNPTemplate sample()
{
    SNPTemplate record;
    record.id = QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    record.name = QStringLiteral("Lactose");
    record.rsids = QStringLiteral("rs4988235\nrs182549\n");
    record.notes = QStringLiteral("LCT");
    record.icon = QStringLiteral("drop");
    record.isBuiltIn = true;
    record.createdAt = json::fromReferenceSeconds(700000000.5);
    return record;
}

} // namespace

TEST(SNPTemplate, RsidCountCountsNonEmptyLines)
{
    const struct {
        const char* rsids;
        qsizetype count;
    } table[] = {
        {"", 0},
        {"\n \n\t\n", 0},
        {"rs1\n\nrs2\n", 2},
        {"rs1\nrs1", 2},
        {"rs1 rs2\n", 1},
        {"rs1\r\nrs2\r\n", 2},
        {"rs1\rrs2", 2},
        {"  rs1  \n\xC2\xA0\n", 1},                  // a no-break space alone is blank
        {"rs1\xE2\x80\xA8rs2\xC2\x85rs3\x0Brs4", 4}, // Unicode line separators
    };
    for (const auto& row : table) {
        SNPTemplate record;
        record.rsids = QString::fromUtf8(row.rsids);
        EXPECT_EQ(record.rsidCount(), row.count) << row.rsids;
    }
}

TEST(SNPTemplate, WritesAllKeysSortedWithReferenceDatesAndUpperCaseIds)
{
    const SNPTemplate record = sample();
    const QByteArray data = record.toJsonData();
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(object.keys(), QStringList({"createdAt", "icon", "id", "isBuiltIn", "name", "notes", "rsids"}));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("createdAt")).toDouble(), 700000000.5);
    EXPECT_TRUE(object.value(QStringLiteral("isBuiltIn")).isBool());
    // Pretty-printed, keys in ascending order in the text itself.
    EXPECT_TRUE(data.contains("\n"));
    EXPECT_LT(data.indexOf("\"createdAt\""), data.indexOf("\"icon\""));
    EXPECT_LT(data.indexOf("\"notes\""), data.indexOf("\"rsids\""));
    EXPECT_EQ(SNPTemplate::fromJsonData(data), record);

    SNPTemplate empty = record;
    empty.notes.clear();
    EXPECT_TRUE(QJsonDocument::fromJson(empty.toJsonData()).object().contains(QStringLiteral("notes")));
}

TEST(SNPTemplate, DecodingFillsDefaults)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const SNPTemplate record = SNPTemplate::fromJsonData(
        R"({"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","name":"N","rsids":"rs1","extra":1,"notes":null})");
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(json::uuidText(record.id), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    EXPECT_EQ(record.notes, QString());
    EXPECT_EQ(record.icon, QStringLiteral("bookmark"));
    EXPECT_FALSE(record.isBuiltIn);
    EXPECT_GE(record.createdAt, before.addMSecs(-1));
    EXPECT_LE(record.createdAt, after.addMSecs(1));
}

TEST(SNPTemplate, DecodingRefusesDamagedRecords)
{
    const char* const damaged[] = {
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N"})",
        R"({"name":"N","rsids":"rs1"})",
        R"({"id":"not-a-uuid","name":"N","rsids":"rs1"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N","rsids":["rs1"]})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N","rsids":"rs1","isBuiltIn":"yes"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N","rsids":"rs1","createdAt":"2024-01-01"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N","rsids":"rs1","createdAt":1e300})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","name":"N","rsids":"rs1","icon":7})",
        R"([])",
        "not json",
    };
    for (const char* text : damaged)
        EXPECT_THROW(SNPTemplate::fromJsonData(QByteArray(text)), JsonDecodeError) << text;
}

TEST(SNPTemplate, EqualityAndHashCoverEveryField)
{
    const SNPTemplate a = sample();
    SNPTemplate b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.notes = QStringLiteral("other");
    EXPECT_NE(a, b);
    SNPTemplate c = a;
    c.createdAt = c.createdAt.addMSecs(1);
    EXPECT_NE(a, c);
    const QSet<SNPTemplate> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3);
}
