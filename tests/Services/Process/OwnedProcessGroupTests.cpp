// Stopping a run with everything it started: through the supervisor, directly
// through the group, and the strays that left the group.
#include "Services/Process/OwnedProcessGroup.h"

#include "Platform/ChildProcess.h"
#include "ProcessTreeFixture.h"
#include "Services/Process/ManagedProcessLaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace veltor::test {
namespace {

// Launches the tree tool, behind the supervisor when `supervised`.
std::shared_ptr<ChildProcess> launchTree(const TestRoot& root, bool supervised, QString& pidFolder)
{
    const auto [tool, folder] = writeProcessTreeTool(root);
    pidFolder = folder;
    auto process = std::make_shared<ChildProcess>();
    process->setExecutable(tool);
    process->setArguments({folder});
    if (supervised)
        ManagedProcessLaunch::prepare(*process);
    process->launch();
    return process;
}

struct StopCase {
    const char* name;
    bool supervised;
    bool force;
    bool throughProcess; // the static terminate(process) instead of the attached group
    int supervisorEnd;
    ExpectedEnds strays;
};

TEST(OwnedProcessGroup, StopEndsTheWholeTreeIncludingEscapedProcesses)
{
    const StopCase cases[] = {
        // Graceful: the supervisor forwards SIGTERM and kills its group after the
        // grace; escaped processes get SIGTERM from us and SIGKILL 250 ms later,
        // and the supervisor, their subreaper, kills whatever is left. It reaps
        // them too, so here only their end shows.
        {"supervised, graceful", true, false, false, SIGKILL, {SIGKILL, SIGTERM, SIGKILL, SIGTERM, SIGKILL}},
        {"supervised, through the process", true, false, true, SIGKILL, {SIGKILL, SIGTERM, SIGKILL, SIGTERM, SIGKILL}},
        // Forced: SIGUSR1 makes the supervisor kill its group at once, and
        // escaped processes get SIGKILL straight away.
        {"supervised, forced", true, true, false, SIGKILL, {SIGKILL, SIGKILL, SIGKILL, SIGKILL, SIGKILL}},
        // Without a supervisor the group and the tree are signalled directly.
        {"unsupervised, graceful", false, false, false, SIGKILL, {SIGKILL, SIGTERM, SIGKILL, SIGTERM, SIGKILL}},
        {"unsupervised, through the process",
         false,
         false,
         true,
         SIGKILL,
         {SIGKILL, SIGTERM, SIGKILL, SIGTERM, SIGKILL}},
        {"unsupervised, forced", false, true, false, SIGKILL, {SIGKILL, SIGKILL, SIGKILL, SIGKILL, SIGKILL}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        OrphanReaper reaper;
        QString folder;
        const auto process = launchTree(root, c.supervised, folder);
        OwnedProcessGroup group;
        ASSERT_TRUE(group.attach(process));
        EXPECT_EQ(group.groupID(), process->pid());
        EXPECT_EQ(group.isSupervised(), c.supervised);
        const auto tree = waitForProcessTree(folder);
        ASSERT_TRUE(tree);

        if (c.throughProcess)
            OwnedProcessGroup::terminate(*process);
        else if (c.force)
            group.forceTerminate();
        else
            group.terminate();

        ASSERT_TRUE(process->waitForExit(generousTimeout));
        if (c.supervised) {
            EXPECT_EQ(process->terminationReason(), ChildProcess::TerminationReason::uncaughtSignal);
            EXPECT_EQ(process->terminationStatus(), c.supervisorEnd);
        }
        if (!c.supervised) {
            // Unsupervised, the launched process is the tool itself.
            EXPECT_EQ(process->terminationReason(), ChildProcess::TerminationReason::uncaughtSignal);
            EXPECT_EQ(process->terminationStatus(), c.strays.tool);
        }
        if (c.supervised)
            expectTreeGone(*tree);
        else
            expectTreeEnded(*tree, c.strays, false); // the test reaped the tool itself
    }
}

TEST(OwnedProcessGroup, NothingIsSignalledOnceTheIdentityNoLongerMatches)
{
    OrphanReaper reaper;
    auto process = std::make_shared<ChildProcess>();
    process->setExecutable(QStringLiteral("/bin/sleep"));
    process->setArguments({QStringLiteral("1000")});
    process->launch();
    const auto identity = OwnedProcessGroup::identity(process->pid());
    ASSERT_TRUE(identity);

    // The same pid with another start time: a process that merely reuses it.
    const OwnedProcessGroup::Identity impostor{identity->pid, identity->startTicks + 1};
    OwnedProcessGroup::signal({impostor}, SIGKILL);
    EXPECT_FALSE(process->waitForExit(std::chrono::milliseconds(200)));
    EXPECT_TRUE(ProcessInfo::isAlive(*identity));

    // Never the application itself, nor pids below 2.
    EXPECT_FALSE(OwnedProcessGroup::identity(::getpid()).has_value());
    EXPECT_FALSE(OwnedProcessGroup::identity(1).has_value());

    OwnedProcessGroup::signal({*identity}, SIGKILL);
    ASSERT_TRUE(process->waitForExit(generousTimeout));
    EXPECT_EQ(process->terminationStatus(), SIGKILL);

    // Reaped: the static stop finds nothing running and does nothing.
    OwnedProcessGroup::terminate(*process);
}

TEST(OwnedProcessGroup, UnattachedGroupDoesNothing)
{
    OwnedProcessGroup group;
    group.terminate();
    group.forceTerminate();
    EXPECT_FALSE(group.root().has_value());
    EXPECT_FALSE(group.groupID().has_value());
    EXPECT_FALSE(group.attach(nullptr));
}

} // namespace
} // namespace veltor::test
