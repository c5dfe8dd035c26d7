#include "Platform/ProcessInfo.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace veltor::test {
namespace {

// Above the kernel's largest possible pid, so never a process.
constexpr pid_t impossiblePid = 4194304 + 1;

TEST(ProcessInfo, ParsesStatRecordsFromTheLastParenthesis)
{
    // The command name of this record is "a) b (c" and holds blanks and parentheses.
    const auto record =
        ProcessInfo::parseStat("4242 (a) b (c) S 17 4240 4200 34816 4240 4194304 120 0 3 0 250 75 0 0 20 0 1 0 987654 "
                               "12345678 512 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, 4242);
    EXPECT_EQ(record->command, QByteArray("a) b (c"));
    EXPECT_EQ(record->state, 'S');
    EXPECT_EQ(record->parentPid, 17);
    EXPECT_EQ(record->processGroup, 4240);
    EXPECT_EQ(record->session, 4200);
    EXPECT_EQ(record->userTicks, 250u);
    EXPECT_EQ(record->systemTicks, 75u);
    EXPECT_EQ(record->startTicks, 987654u);
    EXPECT_EQ(record->residentPages, 512u);
    EXPECT_FALSE(record->isZombie());

    const auto zombie = ProcessInfo::parseStat(
        "9 (x) Z 1 9 9 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 55 0 0 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17");
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->isZombie());
    EXPECT_EQ(zombie->command, QByteArray("x"));
}

TEST(ProcessInfo, RejectsMalformedStatRecords)
{
    const char* const cases[] = {
        "",
        "4242 cat S 1 2 3",                                      // no parentheses
        "4242 (cat) S 1 2 3 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0",    // cut short before the start time
        "x (cat) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 0 7", // pid not a number
        "42 (cat) S one 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 0 7",
        "42 (cat) SS 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 0 7",
        "-3 (cat) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 0 7",
    };
    for (const char* text : cases)
        EXPECT_FALSE(ProcessInfo::parseStat(text)) << text;
}

TEST(ProcessInfo, ParsesPidListsAndIoCounters)
{
    EXPECT_EQ(ProcessInfo::parsePidList("812 9001 \n17 "), (std::vector<pid_t>{812, 9001, 17}));
    EXPECT_TRUE(ProcessInfo::parsePidList("").empty());
    EXPECT_EQ(ProcessInfo::parsePidList("5 x 0 -2 6"), (std::vector<pid_t>{5, 6}));

    const auto io = ProcessInfo::parseIo("rchar: 6976\nwchar: 12\nsyscr: 10\nsyscw: 1\n"
                                         "read_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 0\n");
    ASSERT_TRUE(io);
    EXPECT_EQ(*io, (ProcessIoCounters{6976, 12, 4096, 8192}));
    EXPECT_FALSE(ProcessInfo::parseIo("rchar: 1\nwchar: 2\n"));
    EXPECT_FALSE(ProcessInfo::parseIo("rchar: 1\nwchar: 2\nread_bytes: lots\nwrite_bytes: 4\n"));
}

TEST(ProcessInfo, ReadsTheCallingProcess)
{
    const auto record = ProcessInfo::stat(::getpid());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, ::getpid());
    EXPECT_EQ(record->parentPid, ::getppid());
    EXPECT_EQ(record->processGroup, ::getpgrp());
    EXPECT_EQ(record->session, ::getsid(0));
    EXPECT_GT(record->startTicks, 0u);
    EXPECT_EQ(ProcessInfo::identity(::getpid()), (ProcessIdentity{::getpid(), record->startTicks}));
    // The kernel keeps the first 15 bytes of the executable's name.
    EXPECT_EQ(ProcessInfo::commandName(::getpid()), QStringLiteral("veltor_core_tests").left(15));

    const auto usage = ProcessInfo::resourceUsage(::getpid());
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->startTicks, record->startTicks);
    EXPECT_GT(usage->residentBytes, 0u);
    EXPECT_TRUE(usage->io);
}

TEST(ProcessInfo, ReportsAMissingProcessWithItsError)
{
    int error = 0;
    EXPECT_FALSE(ProcessInfo::stat(impossiblePid, &error));
    EXPECT_EQ(error, ENOENT);
    error = 0;
    EXPECT_FALSE(ProcessInfo::resourceUsage(impossiblePid, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ProcessInfo::identity(impossiblePid));
    EXPECT_FALSE(ProcessInfo::commandName(impossiblePid));
    EXPECT_TRUE(ProcessInfo::children(impossiblePid).empty());
    EXPECT_FALSE(ProcessInfo::isAlive({impossiblePid, 1}));
}

// A tree of real processes: root -> {child, sleeper}, child -> grandchild, and
// an escaped process in a session of its own that still hangs below root.
struct Tree {
    std::unique_ptr<SpawnedProcess> root;
    ProcessIdentity child, grandchild, sleeper, escaped;
};

std::optional<Tree> startTree(const TestRoot& rootFolder)
{
    const QString script = rootFolder.writeFile(QStringLiteral("tree.sh"), R"sh(#!/bin/bash
dir=$1
bash -c 'sleep 1000 >/dev/null 2>&1 & echo "$!" > "$0/grandchild.pid"; exec sleep 1000' "$dir" &
echo "$!" > "$dir/child.pid"
sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/sleeper.pid"
setsid sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/escaped.pid"
exec sleep 1000
)sh",
                                                true);
    Tree tree;
    tree.root = std::make_unique<SpawnedProcess>(QStringList{script, rootFolder.path()});
    const char* const names[] = {"child.pid", "grandchild.pid", "sleeper.pid", "escaped.pid"};
    ProcessIdentity found[4];
    for (int i = 0; i < 4; ++i) {
        const QString path = rootFolder.path() + u'/' + QLatin1String(names[i]);
        pid_t pid = -1;
        const bool sleeping = waitUntil([&] {
            const auto pids = readPids(path);
            pid = pids.size() == 1 ? pids.front() : -1;
            const auto name = ProcessInfo::commandName(pid);
            return name && *name == QStringLiteral("sleep");
        });
        const auto identity = ProcessInfo::identity(pid);
        if (!sleeping || !identity) {
            ADD_FAILURE() << "no sleeping process for " << names[i];
            return std::nullopt;
        }
        found[i] = *identity;
    }
    const pid_t rootPid = tree.root->pid();
    if (!waitUntil([&] { return ProcessInfo::commandName(rootPid) == QStringLiteral("sleep"); }))
        return std::nullopt;
    tree.child = found[0];
    tree.grandchild = found[1];
    tree.sleeper = found[2];
    tree.escaped = found[3];
    return tree;
}

TEST(ProcessInfo, ListsChildrenAndDescendantsOfARealTree)
{
    TestRoot root;
    OrphanReaper reaper;
    auto tree = startTree(root);
    ASSERT_TRUE(tree);
    const auto rootIdentity = ProcessInfo::identity(tree->root->pid());
    ASSERT_TRUE(rootIdentity);

    std::vector<pid_t> expectedChildren{tree->child.pid, tree->sleeper.pid, tree->escaped.pid};
    std::sort(expectedChildren.begin(), expectedChildren.end());
    EXPECT_EQ(ProcessInfo::children(rootIdentity->pid), expectedChildren);
    EXPECT_EQ(ProcessInfo::children(tree->child.pid), (std::vector<pid_t>{tree->grandchild.pid}));
    EXPECT_TRUE(ProcessInfo::children(tree->grandchild.pid).empty());
    EXPECT_NE(ProcessInfo::stat(tree->escaped.pid).value().session,
              ProcessInfo::stat(rootIdentity->pid).value().session);

    const auto all = ProcessInfo::descendants(*rootIdentity);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front(), *rootIdentity);
    const auto position = [&](const ProcessIdentity& identity) {
        return std::find(all.begin(), all.end(), identity) - all.begin();
    };
    for (const auto& member : {tree->child, tree->grandchild, tree->sleeper, tree->escaped})
        EXPECT_LT(position(member), static_cast<long>(all.size())) << member.pid;
    // Depth first: the grandchild follows its parent directly.
    EXPECT_EQ(position(tree->grandchild), position(tree->child) + 1);
    // The highest-numbered child is visited first.
    EXPECT_EQ(all[1].pid, expectedChildren.back());

    EXPECT_EQ(ProcessInfo::descendants(tree->child), (std::vector<ProcessIdentity>{tree->child, tree->grandchild}));
}

TEST(ProcessInfo, IdentityWithAnotherStartTimeIsNeitherWalkedNorSignalled)
{
    TestRoot root;
    OrphanReaper reaper;
    auto tree = startTree(root);
    ASSERT_TRUE(tree);

    // The same pid with another start time stands for a process that has gone
    // and whose pid was given to a new one.
    ProcessIdentity stale = tree->child;
    stale.startTicks += 1;
    EXPECT_TRUE(ProcessInfo::descendants(stale).empty());
    EXPECT_FALSE(ProcessInfo::signalIfSame(stale, SIGKILL));
    EXPECT_TRUE(ProcessInfo::isAlive(tree->child));

    EXPECT_TRUE(ProcessInfo::signalIfSame(tree->child, SIGKILL));
    // The root (a sleep) never reaps its children, so the child stays a zombie:
    // not alive, yet still listed by the kernel.
    EXPECT_TRUE(waitUntil([&] { return !ProcessInfo::isAlive(tree->child); }));
    const auto zombie = ProcessInfo::stat(tree->child.pid);
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->isZombie());
    // A pid that is no process at all fails quietly.
    EXPECT_FALSE(ProcessInfo::signalIfSame({impossiblePid, 1}, SIGTERM));
}

TEST(ProcessInfo, NeverSignalsInitOrTheCallingProcess)
{
    const auto self = ProcessInfo::identity(::getpid());
    ASSERT_TRUE(self);
    // SIGCONT would be harmless, but must still not be sent.
    EXPECT_FALSE(ProcessInfo::signalIfSame(*self, SIGCONT));
    EXPECT_FALSE(ProcessInfo::signalIfSame({1, ProcessInfo::identity(1).value_or(ProcessIdentity{}).startTicks}, 0));
    EXPECT_FALSE(ProcessInfo::signalIfSame({0, 0}, 0));
    EXPECT_FALSE(ProcessInfo::signalIfSame({-1, 0}, 0));
    EXPECT_TRUE(ProcessInfo::descendants(*self).empty());
}

} // namespace
} // namespace veltor::test
