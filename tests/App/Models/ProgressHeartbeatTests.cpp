#include "App/Models/ProgressHeartbeat.h"

#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeatBackoffState.h"

#include "ManualHeartbeatScheduler.h"
#include "OperationModelHarness.h"
#include "TestRoot.h"

#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace veltor::test {
namespace {

constexpr const char* longSuffix = " läuft · kann mehrere Minuten dauern";

// A size probe whose value the test sets; counts its calls.
struct DrivenSize {
    std::shared_ptr<std::atomic<qint64>> value = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ProgressHeartbeatRequest::SizeProbe probe() const
    {
        return [value = value, calls = calls](const CancellationToken&) -> std::optional<qint64> {
            ++*calls;
            return value->load();
        };
    }
    void set(qint64 bytes) const { value->store(bytes); }
};

class ProgressHeartbeatTest : public ::testing::Test {
protected:
    ProgressHeartbeatTest() : log(root.file(QStringLiteral("logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")))
    {
        appState.setOperationModel(operations.model.get());
        appState.setLogModel(&log);
        appState.setHeartbeatScheduler(scheduler);
    }
    ~ProgressHeartbeatTest() override { EXPECT_NO_THROW(log.flushLogFile()); }

    QStringList messages() const
    {
        QStringList texts;
        for (const LogModel::LogEntry& line : log.consoleLines())
            texts.append(line.message());
        return texts;
    }
    // The elapsed times of the tick lines, in order.
    QStringList tickTimes() const
    {
        static const QRegularExpression tick(QStringLiteral(R"(^\S (.+?)(?: läuft)? \((\d+:\d\d)\))"));
        QStringList times;
        for (const QString& text : messages())
            if (const auto match = tick.match(text); match.hasMatch())
                times.append(match.captured(2));
        return times;
    }
    void openOperation(const QString& tag)
    {
        operations.model->setActiveOperation(AppSection::analyze, tag, 2, QStringLiteral("Vorbereitung"));
    }
    const ActiveOperation& operation() const { return *operations.model->activeOperation(); }

    TestRoot root;
    OperationModelHarness operations;
    LogModel log;
    AppState appState;
    std::shared_ptr<ManualHeartbeatScheduler> scheduler = std::make_shared<ManualHeartbeatScheduler>();
};

TEST_F(ProgressHeartbeatTest, GrowingOutputFollowsTheScheduleAndSmoothsTheRate)
{
    // Grows by 1000 bytes at every measurement, the baseline included.
    auto size = std::make_shared<std::atomic<qint64>>(0);
    ProgressHeartbeatRequest request{QStringLiteral("Indexierung")};
    request.watchFile = root.file(QStringLiteral("unused.bin"));
    request.sizeProbe = [size](const CancellationToken&) -> std::optional<qint64> { return *size += 1000; };
    const auto handle = appState.startHeartbeat(request);

    scheduler->advance(360);
    EXPECT_EQ(tickTimes(), (QStringList{"0:10", "0:30", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00"}));
    const QStringList lines = messages();
    ASSERT_GE(lines.size(), 3);
    // No rate before a second measurement; then 1000 B over 20 s; then 0.7 × 50 + 0.3 × (1000 / 30).
    EXPECT_EQ(lines[0], QStringLiteral("⠋ Indexierung (0:10) |   · MB/s • 1.0 KB"));
    EXPECT_EQ(lines[1], QStringLiteral("⠙ Indexierung (0:30) |  50 B/s • 2.0 KB"));
    EXPECT_EQ(lines[2], QStringLiteral("⠹ Indexierung (1:00) |  45 B/s • 3.0 KB"));
}

TEST_F(ProgressHeartbeatTest, AFileThatNeverGrowsBacksOffUntilItGrows)
{
    const QString file = root.writeFile(QStringLiteral("out/typing.txt"), QByteArray(500, 'x'));
    ProgressHeartbeatRequest request{QStringLiteral("Typisierung")};
    request.watchFile = file;
    request.warnOnStall = false;
    const auto handle = appState.startHeartbeat(request);

    // The first measurement counts as a change; the fourth tick (2:00) starts
    // the back-off at min(2 × 60, 120) s, which then holds.
    scheduler->advance(7 * 60 + 59);
    EXPECT_EQ(tickTimes(), (QStringList{"0:10", "0:30", "1:00", "2:00", "4:00", "6:00"}));
    EXPECT_TRUE(messages().first().endsWith(QStringLiteral("• 0 B")));

    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(QByteArray(100, 'y'));
    out.close();
    scheduler->advance(121);
    EXPECT_EQ(tickTimes().mid(6), (QStringList{"8:00", "9:00", "10:00"}));
    EXPECT_TRUE(messages()[6].endsWith(QStringLiteral("• 100 B"))) << messages()[6].toStdString();
}

TEST_F(ProgressHeartbeatTest, NothingWatchedWarnsOfAStallAfterFiveMinutesAndRearms)
{
    const auto handle = appState.startHeartbeat({QStringLiteral("Analyse")});
    scheduler->advance(600);
    const QString stall5 = QStringLiteral("⚠ Analyse seit 5:00 keine Fortschritts-Änderung");
    const QString stall10 = QStringLiteral("⚠ Analyse seit 10:00 keine Fortschritts-Änderung");
    EXPECT_EQ(messages(),
              (QStringList{"⠋ Analyse läuft (0:10)", "⠙ Analyse läuft (0:30)", "⠹ Analyse läuft (1:00)",
                           "⠸ Analyse läuft (2:00)", "⠼ Analyse läuft (3:00)", "⠴ Analyse läuft (4:00)",
                           "⠦ Analyse läuft (5:00)", stall5, "⠧ Analyse läuft (6:00)", "⠇ Analyse läuft (7:00)",
                           "⠏ Analyse läuft (8:00)", "⠋ Analyse läuft (9:00)", "⠙ Analyse läuft (10:00)", stall10}));
    EXPECT_EQ(scheduler->pendingMeasurements(), 0);
}

TEST_F(ProgressHeartbeatTest, WatchedFolderIsMeasuredOffTheMainThread)
{
    root.writeFile(QStringLiteral("extract/a.bin"), QByteArray(1000, 'a'));
    ProgressHeartbeatRequest request{QStringLiteral("Entpacken")};
    request.watchDir = root.file(QStringLiteral("extract"));
    request.estimatedBytes = 4000;
    const auto handle = appState.startHeartbeat(request);
    scheduler->settle();
    root.writeFile(QStringLiteral("extract/sub/b.bin"), QByteArray(2000, 'b'));
    root.writeFile(QStringLiteral("extract/.hidden"), QByteArray(5000, 'h'));
    scheduler->advance(10);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("⠋ Entpacken (0:10) |   · MB/s • 2.0 KB / 4.0 KB")});
}

TEST_F(ProgressHeartbeatTest, ASizeBelowTheBaselineIsNoGrowth)
{
    DrivenSize size;
    size.set(5000);
    ProgressHeartbeatRequest request{QStringLiteral("Sortierung")};
    request.watchFile = root.file(QStringLiteral("sorted.bam"));
    request.sizeProbe = size.probe();
    const auto handle = appState.startHeartbeat(request);
    scheduler->settle();
    size.set(3000);
    scheduler->advance(10);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("⠋ Sortierung (0:10) |   · MB/s • 0 B")});
}

struct StepProgressCase {
    const char* name;
    std::optional<qint64> estimatedBytes;
    std::optional<ProgressHeartbeatRequest::StepProgressRange> range;
    bool watched;
    qint64 growth;
    double expected;
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const StepProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeartbeatStepProgress : public ProgressHeartbeatTest, public ::testing::WithParamInterface<StepProgressCase> {};

TEST_P(HeartbeatStepProgress, FillsTheRangeInProportionToTheEstimate)
{
    const StepProgressCase& c = GetParam();
    openOperation(QStringLiteral("kraken"));
    DrivenSize size;
    size.set(100);
    ProgressHeartbeatRequest request{QStringLiteral("Entpacken")};
    if (c.watched)
        request.watchFile = root.file(QStringLiteral("db.k2d"));
    request.sizeProbe = size.probe();
    request.estimatedBytes = c.estimatedBytes;
    request.stepProgressRange = c.range;
    const auto handle = appState.startHeartbeat(request);
    scheduler->settle();
    size.set(100 + c.growth);
    scheduler->advance(10);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_DOUBLE_EQ(operation().stepProgress, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeartbeatStepProgress,
                         ::testing::Values(StepProgressCase{"beyond the estimate", 1000, {{0.2, 0.8}}, true, 2500, 0.8},
                                           StepProgressCase{"a quarter", 1000, {{0.2, 0.8}}, true, 250, 0.35},
                                           StepProgressCase{"nothing grown", 1000, {{0.2, 0.8}}, true, 0, 0.2},
                                           StepProgressCase{"no estimate", std::nullopt, {{0.2, 0.8}}, true, 2500, 0},
                                           StepProgressCase{"zero estimate", 0, {{0.2, 0.8}}, true, 2500, 0},
                                           StepProgressCase{"no range", 1000, std::nullopt, true, 2500, 0},
                                           StepProgressCase{"not measured", 1000, {{0.2, 0.8}}, false, 2500, 0}),
                         test::NamedCase{});

struct LabelCase {
    const char* name;
    std::optional<QString> operationTag;
    std::optional<QString> operationLabel;
    QString activeTag;
    QString expectedLabel;
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeartbeatStepLabel : public ProgressHeartbeatTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(HeartbeatStepLabel, RefreshesOnlyTheTaggedOperation)
{
    const LabelCase& c = GetParam();
    openOperation(c.activeTag);
    operations.model->advanceStep(2, QStringLiteral("Typisierung"));
    ProgressHeartbeatRequest request{QStringLiteral("HLA*LA Typisierung")};
    request.operationTag = c.operationTag;
    request.operationLabel = c.operationLabel;
    const auto handle = appState.startHeartbeat(request);
    scheduler->advance(10);
    EXPECT_EQ(operation().stepLabel, c.expectedLabel) << c.name;
    EXPECT_EQ(operation().step, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatStepLabel,
    ::testing::Values(LabelCase{"own label", QStringLiteral("hla"), QStringLiteral("HLA*LA Graph/Typisierung"),
                                QStringLiteral("hla"), QStringLiteral("HLA*LA Graph/Typisierung")},
                      LabelCase{"derived label", QStringLiteral("hla"), std::nullopt, QStringLiteral("hla"),
                                QStringLiteral("HLA*LA Typisierung") + QString::fromUtf8(longSuffix)},
                      LabelCase{"another operation", QStringLiteral("hla"), QStringLiteral("x"),
                                QStringLiteral("snp_search"), QStringLiteral("Typisierung")},
                      LabelCase{"no tag", std::nullopt, QStringLiteral("x"), QStringLiteral("hla"),
                                QStringLiteral("Typisierung")}),
    test::NamedCase{});

TEST_F(ProgressHeartbeatTest, WithoutTicksAndStallWarningsItWritesNothing)
{
    const QString file = root.writeFile(QStringLiteral("still.txt"), "x");
    for (const bool watched : {false, true}) {
        ProgressHeartbeatRequest request{QStringLiteral("Stille")};
        if (watched)
            request.watchFile = file;
        request.logTicks = false;
        request.warnOnStall = false;
        const auto handle = appState.startHeartbeat(request);
        scheduler->advance(30 * 60);
        handle->cancel();
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

TEST_F(ProgressHeartbeatTest, StallWarningsWithoutTickLines)
{
    ProgressHeartbeatRequest request{QStringLiteral("Liftover")};
    request.logTicks = false;
    const auto handle = appState.startHeartbeat(request);
    scheduler->advance(300);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("⚠ Liftover seit 5:00 keine Fortschritts-Änderung")});
}

TEST_F(ProgressHeartbeatTest, AnEmptyScheduleTakesTheStandardOneAndACeilingOfZeroKeepsIt)
{
    const QString file = root.writeFile(QStringLiteral("still.txt"), "x");
    ProgressHeartbeatRequest request{QStringLiteral("Index")};
    request.watchFile = file;
    request.warnOnStall = false;
    request.heartbeatIntervals = QList<quint64>{};
    request.maxAdaptiveInterval = 0;
    const auto handle = appState.startHeartbeat(request);
    scheduler->advance(300);
    EXPECT_EQ(tickTimes(), (QStringList{"0:10", "0:30", "1:00", "2:00", "3:00", "4:00", "5:00"}));
}

TEST_F(ProgressHeartbeatTest, NothingHappensAfterCancel)
{
    openOperation(QStringLiteral("hla"));
    DrivenSize size;
    ProgressHeartbeatRequest request{QStringLiteral("Typisierung")};
    request.watchFile = root.file(QStringLiteral("out.txt"));
    request.sizeProbe = size.probe();
    request.estimatedBytes = 1000;
    request.stepProgressRange = {{0, 1}};
    request.operationTag = QStringLiteral("hla");
    request.operationLabel = QStringLiteral("Läuft");
    const auto handle = appState.startHeartbeat(request);
    scheduler->settle();
    size.set(500);
    scheduler->advance(10);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_DOUBLE_EQ(operation().stepProgress, 0.5);

    handle->cancel();
    EXPECT_TRUE(handle->isCancelled());
    EXPECT_EQ(scheduler->pendingWakes(), 0);
    size.set(900);
    scheduler->advance(3600);
    EXPECT_EQ(messages().size(), 1);
    EXPECT_DOUBLE_EQ(operation().stepProgress, 0.5);
    EXPECT_EQ(size.calls->load(), 2); // the baseline and one tick
}

TEST_F(ProgressHeartbeatTest, AMeasurementReturningAfterCancelIsIgnored)
{
    openOperation(QStringLiteral("hla"));
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<QSemaphore>(0);
    ProgressHeartbeatRequest request{QStringLiteral("Typisierung")};
    request.watchFile = root.file(QStringLiteral("out.txt"));
    // Ignores cancellation on purpose: it returns only when the test lets it.
    request.sizeProbe = [calls, release](const CancellationToken&) -> std::optional<qint64> {
        if (++*calls > 1)
            release->acquire();
        return 800;
    };
    request.estimatedBytes = 1000;
    request.stepProgressRange = {{0, 1}};
    request.operationTag = QStringLiteral("hla");
    request.operationLabel = QStringLiteral("Läuft");
    auto handle = appState.startHeartbeat(request);
    scheduler->settle();

    // Cancelled (and let go) while the tick's measurement is still running.
    QTimer::singleShot(0, [&] {
        handle->cancel();
        release->release();
    });
    scheduler->advance(3600);
    EXPECT_EQ(calls->load(), 2);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_DOUBLE_EQ(operation().stepProgress, 0);
    EXPECT_EQ(operation().stepLabel, QStringLiteral("Vorbereitung"));
}

TEST_F(ProgressHeartbeatTest, ReleasingTheHandleStopsIt)
{
    auto handle = appState.startHeartbeat({QStringLiteral("Analyse")});
    scheduler->advance(10);
    handle.reset();
    scheduler->advance(3600);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("⠋ Analyse läuft (0:10)")});
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

TEST_F(ProgressHeartbeatTest, ACancelFromALogObserverEndsTheTickAtOnce)
{
    openOperation(QStringLiteral("hla"));
    DrivenSize size;
    ProgressHeartbeatRequest request{QStringLiteral("Typisierung")};
    request.watchFile = root.file(QStringLiteral("out.txt"));
    request.sizeProbe = size.probe();
    request.estimatedBytes = 1000;
    request.stepProgressRange = {{0, 1}};
    request.warnOnStall = true;
    auto handle = appState.startHeartbeat(request);
    QObject::connect(&log, &LogModel::consoleLinesChanged, &log, [&] {
        if (handle)
            handle.reset(); // the last reference, dropped inside the heartbeat's own log call
    });
    scheduler->settle();
    size.set(400);
    scheduler->advance(3600);
    EXPECT_EQ(messages().size(), 1);
    EXPECT_DOUBLE_EQ(operation().stepProgress, 0); // the update after the log line never ran
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

TEST_F(ProgressHeartbeatTest, ACancelFromAnotherThreadDoesNotWaitForTheMainThread)
{
    auto handle = appState.startHeartbeat({QStringLiteral("Analyse")});
    scheduler->advance(10);
    // The main thread is blocked in waitForFinished meanwhile: a cancel that
    // needed it would never return.
    QtConcurrent::run([handle] { handle->cancel(); }).waitForFinished();
    EXPECT_TRUE(handle->isCancelled());
    scheduler->advance(3600);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

TEST_F(ProgressHeartbeatTest, WithoutTheApplicationStateTicksChangeNothing)
{
    auto state = std::make_unique<AppState>();
    state->setLogModel(&log);
    state->setHeartbeatScheduler(scheduler);
    const auto handle = state->startHeartbeat({QStringLiteral("Analyse")});
    scheduler->advance(10);
    state.reset();
    scheduler->advance(600);
    EXPECT_EQ(messages().size(), 1);
    // The loop itself goes on until the handle is cancelled.
    EXPECT_EQ(scheduler->pendingWakes(), 1);
    handle->cancel();
    EXPECT_EQ(scheduler->pendingWakes(), 0);
}

TEST(ProgressHeartbeatBackoffState, ObservesOneTick)
{
    ProgressHeartbeatBackoffState state;
    state.observe(false, true, 60, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{1, 0, false}));

    state = {};
    state.observe(true, false, 10, 120);
    state.observe(true, false, 20, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{2, 0, false}));
    state.observe(true, false, 30, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{3, 60, true}));
    state.observe(true, false, 60, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{4, 120, true}));
    state.observe(true, false, 60, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{5, 120, true}));
    state.rearmStallWarning();
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{0, 120, true}));
    state.observe(true, true, 60, 120);
    EXPECT_EQ(state, (ProgressHeartbeatBackoffState{0, 0, false}));

    state = {3, 0, false};
    state.observe(true, false, std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(state.adaptiveInterval, std::numeric_limits<quint64>::max());
}

TEST(ProgressHeartbeat, ElapsedText)
{
    EXPECT_EQ(ProgressHeartbeat::elapsedText(0), QStringLiteral("0:00"));
    EXPECT_EQ(ProgressHeartbeat::elapsedText(125.7), QStringLiteral("2:05"));
    EXPECT_EQ(ProgressHeartbeat::elapsedText(3600), QStringLiteral("60:00"));
}

TEST(ProgressHeartbeatScheduler, TheSystemSchedulerWakesOnItsClockAndMeasuresOffThread)
{
    const auto scheduler = ProgressHeartbeatScheduler::system();
    QObject context;
    const double start = scheduler->now();
    std::optional<double> firedAt;
    bool droppedFired = false;
    auto wake = scheduler->wakeAfter(&context, 0.05, [&] { firedAt = scheduler->now(); });
    auto dropped = scheduler->wakeAfter(&context, 0.01, [&] { droppedFired = true; });
    dropped.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAt.has_value(); }, 30'000));
    EXPECT_GE(*firedAt - start, 0.05);
    EXPECT_FALSE(droppedFired);

    QThread* measuredOn = nullptr;
    std::optional<std::optional<qint64>> result;
    scheduler->measure(
        &context, CancellationToken(),
        [&](const CancellationToken&) -> std::optional<qint64> {
            measuredOn = QThread::currentThread();
            return 42;
        },
        [&](Outcome<std::optional<qint64>> outcome) {
            EXPECT_EQ(QThread::currentThread(), context.thread());
            result = outcome.value();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30'000));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(measuredOn, context.thread());
}

TEST(ProgressHeartbeatScheduler, AResultForAContextThatIsGoneIsDropped)
{
    const auto scheduler = ProgressHeartbeatScheduler::system();
    auto context = std::make_unique<QObject>();
    QSemaphore release;
    bool delivered = false;
    scheduler->measure(
        context.get(), CancellationToken(),
        [&](const CancellationToken&) -> std::optional<qint64> {
            release.acquire();
            return 1;
        },
        [&](Outcome<std::optional<qint64>>) { delivered = true; });
    context.reset();
    release.release();
    // The pool drains; a queued delivery would follow within the next turns.
    QThreadPool::globalInstance()->waitForDone(30'000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace veltor::test
