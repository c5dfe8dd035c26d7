#include "Models/RunHistoryStore.h"

#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>

namespace veltor {
namespace {

RunRecord run(int number)
{
    return RunRecord(QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1'700'000'000 + number, Qt::UTC),
                     QStringLiteral("S%1").arg(number), number, 0, false, QStringLiteral("success"), RunType::alignment,
                     {}, {}, std::nullopt);
}

// Newest first: the highest number first.
QList<RunRecord> runs(int count)
{
    QList<RunRecord> list;
    for (int i = count; i >= 1; --i)
        list.append(run(i));
    return list;
}

QStringList samples(const QList<RunRecord>& records)
{
    QStringList names;
    for (const RunRecord& record : records)
        names.append(record.sampleName());
    return names;
}

// The history lives in the test process's application-support folder: every
// test starts and ends without it.
class RunHistory : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    void clean()
    {
        QDir folder(QFileInfo(path).absolutePath());
        for (const QString& name : folder.entryList({"run_history*"}, QDir::Files))
            folder.remove(name);
    }
    void writeFile(const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QJsonArray fileArray() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
    }
    QStringList corruptCopies() const
    {
        return QDir(QFileInfo(path).absolutePath()).entryList({"run_history.corrupt-*.json"}, QDir::Files);
    }

    const QString path = RunHistoryStore::filePath();
};

TEST_F(RunHistory, LivesInTheApplicationSupportFolder)
{
    EXPECT_EQ(path, VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/run_history.json"));
    EXPECT_TRUE(RunHistoryStore::load(100).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(RunHistory, LimitsKeepTheNewestRuns)
{
    // 75 is no allowed limit and counts as 100.
    const QList<RunRecord> prepended = RunHistoryStore::historyByPrepending(run(151), runs(150), 75);
    ASSERT_EQ(prepended.size(), 100);
    EXPECT_EQ(prepended.first().sampleName(), QStringLiteral("S151"));
    EXPECT_EQ(prepended.last().sampleName(), QStringLiteral("S52"));

    RunHistoryStore::persist(runs(30), 500);
    EXPECT_EQ(fileArray().size(), 30);
    const QList<RunRecord> loaded = RunHistoryStore::load(25);
    EXPECT_EQ(samples(loaded), samples(runs(30).mid(0, 25)));
    EXPECT_EQ(fileArray().size(), 25); // cut for good

    EXPECT_EQ(RunHistoryStore::persist(runs(60), 50).size(), 50);
    EXPECT_EQ(fileArray().size(), 50);
}

TEST_F(RunHistory, AppendingPrependsToTheFileNotToTheCallersList)
{
    RunHistoryStore::persist(runs(3), 100);
    const QList<RunRecord> after = RunHistoryStore::append(run(4), {}, 100);
    EXPECT_EQ(samples(after), (QStringList{"S4", "S3", "S2", "S1"}));
    EXPECT_EQ(samples(RunHistoryStore::load(100)), samples(after));
}

TEST_F(RunHistory, ConcurrentAppendsLoseNothing)
{
    constexpr int perThread = 40;
    const auto writer = [](int offset) {
        for (int i = 1; i <= perThread; ++i)
            RunHistoryStore::append(run(offset + i), {}, 500);
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1000);
    first.join();
    second.join();

    const QList<RunRecord> history = RunHistoryStore::load(500);
    ASSERT_EQ(history.size(), 2 * perThread);
    // Each writer's records are in the file newest first.
    for (int offset : {0, 1000}) {
        int previous = offset + perThread + 1;
        for (const RunRecord& record : history) {
            const int number = record.sampleName().mid(1).toInt();
            if (number > offset && number <= offset + perThread) {
                EXPECT_LT(number, previous);
                previous = number;
            }
        }
    }
}

TEST_F(RunHistory, ADamagedRecordIsDroppedAfterTheFileIsCopiedAside)
{
    QJsonArray array;
    for (const RunRecord& record : runs(10))
        array.append(record.toJson());
    QJsonObject undated = run(99).toJson();
    undated.remove("date");
    array.insert(5, undated);
    const QByteArray damaged = QJsonDocument(array).toJson();
    writeFile(damaged);

    const QList<RunRecord> loaded = RunHistoryStore::load(100);
    EXPECT_EQ(samples(loaded), samples(runs(10)));
    const QStringList copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(path).absolutePath() + u'/' + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    EXPECT_EQ(fileArray().size(), 10);
}

TEST_F(RunHistory, AFileThatIsNoArrayBecomesAnEmptyHistoryAfterItsCopy)
{
    writeFile("{\"not\": \"a list\"}");
    EXPECT_TRUE(RunHistoryStore::load(100).isEmpty());
    EXPECT_EQ(corruptCopies().size(), 1);
    EXPECT_TRUE(fileArray().isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), QByteArray("[\n]\n").size());
}

TEST_F(RunHistory, ACountBeyondSixtyFourBitsIsNotReadAsANumber)
{
    // A count of 1e300 once came back as INT64_MIN (an undefined cast); now the
    // performance list is refused as a whole and the record itself stays.
    const PipelineCommandPerformanceSummary summary{QStringLiteral("bwa mem"), 3, 12.5, 4.0};
    const RunRecord record(QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                           QStringLiteral("S1"), 10, 0, false, QStringLiteral("success"), RunType::alignment, {},
                           {summary}, std::nullopt);
    for (const char* count : {"1e300", "-1e300", "9.3e18", "2.5"}) {
        QByteArray text = QJsonDocument(QJsonArray{record.toJson()}).toJson(QJsonDocument::Compact);
        ASSERT_TRUE(text.contains("\"count\":3")) << text.toStdString();
        text.replace("\"count\":3", QByteArray("\"count\":") + count);
        writeFile(text);
        const QList<RunRecord> loaded = RunHistoryStore::load(100);
        ASSERT_EQ(loaded.size(), 1) << count;
        EXPECT_EQ(loaded.first().sampleName(), QStringLiteral("S1")) << count;
        EXPECT_TRUE(loaded.first().performanceSummary().isEmpty()) << count;
    }
}

} // namespace
} // namespace veltor
