#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace veltor {

// One external program started by the application: configured, launched once
// with posix_spawn, waited for and reaped by its owner. It is our counterpart of
// a platform process object: the runners configure and launch it, the
// supervised-launch code rewrites it to run behind the supervisor, and
// cancel paths get it handed out to stop it.
//
// Launch hygiene, always: standard input is /dev/null (unless a descriptor is
// given), standard output and error go to the given descriptors (else
// /dev/null), every other descriptor of the application is closed in the child,
// every signal is back at its default disposition (SIGPIPE included) and the
// signal mask is empty. The child starts as the leader of a new process group.
// Descriptors handed over on purpose (setInheritedDescriptors) are the only
// exception: they become the child's descriptors 3, 4, ...
//
// Thread-safety: all members may be called from any thread. The configuration
// is fixed by launch(); setters after it throw std::logic_error. Exactly one
// owner reaps the process (tryReap/waitForExit); nothing else in the
// application may wait for its pid.
class ChildProcess {
public:
    enum class TerminationReason { exit, uncaughtSignal };

    ChildProcess() = default;
    // Closes the exit descriptor. A launched child that has not been reaped is
    // reaped here when it has already ended; a running one is left running
    // (its owner stops it first).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program to run: an absolute path, executed as given (no PATH search).
    void setExecutable(const QString& path);
    QString executable() const;
    // The arguments after argument 0 (argument 0 is the executable's path).
    void setArguments(const QStringList& arguments);
    QStringList arguments() const;
    // Empty: the application's current folder.
    void setWorkingDirectory(const QString& path);
    QString workingDirectory() const;
    // The complete environment of the child; none: the application's own.
    void setEnvironment(const QMap<QString, QString>& environment);
    std::optional<QMap<QString, QString>> environment() const;
    // Descriptors to become the child's standard streams; -1 means /dev/null.
    // They are duplicated in the child only; the caller keeps and closes them.
    void setStandardInput(int fd);
    void setStandardOutput(int fd);
    void setStandardError(int fd);
    // Descriptors the child gets as 3, 4, ... in this order (duplicated in the
    // child only; the caller keeps and closes them). Every other one above 2 is
    // closed in the child.
    void setInheritedDescriptors(std::vector<int> fds);

    // Starts the program. Throws PosixError with the spawn's error (for example
    // ENOENT, EACCES, ENOEXEC) and the executable's path; then nothing runs.
    // Throws std::logic_error when called twice.
    void launch();

    bool wasLaunched() const;
    // 0 before launch.
    pid_t pid() const;
    // Launched and not yet reaped (an ended child that its owner has not reaped
    // yet still counts as running).
    bool isRunning() const;

    // A descriptor that polls readable once the child has ended (a pidfd), or
    // -1 when the kernel has none; then the owner polls tryReap() on a timer.
    // Valid until the object is destroyed.
    int exitDescriptor() const;
    // Reaps the child if it has ended; returns whether it is reaped now.
    bool tryReap();
    // Waits up to `timeout` for the end and reaps; returns whether it is reaped.
    bool waitForExit(std::chrono::milliseconds timeout);

    // After reaping: the exit code, or the signal number after an uncaught signal.
    int terminationStatus() const;
    TerminationReason terminationReason() const;

private:
    void requireNotLaunched() const;

    mutable std::mutex m_lock;
    QString m_executable;
    QStringList m_arguments;
    QString m_workingDirectory;
    std::optional<QMap<QString, QString>> m_environment;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::vector<int> m_inherited;
    bool m_launched = false;
    pid_t m_pid = 0;
    int m_pidfd = -1;
    std::optional<int> m_waitStatus;
};

} // namespace veltor
