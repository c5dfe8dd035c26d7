#include "Services/Core/Async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace veltor;
using namespace std::chrono_literals;

namespace {

// Spins the event loop until `done` or a generous limit (a hang, not a timing check).
template <class Predicate> bool processEventsUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

} // namespace

TEST(Async, DeliversTheValueOnTheReceiversThread)
{
    QObject receiver;
    std::optional<int> value;
    QThread* deliveredOn = nullptr;
    QThread* workedOn = nullptr;
    runInBackground(
        &receiver, CancellationToken(),
        [&](const CancellationToken&) {
            workedOn = QThread::currentThread();
            return 6 * 7;
        },
        [&](Outcome<int> outcome) {
            deliveredOn = QThread::currentThread();
            value = outcome.value();
        });
    ASSERT_TRUE(processEventsUntil([&] { return value.has_value(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_EQ(deliveredOn, receiver.thread());
    EXPECT_NE(workedOn, receiver.thread());
}

TEST(Async, DeliversFailuresAndCancellation)
{
    QObject receiver;
    std::optional<Outcome<void>> failed;
    std::optional<Outcome<void>> cancelled;
    runInBackground(
        &receiver, CancellationToken(), [](const CancellationToken&) { throw std::runtime_error("disk full"); },
        [&](Outcome<void> outcome) { failed = std::move(outcome); });
    CancellationToken token;
    token.cancel();
    runInBackground(
        &receiver, token, [](const CancellationToken& t) { t.throwIfCancelled(); },
        [&](Outcome<void> outcome) { cancelled = std::move(outcome); });
    ASSERT_TRUE(processEventsUntil([&] { return failed && cancelled; }));
    EXPECT_FALSE(failed->ok());
    EXPECT_FALSE(failed->cancelled());
    EXPECT_EQ(failed->errorText(), QStringLiteral("disk full"));
    EXPECT_TRUE(cancelled->cancelled());
}

TEST(Async, NeverCallsADestroyedReceiver)
{
    auto receiver = std::make_unique<QObject>();
    std::atomic<bool> release = false;
    std::atomic<bool> called = false;
    QFuture<void> future = runInBackground(
        receiver.get(), CancellationToken(),
        [&](const CancellationToken&) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            return 1;
        },
        [&](Outcome<int>) { called = true; });
    receiver.reset();
    release = true;
    future.waitForFinished();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
}

// An owner that goes away mid-work cancels it and waits: the work never
// outlives the state it uses.
TEST(Async, BackgroundTaskCancelsAndWaitsWhenDestroyed)
{
    QObject receiver;
    std::atomic<bool> started = false;
    std::atomic<bool> sawCancel = false;
    std::atomic<bool> returned = false;
    {
        BackgroundTask task;
        task.start(
            &receiver,
            [&](const CancellationToken& token) {
                started = true;
                sawCancel = !token.sleepFor(60s);
                returned = true;
            },
            [](Outcome<void>) {});
        while (!started)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(returned);
}
