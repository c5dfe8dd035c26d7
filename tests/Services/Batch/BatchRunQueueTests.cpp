#include "Services/Batch/BatchRunQueue.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "support/SpecialFiles.h"
#include "support/TestCaseNames.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace veltor {
namespace {

using State = BatchRunState;
using Code = BatchQueueError::Code;

BatchRunItem entry(const QString& sample)
{
    return {QUuid::createUuid(), sample, QStringLiteral("wgs-germline"), QStringLiteral("/data/out/") + sample,
            State::queued,       0};
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BatchRunQueueTest : public ::testing::Test {
protected:
    QString storePath() const { return dir.path() + QStringLiteral("/batch-queue.json"); }
    void writeDocument(const QByteArray& bytes) const
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QTemporaryDir dir{VeltorRuntime::temporaryDirectory() + QStringLiteral("/batch-queue-XXXXXX")};
};

TEST_F(BatchRunQueueTest, AMissingFileIsANewQueueWrittenOnlyAtTheFirstChange)
{
    BatchRunQueue queue(storePath());
    EXPECT_EQ(queue.snapshot(), (BatchQueueSnapshot{QStringLiteral("1.0"), false, {}}));
    EXPECT_FALSE(QFile::exists(storePath()));
    EXPECT_FALSE(queue.nextRunnable());
    queue.pauseAfterCurrent();
    EXPECT_TRUE(QFile::exists(storePath()));
}

TEST_F(BatchRunQueueTest, EveryChangeIsStoredAndASecondInstanceReadsItBack)
{
    const BatchRunItem first = entry(QStringLiteral("S1")), second = entry(QStringLiteral("S2")),
                       third = entry(QStringLiteral("S3"));
    {
        BatchRunQueue queue(storePath());
        queue.enqueue({first, second, third});
        const auto running = queue.nextRunnable();
        ASSERT_TRUE(running);
        queue.finish(running->id, false);
        queue.cancel(third.id);
        queue.pauseAfterCurrent();
    }
    BatchRunQueue reopened(storePath());
    const BatchQueueSnapshot snapshot = reopened.snapshot();
    EXPECT_TRUE(snapshot.isPaused);
    ASSERT_EQ(snapshot.items.size(), 3);
    EXPECT_EQ(snapshot.items[0],
              (BatchRunItem{first.id, first.sampleID, first.workflowID, first.outputPath, State::failed, 1}));
    EXPECT_EQ(snapshot.items[1], second);
    EXPECT_EQ(snapshot.items[2].state, State::cancelled);

    // Every key is written, with the id as upper-case UUID text.
    const QJsonObject document = QJsonDocument::fromJson(readBytes(storePath())).object();
    EXPECT_EQ(document.keys(), (QStringList{"isPaused", "items", "schemaVersion"}));
    const QJsonObject stored = document.value(QStringLiteral("items")).toArray().at(0).toObject();
    EXPECT_EQ(stored.keys(), (QStringList{"attempts", "id", "outputPath", "sampleID", "state", "workflowID"}));
    EXPECT_EQ(stored.value(QStringLiteral("id")).toString(), json::uuidText(first.id));
    EXPECT_EQ(stored.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(stored.value(QStringLiteral("attempts")).toInteger(), 1);
}

TEST_F(BatchRunQueueTest, HandsOutOneRunAtATimeInQueueOrderAndNoneWhilePaused)
{
    BatchRunQueue queue(storePath());
    BatchRunItem claimed = entry(QStringLiteral("S1"));
    claimed.state = State::failed; // the queue owns state and attempts
    claimed.attempts = 7;
    const BatchRunItem later = entry(QStringLiteral("S2"));
    queue.enqueue({claimed, later});
    EXPECT_EQ(queue.snapshot().items[0].state, State::queued);
    EXPECT_EQ(queue.snapshot().items[0].attempts, 0);

    const auto first = queue.nextRunnable();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, claimed.id);
    EXPECT_EQ(first->state, State::running);
    EXPECT_EQ(first->attempts, 1);
    EXPECT_EQ(BatchRunQueue(storePath()).snapshot().items[0].attempts, 1) << "the hand-out is stored";
    EXPECT_FALSE(queue.nextRunnable()) << "another entry is running";

    queue.pauseAfterCurrent();
    queue.finish(claimed.id, true);
    EXPECT_FALSE(queue.nextRunnable()) << "paused";
    queue.resume();
    const auto second = queue.nextRunnable();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, later.id);
    queue.finish(later.id, true);
    EXPECT_FALSE(queue.nextRunnable()) << "nothing queued";

    queue.retry(claimed.id);
    const auto again = queue.nextRunnable();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, claimed.id);
    EXPECT_EQ(again->attempts, 2) << "a retried entry counts its new attempt when handed out";
}

TEST_F(BatchRunQueueTest, AnEntryLeftRunningByAStoppedProgramIsQueuedAgainOnLoading)
{
    const BatchRunItem item = entry(QStringLiteral("S1"));
    {
        BatchRunQueue queue(storePath());
        queue.enqueue({item});
        ASSERT_TRUE(queue.nextRunnable());
    }
    BatchRunQueue reopened(storePath());
    EXPECT_EQ(reopened.snapshot().items[0].state, State::queued);
    EXPECT_EQ(reopened.snapshot().items[0].attempts, 1);
    const auto next = reopened.nextRunnable();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->attempts, 2);
}

// Which operation an entry in which state accepts.
enum class Operation { finishSucceeded, finishFailed, retry, cancel };

struct TransitionCase {
    const char* name;
    State from;
    Operation operation;
    std::optional<State> to; // none: invalidState
};

void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatchRunQueueTransitions : public BatchRunQueueTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(BatchRunQueueTransitions, AcceptOrRefuseByState)
{
    const TransitionCase& c = GetParam();
    BatchRunQueue queue(storePath());
    const BatchRunItem item = entry(QStringLiteral("S1"));
    queue.enqueue({item});
    switch (c.from) {
    case State::queued: break;
    case State::running: ASSERT_TRUE(queue.nextRunnable()); break;
    case State::succeeded:
    case State::failed:
        ASSERT_TRUE(queue.nextRunnable());
        queue.finish(item.id, c.from == State::succeeded);
        break;
    case State::cancelled: queue.cancel(item.id); break;
    }
    ASSERT_EQ(queue.snapshot().items[0].state, c.from);
    const BatchQueueSnapshot before = queue.snapshot();
    const QByteArray storedBefore = readBytes(storePath());

    const auto apply = [&] {
        switch (c.operation) {
        case Operation::finishSucceeded: queue.finish(item.id, true); break;
        case Operation::finishFailed: queue.finish(item.id, false); break;
        case Operation::retry: queue.retry(item.id); break;
        case Operation::cancel: queue.cancel(item.id); break;
        }
    };
    if (!c.to) {
        try {
            apply();
            FAIL() << "expected invalidState";
        } catch (const BatchQueueError& error) {
            EXPECT_EQ(error, BatchQueueError(Code::invalidState, json::uuidText(item.id), toRaw(c.from)));
        }
        EXPECT_EQ(queue.snapshot(), before);
        EXPECT_EQ(readBytes(storePath()), storedBefore);
        return;
    }
    apply();
    EXPECT_EQ(queue.snapshot().items[0].state, *c.to);
    EXPECT_EQ(queue.snapshot().items[0].attempts, before.items[0].attempts);
    EXPECT_EQ(BatchRunQueue(storePath()).snapshot().items[0].state, *c.to == State::running ? State::queued : *c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRunQueueTransitions,
    ::testing::Values(
        TransitionCase{"finish running succeeded", State::running, Operation::finishSucceeded, State::succeeded},
        TransitionCase{"finish running failed", State::running, Operation::finishFailed, State::failed},
        TransitionCase{"finish queued refused", State::queued, Operation::finishSucceeded, std::nullopt},
        TransitionCase{"finish succeeded refused", State::succeeded, Operation::finishFailed, std::nullopt},
        TransitionCase{"finish failed refused", State::failed, Operation::finishSucceeded, std::nullopt},
        TransitionCase{"finish after cancel keeps cancelled", State::cancelled, Operation::finishSucceeded,
                       State::cancelled},
        TransitionCase{"retry failed", State::failed, Operation::retry, State::queued},
        TransitionCase{"retry succeeded", State::succeeded, Operation::retry, State::queued},
        TransitionCase{"retry cancelled", State::cancelled, Operation::retry, State::queued},
        TransitionCase{"retry queued stays", State::queued, Operation::retry, State::queued},
        TransitionCase{"retry running refused", State::running, Operation::retry, std::nullopt},
        TransitionCase{"cancel queued", State::queued, Operation::cancel, State::cancelled},
        TransitionCase{"cancel running", State::running, Operation::cancel, State::cancelled},
        TransitionCase{"cancel cancelled stays", State::cancelled, Operation::cancel, State::cancelled},
        TransitionCase{"cancel succeeded refused", State::succeeded, Operation::cancel, std::nullopt},
        TransitionCase{"cancel failed refused", State::failed, Operation::cancel, std::nullopt}),
    test::NamedCase{});

TEST_F(BatchRunQueueTest, AnUnknownIdIsRefusedByEveryOperation)
{
    BatchRunQueue queue(storePath());
    queue.enqueue({entry(QStringLiteral("S1"))});
    const QUuid stranger = QUuid::createUuid();
    const BatchQueueError expected(Code::unknownEntry, json::uuidText(stranger));
    const std::vector<std::function<void()>> operations{
        [&] { queue.finish(stranger, true); },
        [&] { queue.retry(stranger); },
        [&] { queue.cancel(stranger); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "expected unknownEntry";
        } catch (const BatchQueueError& error) {
            EXPECT_EQ(error, expected);
        }
    }
}

TEST_F(BatchRunQueueTest, EnqueueingAKnownOrRepeatedIdAddsNothing)
{
    BatchRunQueue queue(storePath());
    const BatchRunItem queued = entry(QStringLiteral("S1"));
    queue.enqueue({queued});
    const QByteArray stored = readBytes(storePath());
    const BatchRunItem fresh = entry(QStringLiteral("S2"));
    for (const QList<BatchRunItem>& batch : {QList<BatchRunItem>{fresh, queued}, QList<BatchRunItem>{fresh, fresh}}) {
        try {
            queue.enqueue(batch);
            ADD_FAILURE() << "expected duplicateEntry";
        } catch (const BatchQueueError& error) {
            EXPECT_EQ(error.code(), Code::duplicateEntry);
        }
        EXPECT_EQ(queue.snapshot().items, QList<BatchRunItem>{queued}) << "all or nothing";
        EXPECT_EQ(readBytes(storePath()), stored);
    }
}

TEST_F(BatchRunQueueTest, AFailedWriteChangesNeitherTheDocumentNorTheQueue)
{
    const QString folder = dir.path() + QStringLiteral("/queues");
    ASSERT_TRUE(QDir().mkpath(folder));
    BatchRunQueue queue(folder + QStringLiteral("/batch-queue.json"));
    // A file where the folder was: every write fails, also as root.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        queue.enqueue({entry(QStringLiteral("S1"))});
        FAIL() << "expected unwritableDocument";
    } catch (const BatchQueueError& error) {
        EXPECT_EQ(error.code(), Code::unwritableDocument);
        EXPECT_EQ(error.subject(), queue.storePath());
        EXPECT_FALSE(error.reason().isEmpty());
    }
    EXPECT_TRUE(queue.snapshot().items.isEmpty());
}

TEST_F(BatchRunQueueTest, CallersOnManyThreadsEachSeeTheDocumentLeftByThePreviousOperation)
{
    BatchRunQueue queue(storePath());
    constexpr int threads = 4, perThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&queue, t] {
            for (int i = 0; i < perThread; ++i)
                queue.enqueue({entry(QStringLiteral("T%1-%2").arg(t).arg(i))});
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(queue.snapshot().items.size(), threads * perThread);
    EXPECT_EQ(BatchRunQueue(storePath()).snapshot(), queue.snapshot());
}

// Documents the queue refuses to load.
struct UnreadableCase {
    const char* name;
    QByteArray document;
};

void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray documentWithItem(const QByteArray& item, const QByteArray& top = R"("isPaused": false,)")
{
    return R"({"schemaVersion": "1.0", )" + top + R"( "items": [)" + item + "]}";
}

const QByteArray goodItem = R"({"id": "6F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60", "sampleID": "S1",
    "workflowID": "wgs", "outputPath": "/out", "state": "queued", "attempts": 0})";

class BatchRunQueueUnreadable : public BatchRunQueueTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(BatchRunQueueUnreadable, FailsToLoadAndLeavesTheFileAlone)
{
    writeDocument(GetParam().document);
    try {
        BatchRunQueue queue(storePath());
        FAIL() << "expected unreadableDocument";
    } catch (const BatchQueueError& error) {
        EXPECT_EQ(error.code(), Code::unreadableDocument);
        EXPECT_EQ(error.subject(), storePath());
    }
    EXPECT_EQ(readBytes(storePath()), GetParam().document);
}

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    return text.replace(from, to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRunQueueUnreadable,
    ::testing::Values(
        UnreadableCase{"entry without attempts", documentWithItem(replaced(goodItem, R"(, "attempts": 0)", ""))},
        UnreadableCase{"unknown state", documentWithItem(replaced(goodItem, "\"queued\"", "\"paused\""))},
        UnreadableCase{"state in other case", documentWithItem(replaced(goodItem, "\"queued\"", "\"Queued\""))},
        UnreadableCase{"no isPaused", documentWithItem(goodItem, "")},
        UnreadableCase{"isPaused as text", documentWithItem(goodItem, R"("isPaused": "false",)")},
        UnreadableCase{"no items", R"({"schemaVersion": "1.0", "isPaused": false})"},
        UnreadableCase{"no schemaVersion", R"({"isPaused": false, "items": []})"},
        UnreadableCase{"unknown schemaVersion", R"({"schemaVersion": "2.0", "isPaused": false, "items": []})"},
        UnreadableCase{"entry without sampleID", documentWithItem(replaced(goodItem, R"("sampleID": "S1",)", ""))},
        UnreadableCase{"id no UUID", documentWithItem(replaced(goodItem, "6F1C4C0E-8D3B", "6F1C4C0E-XXXX"))},
        UnreadableCase{"fractional attempts",
                       documentWithItem(replaced(goodItem, R"("attempts": 0)", R"("attempts": 1.5)"))},
        UnreadableCase{"negative attempts",
                       documentWithItem(replaced(goodItem, R"("attempts": 0)", R"("attempts": -1)"))},
        UnreadableCase{"same id twice", documentWithItem(goodItem + "," + goodItem)},
        UnreadableCase{"entry no object", documentWithItem("42")}, UnreadableCase{"top level array", "[]"},
        UnreadableCase{"not JSON", "{\"schemaVersion\": "}, UnreadableCase{"empty file", ""}),
    test::NamedCase{});

TEST_F(BatchRunQueueTest, ASpecialFileAtTheDocumentPathFailsAtOnce)
{
    for (const auto& c : test::specialFileCases) {
        const QString path = storePath();
        ASSERT_TRUE(test::plantSpecialFile(c.kind, path, BatchRunQueue::maximumDocumentBytes + 1)) << c.what;
        test::runWithWatchdog(c.what, {path}, [&] {
            try {
                BatchRunQueue queue(path);
                ADD_FAILURE() << c.what << ": expected unreadableDocument";
            } catch (const BatchQueueError& error) {
                EXPECT_EQ(error.code(), Code::unreadableDocument) << c.what;
            }
        });
        test::removeSpecialFile(path);
    }
}

TEST(BatchQueueErrorTest, NamesTheEntryAndItsState)
{
    const BatchQueueError error(Code::invalidState, QStringLiteral("ABC"), QStringLiteral("running"));
    EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("ABC")));
    EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("running")));
}

} // namespace
} // namespace veltor
