// The launch core's process object, run for real: what a tool inherits (and
// what it must not), exit statuses and signals.
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace veltor::test {
namespace {

// Everything the child writes to a pipe, read after it ended.
QByteArray readAll(int fd)
{
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return text;
    }
}

struct Pipe {
    int read = -1, write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        closeWrite();
        if (read >= 0)
            ::close(read);
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// Runs a shell script and returns its standard output and how it ended.
struct ScriptRun {
    QByteArray output;
    int status = -1;
    ChildProcess::TerminationReason reason{};
};

ScriptRun runScript(const QString& script)
{
    Pipe out;
    ChildProcess process;
    process.setExecutable(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script});
    process.setStandardOutput(out.write);
    process.launch();
    out.closeWrite();
    ScriptRun run;
    run.output = readAll(out.read);
    EXPECT_TRUE(process.waitForExit(generousTimeout));
    run.status = process.terminationStatus();
    run.reason = process.terminationReason();
    return run;
}

TEST(ChildProcess, ChildGetsDevNullInputDefaultSignalsAndNoForeignDescriptors)
{
    TestRoot root;
    // A descriptor the application opened without close-on-exec, as a library
    // or another thread might.
    const QString marker = root.writeFile(QStringLiteral("leak-marker.txt"), "x");
    const int leaked = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Signals the application ignores or blocks on this thread.
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    const ScriptRun run =
        runScript(QStringLiteral("grep -E '^(SigIgn|SigBlk):' /proc/self/status; "
                                 "for fd in /proc/self/fd/*; do echo \"fd $(basename $fd) -> $(readlink $fd)\"; done; "
                                 "cut -d' ' -f1,5 /proc/$$/stat"));

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    ::close(leaked);

    ASSERT_EQ(run.status, 0);
    const QList<QByteArray> lines = run.output.trimmed().split('\n');
    const unsigned long long classic = (1ULL << 31) - 1;
    bool sawIgnored = false, sawBlocked = false, sawInput = false;
    for (const QByteArray& line : lines) {
        if (line.startsWith("SigIgn:")) {
            sawIgnored = true;
            EXPECT_EQ(line.mid(7).trimmed().toULongLong(nullptr, 16) & classic, 0ULL) << line.constData();
        } else if (line.startsWith("SigBlk:")) {
            sawBlocked = true;
            EXPECT_EQ(line.mid(7).trimmed().toULongLong(nullptr, 16), 0ULL) << line.constData();
        } else if (line.startsWith("fd ")) {
            EXPECT_FALSE(line.contains("leak-marker")) << line.constData();
            if (line.startsWith("fd 0 "))
                sawInput = line.endsWith("-> /dev/null");
        }
    }
    EXPECT_TRUE(sawIgnored && sawBlocked);
    EXPECT_TRUE(sawInput) << run.output.constData();
    // The last line: the child's pid and its process group, which it leads.
    const QList<QByteArray> stat = lines.last().split(' ');
    ASSERT_EQ(stat.size(), 2);
    EXPECT_EQ(stat[0], stat[1]);
}

TEST(ChildProcess, ReportsExitCodesAndSignals)
{
    struct Case {
        const char* script;
        int status;
        ChildProcess::TerminationReason reason;
    };
    const Case cases[] = {
        {"exit 0", 0, ChildProcess::TerminationReason::exit},
        {"exit 3", 3, ChildProcess::TerminationReason::exit},
        {"kill -TERM $$", SIGTERM, ChildProcess::TerminationReason::uncaughtSignal},
        {"kill -KILL $$", SIGKILL, ChildProcess::TerminationReason::uncaughtSignal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ScriptRun run = runScript(QString::fromLatin1(c.script));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.reason, c.reason);
    }
}

TEST(ChildProcess, LaunchFailuresAreThrownWithTheSystemError)
{
    TestRoot root;
    const QString plain = root.writeFile(QStringLiteral("plain.txt"), "not a program\n");
    struct Case {
        QString path;
        int error;
    };
    const Case cases[] = {
        {root.path() + QStringLiteral("/missing"), ENOENT},
        {plain, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ChildProcess process;
        process.setExecutable(c.path);
        try {
            process.launch();
            ADD_FAILURE() << "launched";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), c.error);
            EXPECT_EQ(error.path(), c.path);
        }
        EXPECT_FALSE(process.wasLaunched());
        EXPECT_FALSE(process.isRunning());
        EXPECT_EQ(process.pid(), 0);
    }
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenEnvironmentOnly)
{
    TestRoot root;
    const QString folder = root.file(QStringLiteral("work dir"));
    QDir().mkpath(folder);
    Pipe out;
    ChildProcess process;
    process.setExecutable(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QStringLiteral("pwd -P; env | sort")});
    process.setWorkingDirectory(folder);
    process.setEnvironment({{QStringLiteral("ONLY"), QStringLiteral("this one ü")}});
    process.setStandardOutput(out.write);
    process.launch();
    out.closeWrite();
    const QByteArray output = readAll(out.read);
    ASSERT_TRUE(process.waitForExit(generousTimeout));
    EXPECT_EQ(process.terminationStatus(), 0);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QFile::encodeName(folder));
    // dash adds PWD (and nothing of ours beyond ONLY).
    EXPECT_TRUE(lines.contains(QString::fromUtf8("ONLY=this one ü").toUtf8()));
    for (const QByteArray& line : lines.mid(1))
        EXPECT_TRUE(line.startsWith("ONLY=") || line.startsWith("PWD=")) << line.constData();
}

} // namespace
} // namespace veltor::test
