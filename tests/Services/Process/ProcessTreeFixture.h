#pragma once

// A tool script that starts a small tree of processes, some of which leave the
// tool's process group, and helpers to check that a stop ended every one of
// them. Without the supervisor, used with OrphanReaper, so each stray comes
// back to the test to be reaped with its own status; behind the supervisor the
// supervisor reaps them all (it is their subreaper), so only their end shows.

#include "Platform/ProcessInfo.h"
#include "support/ProcessMarkers.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <optional>
#include <sys/wait.h>
#include <vector>

namespace veltor::test {

// Started with a folder as its only argument; writes one pid file per process
// and "ready" once all are written. Every process ends up as a sleep:
//   tool                     the tool itself, ignoring SIGTERM
//   member                   in the group, default SIGTERM
//   member-ignoring-term     in the group, ignores SIGTERM
//   escaped                  in a session of its own, default SIGTERM
//   escaped-ignoring-term    in a session of its own, ignores SIGTERM
// Nothing holds the tool's output streams but the tool itself.
inline const QByteArray processTreeScript = R"sh(#!/bin/bash
dir=$1
echo "tree starting"
sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/member.pid"
(trap - INT; trap '' TERM; exec sleep 1000) >/dev/null 2>&1 &
echo "$!" > "$dir/member-ignoring-term.pid"
setsid sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/escaped.pid"
setsid /bin/sh -c "trap '' TERM; exec sleep 1000" >/dev/null 2>&1 &
echo "$!" > "$dir/escaped-ignoring-term.pid"
echo "$$" > "$dir/tool.pid"
touch "$dir/ready"
trap '' TERM
exec sleep 1000 >/dev/null 2>&1
)sh";

struct ProcessTree {
    ProcessIdentity tool, member, memberIgnoringTerm, escaped, escapedIgnoringTerm;
};

// Writes the script into the root and returns its path and the pid folder.
inline std::pair<QString, QString> writeProcessTreeTool(const TestRoot& root)
{
    const QString tool = root.writeFile(QStringLiteral("tree/tool.sh"), processTreeScript, true);
    const QString folder = root.file(QStringLiteral("tree/pids"));
    QDir().mkpath(folder);
    return {tool, folder};
}

// Waits until every process of the tree runs as a sleep and returns their identities.
inline std::optional<ProcessTree> waitForProcessTree(const QString& folder)
{
    if (!waitUntil([&] { return QFile::exists(folder + QStringLiteral("/ready")); })) {
        ADD_FAILURE() << "the tree tool did not start";
        return std::nullopt;
    }
    const char* const names[] = {"tool.pid", "member.pid", "member-ignoring-term.pid", "escaped.pid",
                                 "escaped-ignoring-term.pid"};
    ProcessIdentity identities[5];
    for (int i = 0; i < 5; ++i) {
        const auto pids = readPids(folder + u'/' + QLatin1String(names[i]));
        const pid_t pid = pids.size() == 1 ? pids.front() : -1;
        const bool sleeping = waitUntil([&] {
            const auto name = ProcessInfo::commandName(pid);
            return name && *name == QStringLiteral("sleep");
        });
        const auto identity = ProcessInfo::identity(pid);
        if (!sleeping || !identity) {
            ADD_FAILURE() << "no sleeping process for " << names[i];
            return std::nullopt;
        }
        identities[i] = *identity;
    }
    return ProcessTree{identities[0], identities[1], identities[2], identities[3], identities[4]};
}

inline bool killedBy(std::optional<int> status, int signal)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

// The signal each stray must have died of.
struct ExpectedEnds {
    int tool, member, memberIgnoringTerm, escaped, escapedIgnoringTerm;
};

// Reaps every process of the tree (they are orphans of this test by now) and
// checks how each one ended; afterwards none of them exists any more. The tool
// is left out when the test launched it itself (and reaped it already).
inline void expectTreeEnded(const ProcessTree& tree, const ExpectedEnds& expected, bool includeTool = true)
{
    const std::pair<const char*, std::pair<ProcessIdentity, int>> entries[] = {
        {"tool", {tree.tool, expected.tool}},
        {"member", {tree.member, expected.member}},
        {"member ignoring SIGTERM", {tree.memberIgnoringTerm, expected.memberIgnoringTerm}},
        {"escaped", {tree.escaped, expected.escaped}},
        {"escaped ignoring SIGTERM", {tree.escapedIgnoringTerm, expected.escapedIgnoringTerm}},
    };
    for (const auto& [name, entry] : entries) {
        if (!includeTool && entry.first == tree.tool)
            continue;
        const auto status = OrphanReaper::reap(entry.first.pid);
        EXPECT_TRUE(killedBy(status, entry.second))
            << name << ": " << describeStatus(status) << ", expected " << ::strsignal(entry.second);
        EXPECT_FALSE(ProcessInfo::isAlive(entry.first)) << name << " is still running";
    }
}

// Waits until none of the tree's processes exists any more (the supervisor
// reaped them) and checks that.
inline void expectTreeGone(const ProcessTree& tree)
{
    const std::pair<const char*, ProcessIdentity> entries[] = {
        {"tool", tree.tool},
        {"member", tree.member},
        {"member ignoring SIGTERM", tree.memberIgnoringTerm},
        {"escaped", tree.escaped},
        {"escaped ignoring SIGTERM", tree.escapedIgnoringTerm},
    };
    for (const auto& [name, process] : entries) {
        const auto exists = [&] { return ProcessInfo::identity(process.pid) == process; };
        waitUntil([&] { return !exists(); });
        EXPECT_FALSE(exists()) << name << " is still there";
    }
}

// A word no other process carries: a test puts it into its tools' arguments
// (as in "sleep 1000.<marker>") to find them again.
inline QByteArray uniqueMarker()
{
    return QByteArray::number(QRandomGenerator::global()->bounded(1, 1'000'000'000)) + "9"
        + QByteArray::number(::getpid());
}

// Waits (generously) until no process carries `marker`, then checks it.
inline void expectNoProcessCarrying(const QByteArray& marker)
{
    waitUntil([&] { return processesCarrying(marker).empty(); });
    const auto left = processesCarrying(marker);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left, the first " << (left.empty() ? 0 : left.front());
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL); // so that a failure leaves nothing behind either
}

} // namespace veltor::test
