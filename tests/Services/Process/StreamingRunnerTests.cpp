// Streaming runs of real commands: line, progress and exit events, stopping by
// terminate, by abandoning the stream and by the caller's token.
#include "Services/Process/StreamingRunner.h"

#include "Platform/ChildProcess.h"
#include "ProcessTreeFixture.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunnerCancellationState.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <csignal>
#include <thread>

namespace veltor::test {
namespace {

using Line = RunnerEvent::Line;
using Progress = RunnerEvent::Progress;
using Exit = RunnerEvent::Exit;

QStringList script(const QString& text)
{
    return {QStringLiteral("/bin/bash"), QStringLiteral("-c"), text};
}

// Every event up to the end of the stream.
std::vector<RunnerEvent::Value> collect(RunnerEventStream& stream)
{
    std::vector<RunnerEvent::Value> events;
    while (auto event = stream.next(generousTimeout))
        events.push_back(event->value);
    return events;
}

std::vector<RunnerEvent::Value> run(const QStringList& arguments)
{
    StreamingRunner runner;
    auto stream = runner.events(arguments);
    return collect(*stream);
}

// Reads events until `predicate` holds for one; returns whether it came.
bool readUntil(RunnerEventStream& stream, const std::function<bool(const RunnerEvent::Value&)>& predicate)
{
    while (auto event = stream.next(generousTimeout))
        if (predicate(event->value))
            return true;
    return false;
}

bool isLine(const RunnerEvent::Value& event, const QString& text)
{
    return std::holds_alternative<Line>(event) && std::get<Line>(event).text == text;
}

using Events = std::vector<RunnerEvent::Value>;

TEST(StreamingRunner, RefusedRunsEndWithOneExitEvent)
{
    EXPECT_EQ(run({}), (Events{Line{QStringLiteral("[Fehler] Kein Kommando übergeben")}, Exit{-1}}));

    StreamingRunner runner;
    CancellationToken cancelled;
    cancelled.cancel();
    auto stream = runner.events({QStringLiteral("/bin/true")}, cancelled);
    EXPECT_EQ(collect(*stream), (Events{Exit{-999}}));
    EXPECT_FALSE(runner.process());

    TestRoot root;
    const Events failed = run({root.path() + QStringLiteral("/missing-tool")});
    ASSERT_EQ(failed.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Line>(failed[0]));
    EXPECT_TRUE(std::get<Line>(failed[0]).text.startsWith(QStringLiteral("[Fehler] ")));
    EXPECT_TRUE(std::get<Line>(failed[0]).text.contains(QStringLiteral("missing-tool")));
    EXPECT_EQ(failed[1], RunnerEvent::Value(Exit{-1}));

    StreamingRunner once;
    auto first = once.events({QStringLiteral("/bin/true")});
    EXPECT_THROW(once.events({QStringLiteral("/bin/true")}), std::logic_error);
}

TEST(StreamingRunner, LinesProgressAndExit)
{
    struct Case {
        const char* name;
        QString script;
        Events events;
    };
    const Case cases[] = {
        {"throttled percentages",
         QStringLiteral("printf '12 %%\\n12.5 %%\\n14 %%\\n'"),
         {Line{QStringLiteral("12 %")}, Progress{0.12}, Line{QStringLiteral("12.5 %")}, Line{QStringLiteral("14 %")},
          Progress{0.14}, Exit{0}}},
        {"completion always passes",
         QStringLiteral("printf '50%%\\n100%%\\n'"),
         {Line{QStringLiteral("50%")}, Progress{0.5}, Line{QStringLiteral("100%")}, Progress{1.0}, Exit{0}}},
        {"standard error gives lines only",
         QStringLiteral("echo '30 %' >&2; exit 4"),
         {Line{QStringLiteral("30 %")}, Exit{4}}},
        {"last line without a line feed",
         QStringLiteral("printf 'one\\ntwo'"),
         {Line{QStringLiteral("one")}, Line{QStringLiteral("two")}, Exit{0}}},
        {"installer phases",
         QStringLiteral("echo '==> Installing dependencies: x'; echo 'bwa already installed'"),
         {Line{QStringLiteral("==> Installing dependencies: x")}, Progress{0.3},
          Line{QStringLiteral("bwa already installed")}, Progress{1.0}, Exit{0}}},
        {"killed by a signal", QStringLiteral("kill -KILL $$"), {Exit{SIGKILL}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(script(c.script)), c.events);
    }
}

TEST(StreamingRunner, TerminateGivesTheRemainingLinesThenCancelled)
{
    OrphanReaper reaper;
    StreamingRunner runner;
    runner.terminate(); // before any run: nothing happens
    auto stream = runner.events(script(QStringLiteral("echo start; trap 'echo stopping; exit 0' TERM; "
                                                      "sleep 1000 & wait")));
    ASSERT_TRUE(readUntil(*stream, [](const auto& event) { return isLine(event, QStringLiteral("start")); }));
    runner.terminate();
    runner.terminate();
    const Events rest = collect(*stream);
    // The tool's own goodbye still arrives; the exit says cancelled whatever
    // the tool ended with.
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), RunnerEvent::Value(Exit{-999}));
    EXPECT_NE(std::find(rest.begin(), rest.end(), RunnerEvent::Value(Line{QStringLiteral("stopping")})), rest.end());
    ASSERT_TRUE(runner.process());
    EXPECT_FALSE(runner.process()->isRunning());
    EXPECT_TRUE(runner.cancellationState()->isCancelled());
}

TEST(StreamingRunner, AbandoningTheStreamStopsTheTool)
{
    for (const bool throughToken : {false, true}) {
        SCOPED_TRACE(throughToken ? "token cancelled" : "stream dropped");
        OrphanReaper reaper;
        StreamingRunner runner;
        CancellationToken token;
        auto stream = runner.events(script(QStringLiteral("echo hi; exec sleep 1000")), token);
        ASSERT_TRUE(readUntil(*stream, [](const auto& event) { return isLine(event, QStringLiteral("hi")); }));
        if (throughToken) {
            token.cancel();
            EXPECT_FALSE(stream->next(generousTimeout).has_value()); // later events are discarded
        }
        stream.reset(); // waits for the run's thread
        ASSERT_TRUE(runner.process());
        EXPECT_FALSE(runner.process()->isRunning());
        EXPECT_EQ(runner.process()->terminationStatus(), SIGKILL);
    }
}

TEST(StreamingRunner, DroppingAFinishedStreamChangesNothing)
{
    StreamingRunner runner;
    auto stream = runner.events(script(QStringLiteral("echo done")));
    ASSERT_TRUE(readUntil(*stream, [](const auto& event) { return std::holds_alternative<Exit>(event); }));
    stream.reset();
    EXPECT_FALSE(runner.cancellationState()->isCancelled());
    EXPECT_EQ(runner.process()->terminationStatus(), 0);
}

// The streaming runner uses the same supervised launch: a tool stopped early or
// ending on its own leaves no process behind, also none that left its group.
TEST(StreamingRunner, NoProcessOfTheToolOutlivesTheRun)
{
    const QByteArray marker = uniqueMarker();
    const QString m = QString::fromLatin1(marker);
    for (int i = 0; i < 12; ++i) {
        StreamingRunner runner;
        CancellationToken token;
        auto stream =
            runner.events({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("(setsid sleep 1000.%1 &); setsid sleep 1000.%1 & sleep 1000.%1").arg(m)},
                          token);
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(21)));
        if (i % 2 == 0)
            token.cancel();
        else
            runner.terminate();
        stream.reset(); // waits for the run's thread
    }
    StreamingRunner finishing;
    auto stream = finishing.events({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("setsid sleep 1000.%1 >/dev/null 2>&1 & echo done").arg(m)});
    const Events events = collect(*stream);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), RunnerEvent::Value(Exit{0}));
    expectNoProcessCarrying(marker);
}

} // namespace
} // namespace veltor::test
