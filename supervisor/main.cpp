// VeltorProcessSupervisor: runs one tool inside a process group of its own and
// ends with the tool's status, so that the application can stop the tool and
// everything the tool started as one unit while knowing only our pid.
//
//   VeltorProcessSupervisor /absolute/path/to/tool [tool arguments...]
//
// Exit status: the tool's exit code; the tool's terminating signal re-raised
// without a core file (128 + signal if that does not end us); 125 for our own
// failures; 126 when the tool cannot be executed; 127 when it does not exist.
// SIGTERM, SIGINT and SIGHUP are forwarded to the group, which is killed 0.25 s
// later; SIGUSR1 kills the group at once. After any stop request we end by
// SIGKILL together with the group.
//
// This program must start even when the application's own libraries cannot be
// loaded, so it uses the C library alone: no exceptions, no RTTI, nothing from
// the C++ library.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int supervisorFailure = 125;
constexpr int toolNotExecutable = 126;
constexpr int toolNotFound = 127;
constexpr long long graceNanoseconds = 250'000'000;
constexpr long long nanosecondsPerSecond = 1'000'000'000;

// 0 while no stop was requested, else the signal to forward to the group.
// Written by the stop handler and the main loop; read by the main loop and the
// grace loop.
volatile sig_atomic_t cancellation_signal = 0;

// The stop signals in the order in which a pending one is chosen when several
// wait at once: the first graceful signal wins, SIGUSR1 overrides them all.
constexpr int gracefulStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int supervisedSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGUSR1};
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

void request_cancellation(int signal)
{
    if (signal == SIGUSR1 || cancellation_signal == 0)
        cancellation_signal = signal;
}

// Installed only so that SIGCHLD interrupts the wait; the loop then polls.
void child_changed(int) {}

void writeToStandardError(const char* text)
{
    size_t remaining = strlen(text);
    while (remaining > 0) {
        const ssize_t written = write(STDERR_FILENO, text, remaining);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        remaining -= static_cast<size_t>(written);
    }
}

// Monotonic time in nanoseconds, or -1 when the clock cannot be read.
long long monotonicNanoseconds()
{
    timespec now {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return static_cast<long long>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

// Sends `signal` to our whole group. Refuses (ending with 125) unless we still
// lead the group we made, so a kill addressed to -pid can never reach a group
// that is not ours.
void signalGroup(int signal)
{
    const pid_t self = getpid();
    if (self < 2 || getpgrp() != self)
        _exit(supervisorFailure);
    if (kill(-self, signal) != 0) {
        perror("Veltor process supervisor: group signal");
        _exit(supervisorFailure);
    }
}

// Forwards the recorded stop signal to the group, waits out the grace and kills
// the group, ourselves included. A forced stop (SIGUSR1), also one that arrives
// during the grace, kills at once. Never returns.
[[noreturn]] void terminate_group_after_grace()
{
    // The first recorded signal is the one forwarded, even if a SIGUSR1 replaces
    // it before the forward: the forced stop is handled by the kill below.
    const int forwarded = cancellation_signal;
    if (forwarded == SIGUSR1)
        signalGroup(SIGKILL);

    const long long start = monotonicNanoseconds();
    signalGroup(forwarded);
    if (start < 0)
        signalGroup(SIGKILL);

    for (;;) {
        const long long now = monotonicNanoseconds();
        if (cancellation_signal == SIGUSR1 || now < 0 || now - start >= graceNanoseconds)
            signalGroup(SIGKILL);
        const timespec pause {0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Ends the supervisor the way the tool ended: the same signal, re-raised with
// core files disabled, or 128 + signal if the signal does not end us.
[[noreturn]] void endBySignal(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);

    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal); // an invalid number leaves the set empty
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);

    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    kill(getpid(), signal);
    _exit(128 | signal);
}

// The child: default dispositions for the signals we handle, the mask we were
// started with, then the tool. Dispositions are reset before the mask is
// restored, so a stop signal that reached the group between fork and exec is
// acted on by default (it ends the child) instead of running our handler here.
[[noreturn]] void runTool(char* const* toolArguments, const sigset_t& inheritedMask)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : supervisedSignals)
        sigaction(signal, &fallback, nullptr);
    sigprocmask(SIG_SETMASK, &inheritedMask, nullptr);

    execv(toolArguments[0], toolArguments);
    const int error = errno;
    perror("Veltor process supervisor: exec");
    _exit(error == ENOENT ? toolNotFound : toolNotExecutable);
}

// Looks at the stop signals that arrived (blocked) while the tool was ending.
void recordPendingStop()
{
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0)
        return;
    if (sigismember(&pending, SIGUSR1) == 1) {
        cancellation_signal = SIGUSR1;
        return;
    }
    if (cancellation_signal != 0)
        return;
    for (int signal : gracefulStopSignals) {
        if (sigismember(&pending, signal) == 1) {
            cancellation_signal = signal;
            return;
        }
    }
}

[[noreturn]] void mirrorToolStatus(int status)
{
    if ((status & 0x7f) == 0x7f) // stopped: not an end we can mirror
        _exit(supervisorFailure);
    if (WIFEXITED(status))
        _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        endBySignal(WTERMSIG(status));
    _exit(supervisorFailure);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1] == nullptr) {
        writeToStandardError("Veltor process supervisor: executable argument missing\n");
        return supervisorFailure;
    }

    // Outside the masked wait below every supervised signal stays blocked, so no
    // handler runs between polling the child and acting on what the poll saw.
    sigset_t supervised;
    sigemptyset(&supervised);
    for (int signal : supervisedSignals)
        sigaddset(&supervised, signal);
    sigset_t inheritedMask;
    if (sigprocmask(SIG_BLOCK, &supervised, &inheritedMask) != 0)
        return supervisorFailure;

    if (getpid() != getpgrp() && setpgid(0, 0) != 0) {
        perror("Veltor process supervisor: private process group");
        return supervisorFailure;
    }

    struct sigaction stop {};
    stop.sa_handler = request_cancellation;
    stop.sa_mask = supervised;
    stop.sa_flags = 0; // no SA_RESTART: a stop must interrupt whatever we wait in
    for (int signal : stopSignals) {
        if (sigaction(signal, &stop, nullptr) != 0)
            return supervisorFailure;
    }
    struct sigaction childAction {};
    childAction.sa_handler = child_changed;
    sigemptyset(&childAction.sa_mask);
    childAction.sa_flags = 0;
    if (sigaction(SIGCHLD, &childAction, nullptr) != 0)
        return supervisorFailure;

    sigset_t waitMask = inheritedMask;
    for (int signal : supervisedSignals)
        sigdelset(&waitMask, signal);

    const pid_t child = fork();
    if (child < 0) {
        perror("Veltor process supervisor: fork");
        return supervisorFailure;
    }
    if (child == 0)
        runTool(argv + 1, inheritedMask);

    while (cancellation_signal == 0) {
        int status = 0;
        const pid_t changed = waitpid(child, &status, WNOHANG);
        if (changed == child) {
            // A stop that arrived while the tool was ending still stops the
            // group: whatever the tool left running in it must go too.
            recordPendingStop();
            if (cancellation_signal != 0)
                break;
            mirrorToolStatus(status);
        }
        if (changed == 0 || (changed < 0 && errno == EINTR)) {
            // Sleeps with the supervised signals unblocked; one that is already
            // pending wakes it at once.
            pselect(0, nullptr, nullptr, nullptr, nullptr, &waitMask);
            continue;
        }
        if (cancellation_signal == 0)
            cancellation_signal = SIGTERM;
        break;
    }

    // From here on every stop signal reaches its handler, so a SIGUSR1 cuts the
    // grace short.
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    terminate_group_after_grace();
}
