#pragma once

// Starting, waiting for and cleaning up real child processes in tests, without
// a shell in between.

#include "Platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace veltor::test {

// Long enough for a loaded machine; tests never assert on speed.
inline constexpr std::chrono::seconds generousTimeout{30};

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = generousTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct SpawnOptions {
    QString workingDirectory;               // inherited when empty
    std::optional<QStringList> environment; // "NAME=value" entries; inherited when none
    bool captureOutput = false;             // standard output and error into pipes
    bool ownGroup = false;                  // start as the leader of a new process group
    std::optional<sigset_t> signalMask;     // the child's initial mask
};

// A started child process; reaps it (killing it first if needed) when destroyed.
class SpawnedProcess {
public:
    SpawnedProcess(const QStringList& arguments, const SpawnOptions& options = {})
    {
        std::vector<QByteArray> argumentBytes;
        for (const QString& argument : arguments)
            argumentBytes.push_back(QFile::encodeName(argument));
        std::vector<char*> argv;
        for (QByteArray& argument : argumentBytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        std::vector<QByteArray> environmentBytes;
        std::vector<char*> envp;
        if (options.environment) {
            for (const QString& entry : *options.environment)
                environmentBytes.push_back(entry.toUtf8());
            for (QByteArray& entry : environmentBytes)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int outPipe[2] = {-1, -1};
        int errPipe[2] = {-1, -1};
        if (options.captureOutput) {
            if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
                ADD_FAILURE() << "pipe: " << std::strerror(errno);
            posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        }
        const QByteArray folder = QFile::encodeName(options.workingDirectory);
        if (!folder.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        short flags = 0;
        if (options.ownGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (options.signalMask) {
            flags |= POSIX_SPAWN_SETSIGMASK;
            posix_spawnattr_setsigmask(&attributes, &*options.signalMask);
        }
        posix_spawnattr_setflags(&attributes, flags);

        const int error = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(),
                                        options.environment ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (options.captureOutput) {
            ::close(outPipe[1]);
            ::close(errPipe[1]);
            m_out = outPipe[0];
            m_err = errPipe[0];
        }
        if (error != 0) {
            ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(error);
            m_pid = -1;
        }
    }

    ~SpawnedProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
        if (m_err >= 0)
            ::close(m_err);
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // The wait status once the process has ended; none (and a failure, after
    // killing it) when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout = generousTimeout)
    {
        if (m_status || m_pid <= 0)
            return m_status;
        const bool ended = waitUntil(
            [this] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_status = status;
                    return true;
                }
                return false;
            },
            timeout);
        if (!ended)
            ADD_FAILURE() << "process " << m_pid << " did not end in time";
        return m_status;
    }

    // Everything written to the captured streams so far (call after wait()).
    QByteArray standardOutput() { return drain(m_out, m_outText); }
    QByteArray standardError() { return drain(m_err, m_errText); }

private:
    static QByteArray drain(int fd, QByteArray& text)
    {
        if (fd < 0)
            return text;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                text.append(buffer, got);
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        return text;
    }

    pid_t m_pid = -1;
    std::optional<int> m_status;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_outText;
    QByteArray m_errText;
};

// Makes this test process the reaper of every orphan below it for its lifetime,
// so that the processes a supervised group leaves behind come back to the test
// (which can then read how each one ended) instead of going to init. On
// destruction kills and reaps every remaining child, so no test leaves a
// process behind.
class OrphanReaper {
public:
    OrphanReaper()
    {
        int previous = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &previous, 0, 0, 0);
        m_previous = previous;
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
            ADD_FAILURE() << "cannot become a child subreaper: " << std::strerror(errno);
    }

    ~OrphanReaper()
    {
        for (int round = 0; round < 1000; ++round) {
            const auto children = ProcessInfo::children(::getpid());
            if (children.empty())
                break;
            for (const pid_t child : children) {
                ::kill(child, SIGKILL);
                int status = 0;
                ::waitpid(child, &status, 0);
            }
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, m_previous, 0, 0, 0);
    }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

    // Waits for an orphan to come back to this process and end, and returns its
    // wait status; none when someone else reaped it or it did not end in time.
    // An orphan comes back only once its parent has finished exiting, which may
    // be a moment after the rest of its group was reaped.
    static std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout = generousTimeout)
    {
        std::optional<int> result;
        waitUntil(
            [&] {
                int status = 0;
                const pid_t got = ::waitpid(pid, &status, WNOHANG);
                if (got == pid) {
                    result = status;
                    return true;
                }
                // Not (yet) ours: wait while it still exists under another parent.
                return got < 0 && errno == ECHILD && !ProcessInfo::stat(pid);
            },
            timeout);
        return result;
    }

private:
    int m_previous = 0;
};

// The pids listed one per line in `path` (as scripts write them with echo $!).
inline std::vector<pid_t> readPids(const QString& path)
{
    QFile file(path);
    std::vector<pid_t> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const int pid = line.trimmed().toInt(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

inline std::string describeStatus(std::optional<int> status)
{
    if (!status)
        return "did not end";
    if (WIFEXITED(*status))
        return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return std::string("killed by ") + ::strsignal(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

} // namespace veltor::test
