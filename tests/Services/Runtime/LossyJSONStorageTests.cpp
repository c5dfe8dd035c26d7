#include "Services/Runtime/LossyJSONStorage.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace veltor {
namespace {

struct Sample {
    QString name;
    qint64 count = 0;
    bool operator==(const Sample&) const = default;
    static Sample fromJson(const QJsonObject& object)
    {
        return {json::string(object, QStringLiteral("name")), json::integer(object, QStringLiteral("count"))};
    }
};

TEST(LossyJSONStorage, ArrayKeepsEveryRecordThatDecodes)
{
    struct Case {
        const char* content;
        QList<Sample> values;
        bool complete;
    };
    const Case cases[] = {
        {"[]", {}, true},
        {"", {}, false},
        {"{\"a\": {\"name\": \"x\", \"count\": 1}}", {}, false},
        {"not json", {}, false},
        {"[{\"name\": \"a\", \"count\": 1}, {\"name\": \"b\"}, {\"name\": \"c\", \"count\": 3}]",
         {{"a", 1}, {"c", 3}},
         false},
        {"[null, {\"name\": \"a\", \"count\": 1}, 5]", {{"a", 1}}, false},
        {"[{\"name\": \"a\", \"count\": 1}, {\"name\": \"b\", \"count\": 2, \"extra\": true}]",
         {{"a", 1}, {"b", 2}},
         true},
        {"[{\"name\": \"a\", \"count\": 1}", {}, false}, // cut short
    };
    for (const Case& c : cases) {
        const auto result = LossyJSONStorage::decodeArray<Sample>(QByteArray(c.content));
        EXPECT_EQ(result.values, c.values) << c.content;
        EXPECT_EQ(result.complete, c.complete) << c.content;
    }
}

TEST(LossyJSONStorage, DictionaryKeepsEveryMemberThatDecodes)
{
    const auto partial = LossyJSONStorage::decodeDictionary<Sample>(
        QByteArray(R"({"step1": {"name": "a", "count": 1}, "step2": {"name": 7, "count": 2}, "step3": null})"));
    EXPECT_EQ(partial.values, (QMap<QString, Sample>{{QStringLiteral("step1"), {"a", 1}}}));
    EXPECT_FALSE(partial.complete);

    const auto whole = LossyJSONStorage::decodeDictionary<Sample>(QByteArray(R"({"k": {"name": "a", "count": 1}})"));
    EXPECT_EQ(whole.values.size(), 1);
    EXPECT_TRUE(whole.complete);
    EXPECT_TRUE(LossyJSONStorage::decodeDictionary<Sample>(QByteArray("{}")).complete);

    for (const char* content : {"", "[]", "oops"}) {
        const auto broken = LossyJSONStorage::decodeDictionary<Sample>(QByteArray(content));
        EXPECT_TRUE(broken.values.isEmpty()) << content;
        EXPECT_FALSE(broken.complete) << content;
    }
}

TEST(LossyJSONStorage, PreservesADamagedFileBesideIt)
{
    test::TestRoot test;
    const QString history = test.writeFile(QStringLiteral("store/run_history.json"), "[broken");
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900); // N.9 s

    const auto first = LossyJSONStorage::preserveCorruptFile(history, moment);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, test.path() + QStringLiteral("/store/run_history.corrupt-1700000000.json"));
    QFile copy(*first);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "[broken");
    EXPECT_TRUE(QFile::exists(history));

    // The same second again: a UUID keeps the first copy.
    const auto second = LossyJSONStorage::preserveCorruptFile(history, moment);
    ASSERT_TRUE(second);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/run_history\\.corrupt-1700000000-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{"
                                                  "4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$"))
                    .match(*second)
                    .hasMatch())
        << second->toStdString();

    const QString bare = test.writeFile(QStringLiteral("store/cache"), "{");
    EXPECT_EQ(LossyJSONStorage::preserveCorruptFile(bare, moment),
              test.path() + QStringLiteral("/store/cache.corrupt-1700000000"));
}

TEST(LossyJSONStorage, MissingFileGivesNoCopy)
{
    test::TestRoot test;
    const QString gone = test.path() + QStringLiteral("/gone.json");
    EXPECT_FALSE(LossyJSONStorage::preserveCorruptFile(gone, QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(QDir(test.path()).entryList(QDir::Files), QStringList());
}

} // namespace
} // namespace veltor
