// The time limit of a run, on real supervised processes.
#include "Services/Process/ProcessRunnerTimeoutGuard.h"

#include "Platform/ChildProcess.h"
#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <csignal>

namespace veltor::test {
namespace {

struct SupervisedRun {
    std::shared_ptr<ChildProcess> process = std::make_shared<ChildProcess>();
    std::shared_ptr<OwnedProcessGroup> group = std::make_shared<OwnedProcessGroup>();

    explicit SupervisedRun(const QStringList& command)
    {
        process->setExecutable(command.first());
        process->setArguments(command.mid(1));
        ManagedProcessLaunch::prepare(*process);
        process->launch();
        EXPECT_TRUE(group->attach(process));
    }
    ~SupervisedRun()
    {
        if (!process->waitForExit(std::chrono::milliseconds(0))) {
            group->forceTerminate();
            process->waitForExit(generousTimeout);
        }
    }
};

const QStringList sleeper{QStringLiteral("/bin/sleep"), QStringLiteral("1000")};

TEST(ProcessRunnerTimeoutGuard, NoLimitForMissingZeroOrNegativeTimeouts)
{
    for (const std::optional<double> timeout :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)}) {
        ProcessRunnerTimeoutGuard guard(timeout);
        EXPECT_FALSE(guard.timeout().has_value());
    }
    // Armed without a limit, nothing stops the run.
    SupervisedRun run(sleeper);
    auto guard = std::make_shared<ProcessRunnerTimeoutGuard>(0.0);
    guard->arm(run.group);
    EXPECT_FALSE(run.process->waitForExit(std::chrono::milliseconds(300)));
    EXPECT_FALSE(guard->didTimeOut());
}

TEST(ProcessRunnerTimeoutGuard, StopsTheGroupAtTheDeadline)
{
    SupervisedRun run(sleeper);
    auto guard = std::make_shared<ProcessRunnerTimeoutGuard>(0.2);
    guard->arm(run.group);
    ASSERT_TRUE(run.process->waitForExit(generousTimeout));
    guard->cancel();
    EXPECT_TRUE(guard->didTimeOut());
    // Stopped through the supervisor, which ends by SIGKILL with its group.
    EXPECT_EQ(run.process->terminationReason(), ChildProcess::TerminationReason::uncaughtSignal);
    EXPECT_EQ(run.process->terminationStatus(), SIGKILL);
}

TEST(ProcessRunnerTimeoutGuard, ARunThatEndsFirstIsNeverMarked)
{
    SupervisedRun run({QStringLiteral("/bin/true")});
    auto guard = std::make_shared<ProcessRunnerTimeoutGuard>(0.2);
    guard->arm(run.group);
    ASSERT_TRUE(run.process->waitForExit(generousTimeout));
    guard->cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(guard->didTimeOut());
    EXPECT_EQ(run.process->terminationStatus(), 0);
}

TEST(ProcessRunnerTimeoutGuard, CancelBeforeArmSchedulesNothing)
{
    SupervisedRun run(sleeper);
    auto guard = std::make_shared<ProcessRunnerTimeoutGuard>(0.05);
    guard->cancel();
    guard->arm(run.group);
    EXPECT_FALSE(run.process->waitForExit(std::chrono::milliseconds(400)));
    EXPECT_FALSE(guard->didTimeOut());
}

TEST(ProcessRunnerTimeoutGuard, ForceStopFollowsWhenTheGracefulStopIsNotEnough)
{
    // Not supervised and ignoring SIGTERM, with the delayed kill of the
    // graceful stop withdrawn by nothing: only the force action (SIGKILL to the
    // group) or that delayed kill can end it; either way it ends by SIGKILL
    // after being marked as timed out.
    auto process = std::make_shared<ChildProcess>();
    process->setExecutable(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 1000")});
    process->launch();
    auto group = std::make_shared<OwnedProcessGroup>();
    ASSERT_TRUE(group->attach(process));
    auto guard = std::make_shared<ProcessRunnerTimeoutGuard>(0.1);
    guard->arm(group);
    ASSERT_TRUE(process->waitForExit(generousTimeout));
    guard->cancel();
    EXPECT_TRUE(guard->didTimeOut());
    EXPECT_EQ(process->terminationStatus(), SIGKILL);
}

} // namespace
} // namespace veltor::test
