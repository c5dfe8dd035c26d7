// The supervisor executable, run for real with small tool scripts: exit
// statuses, signal mirroring, what the tool inherits, and stopping the whole
// process group.
#include "Platform/ProcessInfo.h"
#include "support/TestPaths.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltor::test {
namespace {

QString supervisorPath()
{
    return binDir() + QStringLiteral("/VeltorProcessSupervisor");
}

bool exitedWith(std::optional<int> status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool killedBy(std::optional<int> status, int signal)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

bool corePatternIsPipe()
{
    QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
    return pattern.open(QIODevice::ReadOnly) && pattern.readAll().startsWith('|');
}

// A tool that starts three sleeping processes and a recorder and then becomes
// a sleeping process itself that ignores SIGTERM. The supervisor reaps them
// all (it is their subreaper), so how the group was signalled shows in the
// recorder's file "signals", one line per SIGTERM or SIGINT it received:
//   default.pid       in the group, default SIGTERM (and SIGINT ignored, as
//                     for any background job of a script)
//   ignores-term.pid  in the group, ignores SIGTERM, default SIGINT
//   escaped.pid       in a session (and group) of its own
//   recorder.pid      in the group, records SIGTERM and SIGINT and goes on
//   tool.pid          the tool itself, ignoring SIGTERM
// "ready" appears once all files are written.
const QByteArray groupTool = R"sh(#!/bin/bash
dir=$1
(trap 'echo TERM >> "$dir/signals"' TERM; trap 'echo INT >> "$dir/signals"' INT
 echo "$BASHPID" > "$dir/recorder.pid"; while :; do sleep 0.01; done) >/dev/null 2>&1 &
sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/default.pid"
(trap - INT; trap '' TERM; exec sleep 1000) >/dev/null 2>&1 &
echo "$!" > "$dir/ignores-term.pid"
setsid sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/escaped.pid"
echo "$$" > "$dir/tool.pid"
touch "$dir/ready"
trap '' TERM
exec sleep 1000 >/dev/null 2>&1
)sh";

struct GroupRun {
    ProcessIdentity tool, defaultMember, ignoresTerm, escaped, recorder;
    QString folder;

    // The signals the recorder received, in order.
    QByteArray signalsReceived() const
    {
        QFile file(folder + QStringLiteral("/signals"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits until none of the processes exists any more; returns whether so.
    bool allGone() const
    {
        return waitUntil([&] {
            for (const auto& process : {tool, defaultMember, ignoresTerm, escaped, recorder})
                if (ProcessInfo::identity(process.pid) == process)
                    return false;
            return true;
        });
    }
};

pid_t onlyPid(const QString& path)
{
    const auto pids = readPids(path);
    return pids.size() == 1 ? pids.front() : -1;
}

// Starts the group tool under `supervisor` and waits until all its processes run.
std::optional<GroupRun> startGroup(const TestRoot& root, std::unique_ptr<SpawnedProcess>& supervisor)
{
    const QString tool = root.writeFile(QStringLiteral("group.sh"), groupTool, true);
    const QString folder = root.file(QStringLiteral("run"));
    QDir().mkpath(folder);
    supervisor = std::make_unique<SpawnedProcess>(QStringList{supervisorPath(), tool, folder});
    if (!waitUntil([&] { return QFile::exists(folder + QStringLiteral("/ready")); })) {
        ADD_FAILURE() << "the group tool did not start";
        return std::nullopt;
    }
    // Each process replaces itself by sleep once its signal set-up is done.
    const char* const names[] = {"tool.pid", "default.pid", "ignores-term.pid", "escaped.pid"};
    ProcessIdentity identities[4];
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = onlyPid(folder + u'/' + QLatin1String(names[i]));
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
    // The recorder writes its pid once its traps are set.
    if (!waitUntil([&] { return onlyPid(folder + QStringLiteral("/recorder.pid")) > 0; })) {
        ADD_FAILURE() << "no recorder";
        return std::nullopt;
    }
    const auto recorder = ProcessInfo::identity(onlyPid(folder + QStringLiteral("/recorder.pid")));
    if (!recorder) {
        ADD_FAILURE() << "no recorder";
        return std::nullopt;
    }
    return GroupRun{identities[0], identities[1], identities[2], identities[3], *recorder, folder};
}

TEST(VeltorProcessSupervisor, WithoutToolArgumentFailsWithMessage)
{
    TestRoot root;
    SpawnOptions options;
    options.captureOutput = true;
    SpawnedProcess supervisor({supervisorPath()}, options);
    const auto status = supervisor.wait();
    EXPECT_TRUE(exitedWith(status, 125)) << describeStatus(status);
    EXPECT_EQ(supervisor.standardError(), "Veltor process supervisor: executable argument missing\n");
    EXPECT_TRUE(supervisor.standardOutput().isEmpty());
}

TEST(VeltorProcessSupervisor, EndsWithTheToolsExitStatusOrTheExecFailure)
{
    TestRoot root;
    const QString notExecutable = root.writeFile(QStringLiteral("plain.txt"), "exit 0\n", false);
    const QString noFormat = root.writeFile(QStringLiteral("garbage"), "\x01\x02\x03 not a program\n", true);
    const QString folder = root.file(QStringLiteral("a-folder/"));
    QDir().mkpath(folder);

    struct Case {
        const char* name;
        QStringList tool;
        int status;
        QByteArray message;
    };
    const Case cases[] = {
        {"success", {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 0")}, 0, {}},
        {"exit 3", {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 3")}, 3, {}},
        {"exit 255", {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 255")}, 255, {}},
        {"missing file",
         {root.path() + QStringLiteral("/does-not-exist")},
         127,
         "Veltor process supervisor: exec: No such file or directory\n"},
        // The path is executed as given, without searching PATH.
        {"bare name",
         {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 0")},
         127,
         "Veltor process supervisor: exec: No such file or directory\n"},
        {"not executable", {notExecutable}, 126, "Veltor process supervisor: exec: Permission denied\n"},
        {"folder", {folder}, 126, "Veltor process supervisor: exec: Permission denied\n"},
        {"unknown format", {noFormat}, 126, "Veltor process supervisor: exec: Exec format error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.captureOutput = true;
        options.workingDirectory = root.path();
        SpawnedProcess supervisor(QStringList{supervisorPath()} + c.tool, options);
        const auto status = supervisor.wait();
        EXPECT_TRUE(exitedWith(status, c.status)) << describeStatus(status);
        EXPECT_EQ(supervisor.standardError(), c.message);
    }
}

TEST(VeltorProcessSupervisor, ToolInheritsArgumentsEnvironmentFolderAndStreams)
{
    TestRoot root;
    const QString tool = root.writeFile(QStringLiteral("tools/show args.sh"), R"sh(#!/bin/bash
printf '%s\0' "$0" "$@"
printf 'env=%s\0' "$VELTOR_PROBE"
printf 'pwd=%s\0' "$(pwd -P)"
echo "to standard error" >&2
exit 7
)sh",
                                        true);
    const QString workFolder = root.file(QStringLiteral("work folder/"));
    QDir().mkpath(workFolder);
    const QStringList arguments{QString(),           QStringLiteral("two words"), QStringLiteral("$(date)"),
                                QStringLiteral("*"), QStringLiteral("-n"),        QStringLiteral("it's\nnew line"),
                                QStringLiteral("ü")};

    SpawnOptions options;
    options.captureOutput = true;
    options.workingDirectory = workFolder;
    options.environment =
        QStringList{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("VELTOR_PROBE=a value; with $(signs)")};
    SpawnedProcess supervisor(QStringList{supervisorPath(), tool} + arguments, options);
    const auto status = supervisor.wait();
    EXPECT_TRUE(exitedWith(status, 7)) << describeStatus(status);

    QByteArray expected;
    for (const QString& part : QStringList{tool} + arguments)
        expected += part.toUtf8() + '\0';
    expected += "env=a value; with $(signs)";
    expected += '\0';
    expected += "pwd=" + QDir::cleanPath(workFolder).toUtf8() + '\0';
    EXPECT_EQ(supervisor.standardOutput(), expected);
    EXPECT_EQ(supervisor.standardError(), "to standard error\n");
}

TEST(VeltorProcessSupervisor, ToolPathIsAlsoItsArgumentZero)
{
    SpawnOptions options;
    options.captureOutput = true;
    SpawnedProcess supervisor({supervisorPath(), QStringLiteral("/bin/cat"), QStringLiteral("/proc/self/cmdline")},
                              options);
    const auto status = supervisor.wait();
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    EXPECT_EQ(supervisor.standardOutput(), QByteArray("/bin/cat\0/proc/self/cmdline\0", 28));
}

// The tool starts with the mask and the ignored signals the supervisor was
// started with, except that the five signals the supervisor handles are back
// at their default action.
TEST(VeltorProcessSupervisor, ToolGetsTheInheritedMaskAndDefaultHandlers)
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR2);
    sigaddset(&mask, SIGTERM);
    SpawnOptions options;
    options.captureOutput = true;
    options.signalMask = mask;

    // Dispositions are inherited through exec only as "ignored"; set two for
    // the moment of the launch.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previousHangup {
    }, previousUser2{};
    ::sigaction(SIGHUP, &ignore, &previousHangup);
    ::sigaction(SIGUSR2, &ignore, &previousUser2);
    SpawnedProcess supervisor({supervisorPath(), QStringLiteral("/bin/cat"), QStringLiteral("/proc/self/status")},
                              options);
    ::sigaction(SIGHUP, &previousHangup, nullptr);
    ::sigaction(SIGUSR2, &previousUser2, nullptr);

    const auto status = supervisor.wait();
    ASSERT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    const auto signalSet = [&](const char* key) {
        for (const QByteArray& line : supervisor.standardOutput().split('\n')) {
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().toULongLong(nullptr, 16);
        }
        ADD_FAILURE() << "no " << key << " line";
        return 0ULL;
    };
    const auto bit = [](int signal) { return 1ULL << (signal - 1); };
    // Only the classic signals: the C library's spawn ignores two real-time
    // signals of its own in every child.
    const unsigned long long classic = (1ULL << 31) - 1;
    EXPECT_EQ(signalSet("SigBlk:") & classic, bit(SIGUSR2) | bit(SIGTERM));
    // What this test process already ignores (Qt's network code ignores
    // SIGPIPE, for one) is inherited too; the supervisor resets only its own
    // five signals.
    unsigned long long alreadyIgnored = 0;
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("SigIgn:"))
                    alreadyIgnored = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    const unsigned long long resetBySupervisor = bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM) | bit(SIGCHLD) | bit(SIGUSR1);
    EXPECT_EQ(signalSet("SigIgn:") & classic, ((alreadyIgnored | bit(SIGUSR2)) & classic) & ~resetBySupervisor);
}

TEST(VeltorProcessSupervisor, ToolRunsInTheSupervisorsOwnGroup)
{
    for (const bool startedAsLeader : {false, true}) {
        SCOPED_TRACE(startedAsLeader ? "started as group leader" : "started in the caller's group");
        SpawnOptions options;
        options.captureOutput = true;
        options.ownGroup = startedAsLeader;
        // Field 5 of the tool's stat record is its process group.
        SpawnedProcess supervisor({supervisorPath(), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                   QStringLiteral("cut -d' ' -f5 /proc/$$/stat")},
                                  options);
        const auto status = supervisor.wait();
        EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
        EXPECT_EQ(supervisor.standardOutput().trimmed(), QByteArray::number(supervisor.pid()));
        EXPECT_NE(supervisor.pid(), ::getpgrp());
    }
}

TEST(VeltorProcessSupervisor, ReRaisesTheToolsSignalWithoutCore)
{
    TestRoot root;
    // Allow cores for the supervisor's start, so that only its own zero limit
    // can keep it from writing one. The tool sets its own limit to 0 first.
    rlimit previous{};
    ::getrlimit(RLIMIT_CORE, &previous);
    rlimit allowed = previous;
    allowed.rlim_cur = previous.rlim_max == RLIM_INFINITY ? 64 * 1024 * 1024 : previous.rlim_max;
    const bool coresPossible = allowed.rlim_cur > 0 && !corePatternIsPipe();

    for (const int signal : {SIGSEGV, SIGABRT, SIGUSR2, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal));
        SpawnOptions options;
        options.workingDirectory = root.path();
        ::setrlimit(RLIMIT_CORE, &allowed);
        SpawnedProcess supervisor(
            {supervisorPath(), QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("ulimit -c 0; kill -s %1 $$").arg(QLatin1String(::sigabbrev_np(signal)))},
            options);
        ::setrlimit(RLIMIT_CORE, &previous);
        const auto status = supervisor.wait();
        EXPECT_TRUE(killedBy(status, signal)) << describeStatus(status);
        if (coresPossible && status) {
            EXPECT_FALSE(WCOREDUMP(*status));
        }
    }
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty());
}

// A signal that cannot end the supervisor: as the first process of a pid
// namespace it is immune to signals it sends itself without a handler.
TEST(VeltorProcessSupervisor, ExitsWith128PlusSignalWhenTheSignalCannotEndIt)
{
    const QByteArray supervisor = QFile::encodeName(supervisorPath());
    char* argv[] = {const_cast<char*>(supervisor.constData()), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                    const_cast<char*>("kill -s TERM $$"), nullptr};
    pid_t pid = -1;
    for (const unsigned long flags : {CLONE_NEWPID, CLONE_NEWPID | CLONE_NEWUSER}) {
        // A raw clone behaves like fork here; the child only calls execv.
        pid = static_cast<pid_t>(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (pid == 0) {
            ::execv(argv[0], argv);
            ::_exit(120);
        }
        if (pid > 0)
            break;
    }
    if (pid < 0)
        GTEST_SKIP() << "no pid namespace can be created here: " << std::strerror(errno);

    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the supervisor did not end";
    }
    EXPECT_TRUE(exitedWith(status, 128 + SIGTERM)) << describeStatus(status);
}

TEST(VeltorProcessSupervisor, SigtermStopsTheWholeGroupAndEndsBySigkill)
{
    TestRoot root;
    OrphanReaper reaper;
    std::unique_ptr<SpawnedProcess> supervisor;
    const auto run = startGroup(root, supervisor);
    ASSERT_TRUE(run);

    // Everything but the escaped process lives in the supervisor's group.
    const pid_t group = supervisor->pid();
    EXPECT_EQ(ProcessInfo::stat(group).value().processGroup, group);
    for (const auto& member : {run->tool, run->defaultMember, run->ignoresTerm, run->recorder})
        EXPECT_EQ(ProcessInfo::stat(member.pid).value().processGroup, group);
    EXPECT_EQ(ProcessInfo::stat(run->escaped.pid).value().processGroup, run->escaped.pid);
    EXPECT_EQ(ProcessInfo::stat(run->tool.pid).value().parentPid, group);

    ASSERT_EQ(::kill(supervisor->pid(), SIGTERM), 0);
    const auto status = supervisor->wait();
    EXPECT_TRUE(killedBy(status, SIGKILL)) << describeStatus(status);

    // SIGTERM reached the group first; SIGKILL followed for those that ignore
    // it, and the escaped process went too: nothing the tool started is left.
    EXPECT_EQ(run->signalsReceived(), "TERM\n");
    EXPECT_TRUE(run->allGone());
}

TEST(VeltorProcessSupervisor, OnlyTheFirstGracefulStopSignalIsForwarded)
{
    TestRoot root;
    OrphanReaper reaper;
    std::unique_ptr<SpawnedProcess> supervisor;
    const auto run = startGroup(root, supervisor);
    ASSERT_TRUE(run);

    ASSERT_EQ(::kill(supervisor->pid(), SIGTERM), 0);
    // The recorder seeing it shows that SIGTERM was recorded and forwarded.
    ASSERT_TRUE(waitUntil([&] { return !run->signalsReceived().isEmpty(); }));
    ::kill(supervisor->pid(), SIGINT);
    const auto status = supervisor->wait();
    EXPECT_TRUE(killedBy(status, SIGKILL)) << describeStatus(status);
    EXPECT_EQ(run->signalsReceived(), "TERM\n");
    EXPECT_TRUE(run->allGone());
}

TEST(VeltorProcessSupervisor, SigusrOneKillsTheGroupWithoutGrace)
{
    TestRoot root;
    OrphanReaper reaper;
    std::unique_ptr<SpawnedProcess> supervisor;
    const auto run = startGroup(root, supervisor);
    ASSERT_TRUE(run);

    ASSERT_EQ(::kill(supervisor->pid(), SIGUSR1), 0);
    const auto status = supervisor->wait();
    EXPECT_TRUE(killedBy(status, SIGKILL)) << describeStatus(status);
    // Nothing was forwarded first.
    EXPECT_TRUE(run->allGone());
    EXPECT_EQ(run->signalsReceived(), "");
}

// A process that leaves the group while the stop is under way (here: started
// from a SIGTERM trap, into a session of its own, by a parent that then ends)
// is found by no walk of the tree made before; it comes back to the
// supervisor as an orphan and is ended all the same.
TEST(VeltorProcessSupervisor, ProcessEscapingDuringTheStopIsEndedToo)
{
    TestRoot root;
    OrphanReaper reaper;
    const QString tool = root.writeFile(QStringLiteral("escape.sh"), R"sh(#!/bin/bash
trap 'setsid sleep 1000 >/dev/null 2>&1 & echo "$!" > "$1/late.pid"; exit 0' TERM
touch "$1/ready"
while :; do sleep 0.01; done
)sh",
                                        true);
    SpawnedProcess supervisor({supervisorPath(), tool, root.path()});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.path() + QStringLiteral("/ready")); }));
    ASSERT_EQ(::kill(supervisor.pid(), SIGTERM), 0);
    const auto status = supervisor.wait();
    EXPECT_TRUE(killedBy(status, SIGKILL)) << describeStatus(status);
    const pid_t late = onlyPid(root.path() + QStringLiteral("/late.pid"));
    ASSERT_GT(late, 0);
    // Reaped by the supervisor, not left to anyone else.
    EXPECT_FALSE(OrphanReaper::reap(late).has_value());
    EXPECT_FALSE(ProcessInfo::stat(late).has_value());
}

TEST(VeltorProcessSupervisor, StopArrivingWhileTheToolExitsStillStopsTheGroup)
{
    TestRoot root;
    OrphanReaper reaper;
    // The tool asks its supervisor to stop and exits at once; whichever the
    // supervisor sees first, the stop must win over the exit code.
    const QString tool = root.writeFile(QStringLiteral("leave.sh"), R"sh(#!/bin/bash
sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$1/member.pid"
kill -s TERM "$PPID"
exit 3
)sh",
                                        true);
    SpawnedProcess supervisor({supervisorPath(), tool, root.path()});
    const auto status = supervisor.wait();
    EXPECT_TRUE(killedBy(status, SIGKILL)) << describeStatus(status);

    const pid_t member = onlyPid(root.path() + QStringLiteral("/member.pid"));
    ASSERT_GT(member, 0);
    EXPECT_FALSE(OrphanReaper::reap(member).has_value());
    EXPECT_FALSE(ProcessInfo::stat(member).has_value());
}

// A tool that ends on its own ends the run: what it left running, in the
// group or escaped from it, gets SIGTERM and then SIGKILL, and the tool's own
// status is what the supervisor ends with.
TEST(VeltorProcessSupervisor, NormalExitEndsWhatTheToolLeftRunning)
{
    TestRoot root;
    OrphanReaper reaper;
    const QString tool = root.writeFile(QStringLiteral("leave.sh"), R"sh(#!/bin/bash
dir=$1
(trap 'echo TERM >> "$dir/signals"' TERM
 echo "$BASHPID" > "$dir/recorder.pid"; while :; do sleep 0.01; done) >/dev/null 2>&1 &
sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/member.pid"
setsid sleep 1000 >/dev/null 2>&1 &
echo "$!" > "$dir/escaped.pid"
(setsid sleep 1000 >/dev/null 2>&1 & echo "$!" > "$dir/double-forked.pid")
while [ ! -s "$dir/recorder.pid" ]; do sleep 0.01; done
exit 3
)sh",
                                        true);
    SpawnedProcess supervisor({supervisorPath(), tool, root.path()});
    const auto status = supervisor.wait();
    EXPECT_TRUE(exitedWith(status, 3)) << describeStatus(status);

    EXPECT_EQ(QFile(root.path() + QStringLiteral("/signals")).exists(), true);
    for (const char* name : {"recorder.pid", "member.pid", "escaped.pid", "double-forked.pid"}) {
        const pid_t pid = onlyPid(root.path() + u'/' + QLatin1String(name));
        ASSERT_GT(pid, 0) << name;
        EXPECT_FALSE(OrphanReaper::reap(pid).has_value()) << name;
        EXPECT_FALSE(ProcessInfo::stat(pid).has_value()) << name << " is still there";
    }
}

TEST(VeltorProcessSupervisor, RefusesAnInvalidLifeline)
{
    for (const char* option : {"--lifeline-fd=", "--lifeline-fd=x", "--lifeline-fd=2", "--lifeline-fd=999"}) {
        SCOPED_TRACE(option);
        SpawnOptions options;
        options.captureOutput = true;
        SpawnedProcess supervisor({supervisorPath(), QLatin1String(option), QStringLiteral("/bin/true")}, options);
        const auto status = supervisor.wait();
        EXPECT_TRUE(exitedWith(status, 125)) << describeStatus(status);
        EXPECT_EQ(supervisor.standardError(), "Veltor process supervisor: invalid lifeline descriptor\n");
    }
}

} // namespace
} // namespace veltor::test
