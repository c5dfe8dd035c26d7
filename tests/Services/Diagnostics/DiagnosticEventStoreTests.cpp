#include "Services/Diagnostics/DiagnosticEventStore.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "TestProcesses.h"
#include "TestRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltor {
namespace {

using test::readJsonLines;

// Collects what a store reports through its failure callback.
struct Reports {
    std::mutex lock;
    QStringList messages;
    DiagnosticEventStore::FailureReporter reporter()
    {
        return [this](const QString& message) {
            std::lock_guard guard(lock);
            messages.append(message);
        };
    }
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return messages;
    }
};

const QString sessionID = QStringLiteral("0F0F0F0F-1111-2222-3333-444444444444");

TEST(DiagnosticEventStore, SafeFieldsKeepFortySortedKeysWithoutSecretsAndCutLengths)
{
    QMap<QString, QString> fields;
    for (int i = 0; i < 45; ++i)
        fields.insert(QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("v"));
    fields.insert(QStringLiteral("Auth_Token"), QStringLiteral("abc"));
    fields.insert(QStringLiteral("sampleSequence"), QStringLiteral("ACGT"));
    fields.insert(QStringLiteral("durationSeconds"), QStringLiteral("1.5"));
    const QMap<QString, QString> cleaned = DiagnosticEventStore::safeFields(fields);
    // Sorted: "Auth_Token", "durationSeconds", "k00" ... ; upper case first.
    EXPECT_FALSE(cleaned.contains(QStringLiteral("Auth_Token")));
    EXPECT_EQ(cleaned.value(QStringLiteral("durationSeconds")), QStringLiteral("1.5"));
    EXPECT_TRUE(cleaned.contains(QStringLiteral("k37")));
    EXPECT_FALSE(cleaned.contains(QStringLiteral("k38"))) << "the 41st key is dropped";
    EXPECT_EQ(cleaned.size(), 39) << "the dropped token key still counted";

    const QStringList forbidden{
        QStringLiteral("userPassword"),  QStringLiteral("apiTOKEN"),        QStringLiteral("clientSecret"),
        QStringLiteral("Authorization"), QStringLiteral("setCookie"),       QStringLiteral("genotypeCall"),
        QStringLiteral("readSequence"),  QStringLiteral("environmentPath"), QStringLiteral("stdoutTail"),
        QStringLiteral("STDERR"),        QStringLiteral("fullCommandLine"),
    };
    for (const QString& key : forbidden) {
        EXPECT_TRUE(DiagnosticEventStore::safeFields({{key, QStringLiteral("x")}}).isEmpty()) << key.toStdString();
    }

    const QString accented = QStringLiteral("e\u0301");
    const QString longKey = QString(100, u'k');
    const auto cut = DiagnosticEventStore::safeFields(
        {{longKey, accented.repeated(600)}, {QString(80, u'k') + QStringLiteral("zz"), QStringLiteral("later")}});
    ASSERT_EQ(cut.size(), 1) << "both keys collapse to one 80-character prefix";
    EXPECT_EQ(cut.value(QString(80, u'k')), QStringLiteral("later")) << "the later key in sorted order wins";
    EXPECT_EQ(DiagnosticEventStore::safeFields({{QStringLiteral("note"), accented.repeated(600)}})
                  .value(QStringLiteral("note")),
              accented.repeated(512))
        << "values are cut by user-perceived characters";
}

TEST(DiagnosticEventStore, WritesSequencedSortedLinesIntoAPrivateFile)
{
    test::TestRoot root;
    const QString path = root.path() + QStringLiteral("/new/logs/runtime.jsonl");
    {
        DiagnosticEventStore store(path, sessionID, 100, 1'000'000);
        store.record(QStringLiteral("session.started"), std::nullopt,
                     {{QStringLiteral("appVersion"), QStringLiteral("1/2")}});
        store.record(QString(150, u'e'), DiagnosticCorrelation{QStringLiteral("RUN"), std::nullopt, std::nullopt});
        store.record(QStringLiteral("step.started"),
                     DiagnosticCorrelation{QStringLiteral("RUN"), QStringLiteral("STEP"), QStringLiteral("TRY")},
                     {{QStringLiteral("type"), QStringLiteral("alignFASTQ")}});
        store.flush();
        EXPECT_EQ(store.status(), DiagnosticEventStore::Status{});
    }
    const auto lines = readJsonLines(path);
    ASSERT_EQ(lines.objects.size(), 3);
    EXPECT_EQ(lines.invalid, 0);

    static const QRegularExpression first(QStringLiteral(
        R"j(^\{"event":"session\.started","fields":\{"appVersion":"1/2"\},"monotonicElapsedMilliseconds":[0-9]+,)j"
        R"j("schemaVersion":1,"sequence":1,"sessionID":"0F0F0F0F-1111-2222-3333-444444444444",)j"
        R"j("timestamp":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"\}$)j"));
    EXPECT_TRUE(first.match(QString::fromUtf8(lines.raw[0])).hasMatch()) << lines.raw[0].toStdString();

    EXPECT_TRUE(lines.raw[1].startsWith(R"j({"context":{"runID":"RUN"},"event":")j")) << lines.raw[1].toStdString();
    EXPECT_EQ(lines.objects[1].value(QStringLiteral("event")).toString(), QString(120, u'e'));
    EXPECT_EQ(lines.objects[1].value(QStringLiteral("fields")).toObject(), QJsonObject())
        << "empty fields stay an object";
    EXPECT_EQ(lines.objects[2].value(QStringLiteral("sequence")).toInteger(), 3);
    EXPECT_EQ(DiagnosticCorrelation::fromJson(lines.objects[2].value(QStringLiteral("context")).toObject()),
              (DiagnosticCorrelation{QStringLiteral("RUN"), QStringLiteral("STEP"), QStringLiteral("TRY")}));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(root.path() + QStringLiteral("/new")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(DiagnosticEventStore, ConcurrentRecordersGetContiguousSequencesInFileOrder)
{
    test::TestRoot root;
    const QString path = root.path() + QStringLiteral("/runtime.jsonl");
    constexpr int threads = 8;
    constexpr int perThread = 250;
    {
        DiagnosticEventStore store(path, sessionID, threads * perThread, 100'000'000);
        std::vector<std::thread> recorders;
        for (int t = 0; t < threads; ++t) {
            recorders.emplace_back([&store, t] {
                for (int i = 0; i < perThread; ++i)
                    store.record(QStringLiteral("test.event"), std::nullopt,
                                 {{QStringLiteral("thread"), QString::number(t)},
                                  {QStringLiteral("index"), QString::number(i)}});
            });
        }
        for (auto& recorder : recorders)
            recorder.join();
        store.flush();
        EXPECT_EQ(store.status().dropped, 0u);
    }
    const auto lines = readJsonLines(path);
    EXPECT_EQ(lines.invalid, 0);
    ASSERT_EQ(lines.objects.size(), threads * perThread);
    for (int i = 0; i < lines.objects.size(); ++i)
        ASSERT_EQ(lines.objects[i].value(QStringLiteral("sequence")).toInteger(), i + 1);
}

// A FIFO holds the first write until someone reads, so events pile up in flight.
TEST(DiagnosticEventStore, TheInFlightLimitDropsEventsWithoutSequenceNumbers)
{
    test::TestRoot root;
    const QString path = root.path() + QStringLiteral("/runtime.jsonl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Reports reports;
    DiagnosticEventStore store(path, sessionID, 2048, 100'000'000, reports.reporter());

    for (int i = 0; i < 2048; ++i)
        store.record(QStringLiteral("test.pending"), std::nullopt);
    store.record(QStringLiteral("test.dropped"), std::nullopt);
    store.record(QStringLiteral("test.dropped"), std::nullopt);
    EXPECT_EQ(store.status().dropped, 2u);
    EXPECT_EQ(
        reports.snapshot(),
        QStringList{QStringLiteral("Diagnoseaufzeichnung unvollständig: Ereignisse konnten nicht gespeichert werden.")})
        << "only the first drop is reported";

    std::atomic<bool> stop{false};
    QByteArray received;
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        char buffer[65536];
        while (!stop.load()) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, got);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, got);
        ::close(fd);
    });
    // The writer's open() waited for a reader; with one the queue drains.
    store.flush();
    store.record(QStringLiteral("test.after"), std::nullopt);
    store.flush();
    stop = true;
    reader.join();
    EXPECT_EQ(store.status().dropped, 2u) << "accepting again once the queue has drained";

    QList<QByteArray> lines = received.split('\n');
    lines.removeLast();
    qint64 expected = 1;
    for (const QByteArray& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        ASSERT_EQ(object.value(QStringLiteral("sequence")).toInteger(), expected++) << "no gaps: drops take no number";
        EXPECT_NE(object.value(QStringLiteral("event")).toString(), QStringLiteral("test.dropped"));
    }
    EXPECT_EQ(expected, 2050) << "2,048 pending events and the one after the drain";
}

// Records `count` copies of one event into a store with the given budget.
std::pair<qint64, DiagnosticEventStore::Status> recordWithBudget(const QString& path, quint64 budget, int count,
                                                                 Reports& reports)
{
    QFile::remove(path);
    DiagnosticEventStore store(path, sessionID, 100, budget, reports.reporter());
    for (int i = 0; i < count; ++i)
        store.record(QStringLiteral("budget.test"), std::nullopt, {{QStringLiteral("note"), QStringLiteral("x")}});
    store.flush();
    return {QFileInfo(path).size(), store.status()};
}

TEST(DiagnosticEventStore, TheByteBudgetStopsRecordingAtTheFirstLineThatDoesNotFit)
{
    test::TestRoot root;
    const QString path = root.path() + QStringLiteral("/runtime.jsonl");
    Reports unused;
    // One line's length; a new store writes the same line again as long as its
    // elapsed milliseconds have as many digits, so retry until they do.
    bool exact = false;
    for (int attempt = 0; attempt < 20 && !exact; ++attempt) {
        const qint64 lineLength = recordWithBudget(path, 1'000'000, 1, unused).first;
        Reports reports;
        const auto [size, status] = recordWithBudget(path, quint64(lineLength), 3, reports);
        if (size != lineLength)
            continue;
        exact = true;
        EXPECT_EQ(status.dropped, 2u) << "the failed write and the refusal after it";
        const QString message = QStringLiteral("Diagnoseaufzeichnung fehlgeschlagen (Veltor.FileError, Code 640).");
        EXPECT_EQ(status.failure, message);
        EXPECT_EQ(reports.snapshot(), QStringList{message}) << "reported once";
    }
    EXPECT_TRUE(exact) << "a line that ends exactly at the limit is written";
}

TEST(DiagnosticEventStore, AWriteFailureStopsRecordingAndFlushInsideAWriteReturns)
{
    test::TestRoot root;
    // A file where the folder should be.
    const QString blocker = root.writeFile(QStringLiteral("blocked"), "x");
    std::promise<void> flushedInside;
    std::atomic<int> reports{0};
    DiagnosticEventStore* storePointer = nullptr;
    DiagnosticEventStore store(blocker + QStringLiteral("/runtime.jsonl"), sessionID, 100, 1'000'000,
                               [&](const QString&) {
                                   if (reports++ == 0) {
                                       storePointer->flush(); // runs on the queue: must not wait for itself
                                       flushedInside.set_value();
                                   }
                               });
    storePointer = &store;
    store.record(QStringLiteral("first"), std::nullopt);
    ASSERT_EQ(flushedInside.get_future().wait_for(test::generousTimeout), std::future_status::ready);
    store.record(QStringLiteral("second"), std::nullopt);
    store.flush();
    const auto status = store.status();
    EXPECT_EQ(status.failure, QStringLiteral("Diagnoseaufzeichnung fehlgeschlagen (POSIX, Code %1).").arg(ENOTDIR));
    EXPECT_EQ(status.dropped, 2u) << "the failed event counts, and so does every event after it";
    EXPECT_EQ(reports.load(), 1) << "a drop after a write failure reports nothing";
}

TEST(DiagnosticCorrelation, CodesOptionalKeysAndFollowsScopes)
{
    const DiagnosticCorrelation runOnly{QStringLiteral("R"), std::nullopt, std::nullopt};
    EXPECT_EQ(runOnly.toJson(), (QJsonObject{{QStringLiteral("runID"), QStringLiteral("R")}}));
    EXPECT_EQ(DiagnosticCorrelation::fromJson(runOnly.toJson()), runOnly);
    EXPECT_THROW(DiagnosticCorrelation::fromJson({{QStringLiteral("stepID"), QStringLiteral("S")}}), JsonDecodeError);

    EXPECT_FALSE(DiagnosticCorrelation::current());
    {
        DiagnosticCorrelation::Scope run(runOnly);
        const DiagnosticCorrelation step{QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("A")};
        {
            DiagnosticCorrelation::Scope inner(step);
            EXPECT_EQ(DiagnosticCorrelation::current(), step);
            // Handed to another thread explicitly, as the runner does.
            const auto captured = DiagnosticCorrelation::current();
            std::optional<DiagnosticCorrelation> seenThere;
            std::optional<DiagnosticCorrelation> seenWithout;
            std::thread([&] {
                seenWithout = DiagnosticCorrelation::current();
                DiagnosticCorrelation::Scope reopened(captured);
                seenThere = DiagnosticCorrelation::current();
            }).join();
            EXPECT_FALSE(seenWithout);
            EXPECT_EQ(seenThere, step);
        }
        EXPECT_EQ(DiagnosticCorrelation::current(), runOnly);
    }
    EXPECT_FALSE(DiagnosticCorrelation::current());
}

} // namespace
} // namespace veltor
