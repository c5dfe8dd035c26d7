#include "Services/Process/ProcessDiagnosticLogger.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace veltor {
namespace {

using test::CapturedActivityLog;
using test::readJsonLines;

void setModificationTime(const QString& path, qint64 secondsSinceEpoch)
{
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

ProcessDiagnosticRecord startedRecord(const QUuid& id)
{
    return ProcessDiagnosticRecord::started({QStringLiteral("/usr/bin/samtools"), QStringLiteral("index")}, QString(),
                                            QDateTime::currentDateTimeUtc(), id);
}

// The objects of this launch's log (live file and segments) that belong to `ids`.
QList<QJsonObject> loggedRecords(const QSet<QString>& ids, int* invalid = nullptr)
{
    QList<QJsonObject> found;
    const QString live = ProcessDiagnosticLogger::fileURL();
    QStringList files{live};
    for (int n = 1; QFile::exists(live + u'.' + QString::number(n)); ++n)
        files.append(live + u'.' + QString::number(n));
    for (const QString& file : files) {
        const auto lines = readJsonLines(file);
        if (invalid)
            *invalid += lines.invalid;
        for (const QJsonObject& object : lines.objects) {
            if (ids.contains(object.value(QStringLiteral("processID")).toString()))
                found.append(object);
        }
    }
    return found;
}

TEST(ProcessDiagnosticLogger, FileLiesInTheLogsFolderWithALaunchName)
{
    const QString path = ProcessDiagnosticLogger::fileURL();
    EXPECT_EQ(path, ProcessDiagnosticLogger::fileURL()) << "fixed for the process";
    EXPECT_TRUE(path.startsWith(VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/logs/")));
    static const QRegularExpression name(
        QStringLiteral("/veltor_process_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}_[0-9A-F]{8}\\.jsonl$"));
    EXPECT_TRUE(name.match(path).hasMatch()) << path.toStdString();
}

TEST(ProcessDiagnosticLogger, RecordMirrorsToBothSinksAndAppendsOneJsonLine)
{
    CapturedActivityLog log;
    const QUuid id = QUuid::createUuid();
    ProcessRunner::Result run(QString(), QString(), 0, false, true);
    run.outputFiles = {{QStringLiteral("stdout"), QStringLiteral("/x/a.stdout.log")}};
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const auto record = ProcessDiagnosticRecord::finished({QStringLiteral("/usr/bin/bwa")}, QString(), start,
                                                          start.addMSecs(42), run, {0}, {}, std::nullopt, false, id);
    ProcessDiagnosticLogger::record(record);
    ProcessDiagnosticLogger::flush();

    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 3u) << "the lifecycle message and two details, each its own entry";
    EXPECT_EQ(messages[0].first, record.visibleLogMessage().text);
    EXPECT_EQ(messages[1].second, LogLevel::warn);
    EXPECT_EQ(messages[2].second, LogLevel::info);

    const auto blocks = log.blocks();
    ASSERT_EQ(blocks.size(), 1u) << "one block per record";
    static const QRegularExpression stamp(QStringLiteral("^\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] "));
    EXPECT_TRUE(stamp.match(blocks[0]).hasMatch()) << blocks[0].toStdString();
    EXPECT_EQ(blocks[0].count(u'\n'), 3) << "two detail messages, the file list on two lines";

    const auto logged = loggedRecords({json::uuidText(id)});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].value(QStringLiteral("durationMilliseconds")).toInteger(), 42);
    EXPECT_EQ(logged[0].value(QStringLiteral("event")).toString(), QStringLiteral("finished"));
}

TEST(ProcessDiagnosticLogger, ConcurrentWritersLeaveOneValidLinePerRecord)
{
    constexpr int threads = 8;
    constexpr int perThread = 150;
    std::vector<std::vector<QUuid>> ids(threads);
    QSet<QString> all;
    for (auto& list : ids) {
        for (int i = 0; i < perThread; ++i) {
            list.push_back(QUuid::createUuid());
            all.insert(json::uuidText(list.back()));
        }
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (const QUuid& id : ids[t])
                ProcessDiagnosticLogger::record(startedRecord(id));
        });
    }
    for (auto& writer : writers)
        writer.join();
    ProcessDiagnosticLogger::flush();

    int invalid = 0;
    const auto logged = loggedRecords(all, &invalid);
    EXPECT_EQ(invalid, 0);
    QSet<QString> seen;
    for (const QJsonObject& object : logged)
        seen.insert(object.value(QStringLiteral("processID")).toString());
    EXPECT_EQ(logged.size(), threads * perThread);
    EXPECT_EQ(seen, all);
}

TEST(ProcessDiagnosticLogger, RotationMovesTheFileToTheLowestFreeSegment)
{
    test::TestRoot root;
    const QString live = root.file(QStringLiteral("logs/veltor_process_x.jsonl"));
    auto write = [](const QString& path, qint64 size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };

    ProcessDiagnosticLogger::rotateIfNeeded(live, 20, 100); // no file: nothing to do
    EXPECT_FALSE(QFile::exists(live + QStringLiteral(".1")));

    write(live, 80);
    ProcessDiagnosticLogger::rotateIfNeeded(live, 20, 100);
    EXPECT_TRUE(QFile::exists(live)) << "exactly at the maximum stays";

    ProcessDiagnosticLogger::rotateIfNeeded(live, 21, 100);
    EXPECT_FALSE(QFile::exists(live));
    EXPECT_EQ(QFileInfo(live + QStringLiteral(".1")).size(), 80);

    write(live, 90);
    write(live + QStringLiteral(".3"), 5);
    ProcessDiagnosticLogger::rotateIfNeeded(live, 20, 100);
    EXPECT_EQ(QFileInfo(live + QStringLiteral(".2")).size(), 90) << "the gap is filled first";
    EXPECT_EQ(QFileInfo(live + QStringLiteral(".3")).size(), 5);
}

TEST(ProcessDiagnosticLogger, TheFiftyMebibyteLimitRotatesTheLiveFile)
{
    // The first use of the path queues the creation of its folder.
    const QString live = ProcessDiagnosticLogger::fileURL();
    ProcessDiagnosticLogger::flush();
    int segment = 1;
    while (QFile::exists(live + u'.' + QString::number(segment)))
        ++segment;
    const QString rotated = live + u'.' + QString::number(segment);
    {
        // Sparse: takes no space, but counts as 50 MiB less 10 bytes.
        QFile file(live);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(ProcessDiagnosticLogger::maximumFileBytes - 10));
    }
    const QUuid id = QUuid::createUuid();
    ProcessDiagnosticLogger::record(startedRecord(id));
    ProcessDiagnosticLogger::flush();

    EXPECT_EQ(QFileInfo(rotated).size(), ProcessDiagnosticLogger::maximumFileBytes - 10);
    const auto lines = readJsonLines(live);
    ASSERT_EQ(lines.objects.size(), 1) << "a new file starts with the line";
    EXPECT_EQ(lines.objects[0].value(QStringLiteral("processID")).toString(), json::uuidText(id));
    QFile::remove(rotated);
}

TEST(ProcessDiagnosticLogger, RetentionDeletesOnlyEntriesOlderThanTheLimit)
{
    test::TestRoot root;
    const QString folder = root.file(QStringLiteral("logs"));
    QDir().mkpath(folder);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 limit = ProcessDiagnosticLogger::retention.count();
    const QString exactly = root.writeFile(QStringLiteral("logs/veltor_process_a.jsonl"), "x");
    const QString older = root.writeFile(QStringLiteral("logs/veltor_process_b.jsonl.1"), "x");
    const QString archive = root.writeFile(QStringLiteral("logs/veltor_process_b.jsonl.outputs/y.stdout.log"), "y");
    const QString foreign = root.writeFile(QStringLiteral("logs/veltor_session.log"), "x");
    const QString fresh = root.writeFile(QStringLiteral("logs/veltor_process_c.jsonl"), "x");
    setModificationTime(exactly, now - limit);
    setModificationTime(older, now - limit - 1);
    setModificationTime(folder + QStringLiteral("/veltor_process_b.jsonl.outputs"), now - limit - 1);
    setModificationTime(foreign, now - 10 * limit);

    ProcessDiagnosticLogger::removeExpiredLogs(folder, QDateTime::fromSecsSinceEpoch(now),
                                               ProcessDiagnosticLogger::retention);
    EXPECT_TRUE(QFile::exists(exactly)) << "exactly 30 days stays";
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/veltor_process_b.jsonl.outputs")));
    EXPECT_TRUE(QFile::exists(foreign)) << "other logs are not this sweep's";
    EXPECT_TRUE(QFile::exists(fresh));

    EXPECT_THROW(ProcessDiagnosticLogger::removeExpiredLogs(root.file(QStringLiteral("missing")),
                                                            QDateTime::currentDateTimeUtc(),
                                                            ProcessDiagnosticLogger::retention),
                 PosixError);
}

QList<QString> systemLogLines;
void captureSystemLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "app.kestrix.veltor.ProcessDiagnosticLogger")
        systemLogLines.append(message);
}

TEST(ProcessDiagnosticLogger, AFailedWriteIsReportedAndLaterRecordsAreTriedAgain)
{
    CapturedActivityLog log;
    const QString live = ProcessDiagnosticLogger::fileURL();
    ProcessDiagnosticLogger::flush();
    const QString aside = live + QStringLiteral(".aside");
    const bool hadFile = QFile::exists(live);
    if (hadFile) {
        ASSERT_TRUE(QFile::rename(live, aside));
    }
    // A folder where the file should be makes every append fail.
    ASSERT_TRUE(QDir().mkdir(live));
    systemLogLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureSystemLog);

    const QUuid lost = QUuid::createUuid();
    ProcessDiagnosticLogger::record(startedRecord(lost));
    ProcessDiagnosticLogger::flush();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(QDir().rmdir(live));
    if (hadFile) {
        ASSERT_TRUE(QFile::rename(aside, live));
    }

    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].second, LogLevel::error);
    EXPECT_TRUE(messages[1].first.startsWith(QStringLiteral("Prozessdiagnose konnte nicht geschrieben werden: ")))
        << messages[1].first.toStdString();
    ASSERT_EQ(systemLogLines.size(), 1);
    EXPECT_EQ(systemLogLines[0], QStringLiteral("[Veltor] ") + messages[1].first);

    const QUuid kept = QUuid::createUuid();
    ProcessDiagnosticLogger::record(startedRecord(kept));
    ProcessDiagnosticLogger::flush();
    EXPECT_EQ(loggedRecords({json::uuidText(kept)}).size(), 1);
    EXPECT_TRUE(loggedRecords({json::uuidText(lost)}).isEmpty());
}

TEST(ProcessDiagnosticLogger, AThrowingSinkDoesNotStopTheRecord)
{
    ProcessDiagnosticLogger::installUILogger([](const QString&, LogLevel) { throw std::runtime_error("sink broke"); });
    const QUuid id = QUuid::createUuid();
    ProcessDiagnosticLogger::record(startedRecord(id));
    ProcessDiagnosticLogger::installUILogger({});
    ProcessDiagnosticLogger::flush();
    EXPECT_EQ(loggedRecords({json::uuidText(id)}).size(), 1);
}

} // namespace
} // namespace veltor
