// VeltorProcessSupervisor: runs one tool inside a process group of its own and
// ends with the tool's status, so that the application can stop the tool and
// everything the tool started as one unit while knowing only our pid.
//
//   VeltorProcessSupervisor [--lifeline-fd=N] /absolute/path/to/tool [tool arguments...]
//
// Exit status: the tool's exit code; the tool's terminating signal re-raised
// without a core file (128 + signal if that does not end us); 125 for our own
// failures; 126 when the tool cannot be executed; 127 when it does not exist.
// SIGTERM, SIGINT and SIGHUP are forwarded to the group, which is killed 0.25 s
// later; SIGUSR1 kills the group at once. After any stop request we end by
// SIGKILL together with the group.
//
// No descendant of the tool outlives us: we are the child subreaper of the
// tool's tree, so whatever is orphaned below us (also a process that left the
// group by setsid or a double fork) becomes our child. Whenever the run ends
// (the tool exits, a stop signal, the lifeline ends) we signal the group, and
// after the grace kill every child of ours and reap it, again and again, until
// we have no child left; only then do we end.
//
// The lifeline (optional): a descriptor that is the read end of a pipe whose
// write end only the application holds. Its end of file means the application
// is gone (killed, crashed), and we stop the run as on SIGTERM. The tool never
// inherits it.
//
// This program must start even when the application's own libraries cannot be
// loaded, so it uses the C library alone: no exceptions, no RTTI, nothing from
// the C++ library.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
constexpr char lifelineOption[] = "--lifeline-fd=";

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
void child_changed(int)
{}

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
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return static_cast<long long>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void pauseBriefly()
{
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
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

// A non-negative decimal number that fills `text`; -1 otherwise.
long parseNumber(const char* text)
{
    if (*text == '\0')
        return -1;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9' || value > 100'000'000)
            return -1;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Calls `visit` with the pid of every child of ours, listed or not yet reaped.
// The pids are safe to signal: a child's pid stays ours until we reap it, and
// only we reap. Returns false when the children cannot be listed at all.
template <class Visit> bool forEachChild(Visit visit)
{
    const pid_t self = getpid();
    char path[64];
    // We are single-threaded, so our main thread's list is all of them.
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(self), static_cast<int>(self));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        long pid = 0;
        bool inNumber = false;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] >= '0' && buffer[i] <= '9') {
                    pid = pid * 10 + (buffer[i] - '0');
                    inNumber = true;
                } else {
                    if (inNumber && pid > 1)
                        visit(static_cast<pid_t>(pid));
                    pid = 0;
                    inNumber = false;
                }
            }
        }
        if (inNumber && pid > 1)
            visit(static_cast<pid_t>(pid));
        close(fd);
        return true;
    }

    // Without per-thread children files: every process whose parent we are.
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    while (const dirent* entry = readdir(proc)) {
        const long pid = parseNumber(entry->d_name);
        if (pid < 2)
            continue;
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int statFd = open(path, O_RDONLY | O_CLOEXEC);
        if (statFd < 0)
            continue;
        char record[512];
        const ssize_t got = read(statFd, record, sizeof record - 1);
        close(statFd);
        if (got <= 0)
            continue;
        record[got] = '\0';
        // "pid (comm) state ppid ..."; comm may hold anything, so from the last ')'.
        const char* commandEnd = strrchr(record, ')');
        int parent = 0;
        char state = 0;
        if (commandEnd != nullptr && sscanf(commandEnd + 1, " %c %d", &state, &parent) == 2 && parent == self)
            visit(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return true;
}

// Reaps every child that has ended; returns whether any child is left.
bool reapEndedChildren()
{
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(-1, &status, WNOHANG);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        return !(got < 0 && errno == ECHILD);
    }
}

// Kills every child of ours and reaps it until none is left. Whatever a killed
// child had started is handed to us (we are the subreaper) before the child
// can be reaped, so the next round sees it.
void killAllChildren()
{
    for (;;) {
        if (!reapEndedChildren())
            return;
        if (!forEachChild([](pid_t child) { kill(child, SIGKILL); })) {
            // No /proc: kill what is still in our group, ourselves included.
            signalGroup(SIGKILL);
        }
        pauseBriefly();
    }
}

// Waits until no child of ours is left, the grace has passed, or a forced stop
// (SIGUSR1) arrives, reaping what ends meanwhile.
void waitOutGrace()
{
    const long long start = monotonicNanoseconds();
    for (;;) {
        if (!reapEndedChildren())
            return;
        const long long now = monotonicNanoseconds();
        if (cancellation_signal == SIGUSR1 || start < 0 || now < 0 || now - start >= graceNanoseconds)
            return;
        pauseBriefly();
    }
}

// Asks everything the tool left running to end, waits out the grace and kills
// and reaps the rest. `signal` goes to the group and to each of our children,
// which includes whatever had left the group and was orphaned since.
void endEverythingBelowUs(int signal)
{
    if (signal != SIGUSR1 && reapEndedChildren()) {
        signalGroup(signal);
        forEachChild([signal](pid_t child) { kill(child, signal); });
        waitOutGrace();
    }
    killAllChildren();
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

    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    kill(getpid(), signal);
    _exit(128 | signal);
}

// The child: default dispositions for the signals we handle, the mask we were
// started with, then the tool. Dispositions are reset before the mask is
// restored, so a stop signal that reached the group between fork and exec is
// acted on by default (it ends the child) instead of running our handler here.
[[noreturn]] void runTool(char* const* toolArguments, const sigset_t& inheritedMask, int lifeline, pid_t supervisor)
{
    if (lifeline >= 0)
        close(lifeline);
    // Should we ourselves be killed, the tool goes too (what it started then
    // goes to the next reaper above us); we are single-threaded, so the death
    // of our thread is ours.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != supervisor)
        _exit(supervisorFailure);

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

// Whether the lifeline has ended (end of file or an error): the application
// is gone. Anything written into it is read and ignored.
bool lifelineEnded(int lifeline)
{
    char buffer[64];
    for (;;) {
        const ssize_t got = read(lifeline, buffer, sizeof buffer);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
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
    int lifeline = -1;
    int first = 1;
    if (argc > 1 && argv[1] != nullptr && strncmp(argv[1], lifelineOption, sizeof lifelineOption - 1) == 0) {
        const long fd = parseNumber(argv[1] + sizeof lifelineOption - 1);
        if (fd < 3 || fd > 1'000'000 || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
            writeToStandardError("Veltor process supervisor: invalid lifeline descriptor\n");
            return supervisorFailure;
        }
        lifeline = static_cast<int>(fd);
        fcntl(lifeline, F_SETFD, FD_CLOEXEC);
        fcntl(lifeline, F_SETFL, fcntl(lifeline, F_GETFL) | O_NONBLOCK);
        first = 2;
    }
    if (argc <= first || argv[first] == nullptr) {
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
    // Every process orphaned below us comes back to us, also one that left
    // the group, so none can escape the end of the run.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("Veltor process supervisor: child subreaper");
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

    const pid_t self = getpid();
    const pid_t child = fork();
    if (child < 0) {
        perror("Veltor process supervisor: fork");
        return supervisorFailure;
    }
    if (child == 0)
        runTool(argv + first, inheritedMask, lifeline, self);

    int toolStatus = 0;
    while (cancellation_signal == 0) {
        int status = 0;
        const pid_t changed = waitpid(child, &status, WNOHANG);
        if (changed == child) {
            toolStatus = status;
            // A stop that arrived while the tool was ending still counts.
            recordPendingStop();
            break;
        }
        if (changed == 0 || (changed < 0 && errno == EINTR)) {
            // Sleeps with the supervised signals unblocked; one that is already
            // pending wakes it at once. So does the lifeline's end.
            pollfd watch{lifeline, POLLIN, 0};
            const int ready = ppoll(&watch, lifeline >= 0 ? 1 : 0, nullptr, &waitMask);
            if (ready > 0 && watch.revents != 0 && lifelineEnded(lifeline)) {
                if (cancellation_signal == 0)
                    cancellation_signal = SIGTERM;
            }
            continue;
        }
        if (cancellation_signal == 0)
            cancellation_signal = SIGTERM;
        break;
    }

    if (cancellation_signal == 0) {
        // The tool ended on its own. What it left running is asked to end with
        // SIGTERM like on a stop, but our own copy of that signal is not a stop
        // request: it is taken back before the handlers can see it.
        if (reapEndedChildren()) {
            signalGroup(SIGTERM);
            const timespec immediately{0, 0};
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigtimedwait(&term, nullptr, &immediately);
            forEachChild([](pid_t leftover) { kill(leftover, SIGTERM); });
            sigprocmask(SIG_SETMASK, &waitMask, nullptr);
            waitOutGrace();
            killAllChildren();
        }
        mirrorToolStatus(toolStatus);
    }

    // From here on every stop signal reaches its handler, so a SIGUSR1 cuts the
    // grace short. The first recorded signal is the one forwarded, even if a
    // SIGUSR1 replaces it before the forward.
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    endEverythingBelowUs(cancellation_signal);
    signalGroup(SIGKILL);
    _exit(supervisorFailure); // not reached: we are in the group
}
