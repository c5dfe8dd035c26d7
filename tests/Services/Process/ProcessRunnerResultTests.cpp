#include "Services/Process/ProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace veltor;
using Result = ProcessRunner::Result;

TEST(ProcessRunnerResult, CombinedJoinsTheNonEmptyStreams)
{
    EXPECT_EQ(Result(QStringLiteral("out"), QStringLiteral("err"), 0, false, false).combined(),
              QStringLiteral("out\nerr"));
    EXPECT_EQ(Result(QString(), QStringLiteral("err"), 0, false, false).combined(), QStringLiteral("err"));
    EXPECT_EQ(Result(QStringLiteral("out"), QString(), 0, false, false).combined(), QStringLiteral("out"));
    EXPECT_EQ(Result(QString(), QString(), 0, false, false).combined(), QString());
}

TEST(ProcessRunnerResult, SuccessNeedsACleanUninterruptedExit)
{
    const Result clean(QString(), QString(), 0, false, false);
    EXPECT_TRUE(clean.isSuccess());
    EXPECT_TRUE(clean.outputFiles.isEmpty());
    EXPECT_FALSE(clean.outputCaptureError.has_value());

    Result truncated(QString(), QString(), 0, false, true);
    EXPECT_TRUE(truncated.isSuccess());

    Result timedOut = clean;
    timedOut.timedOut = true;
    EXPECT_FALSE(timedOut.isSuccess());
    Result cancelled = clean;
    cancelled.wasCancelled = true;
    EXPECT_FALSE(cancelled.isSuccess());
    EXPECT_FALSE(Result(QString(), QString(), 1, false, false).isSuccess());
    // A run ended by a signal never passes, whatever number the record holds.
    EXPECT_FALSE(Result(QString(), QString(), 0, true, false).isSuccess());
}

TEST(ProcessRunnerResult, SignalNames)
{
    EXPECT_FALSE(Result(QString(), QString(), SIGTERM, false, false).signalName().has_value());
    const struct {
        int signal;
        const char* name;
    } table[] = {
        {SIGABRT, "SIGABRT"}, {SIGKILL, "SIGKILL"}, {SIGBUS, "SIGBUS"},     {SIGSEGV, "SIGSEGV"},
        {SIGPIPE, "SIGPIPE"}, {SIGTERM, "SIGTERM"}, {SIGUSR1, "Signal 10"}, {30, "Signal 30"},
    };
    for (const auto& row : table)
        EXPECT_EQ(Result(QString(), QString(), row.signal, true, false).signalName(), QString::fromUtf8(row.name))
            << row.signal;
}
