#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace veltor {

// One process as the kernel describes it in /proc/<pid>/stat.
struct ProcessStat {
    pid_t pid = 0;
    // The command name between the parentheses; it may itself contain blanks
    // and parentheses, which is why the line is read from its last ')'.
    QByteArray command;
    char state = '?';
    pid_t parentPid = 0;
    pid_t processGroup = 0;
    pid_t session = 0;
    quint64 userTicks = 0;   // CPU time in user mode, clock ticks
    quint64 systemTicks = 0; // CPU time in kernel mode, clock ticks
    quint64 startTicks = 0;  // start time, clock ticks since boot
    quint64 residentPages = 0;

    // Exited but not yet reaped by its parent (or being torn down).
    bool isZombie() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// What identifies a process over time: a pid alone may be given to an unrelated
// process once the first one has been reaped, the pair with the start time not.
struct ProcessIdentity {
    pid_t pid = 0;
    quint64 startTicks = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

// Byte counters of /proc/<pid>/io.
struct ProcessIoCounters {
    quint64 readCharacters = 0;    // rchar: bytes passed to read-like calls
    quint64 writtenCharacters = 0; // wchar
    quint64 readBytes = 0;         // read_bytes: bytes fetched from storage
    quint64 writeBytes = 0;        // write_bytes: bytes sent to storage
    bool operator==(const ProcessIoCounters&) const = default;
};

// The resource use of one process, as far as /proc tells it.
struct ProcessResourceUsage {
    quint64 startTicks = 0;
    quint64 userNanoseconds = 0;
    quint64 systemNanoseconds = 0;
    quint64 residentBytes = 0;
    // /proc/<pid>/io is readable only with ptrace-level access to the process.
    std::optional<ProcessIoCounters> io;
};

// Process information from /proc: stat records, identities, children and
// descendants, names and resource use, and signals that reach a process only
// while it is still the same one. Reads are best effort: a process may end at
// any moment, and every query then simply reports nothing.
class ProcessInfo {
public:
    ProcessInfo() = delete;

    // Parsers of the /proc texts, usable on fixtures.
    static std::optional<ProcessStat> parseStat(std::string_view text);
    // A blank-separated list of pids (the format of /proc/<pid>/task/<tid>/children).
    static std::vector<pid_t> parsePidList(std::string_view text);
    static std::optional<ProcessIoCounters> parseIo(std::string_view text);

    // The stat record of `pid`; none (with the system error in `error` when
    // given) when it cannot be read, usually because the process is gone.
    static std::optional<ProcessStat> stat(pid_t pid, int* error = nullptr);
    static std::optional<ProcessIdentity> identity(pid_t pid);
    // True while the process with this identity exists and has not exited
    // (a zombie waiting to be reaped counts as ended).
    static bool isAlive(const ProcessIdentity& process);
    // The contents of /proc/<pid>/comm without the line break.
    static std::optional<QString> commandName(pid_t pid);
    static std::optional<ProcessResourceUsage> resourceUsage(pid_t pid, int* error = nullptr);

    // The direct children of `pid`, in ascending order.
    static std::vector<pid_t> children(pid_t pid);
    // `root` and every process below it, depth first: the root first, and of a
    // process's children the last listed (the highest pid) is visited first.
    // Each process is reached through its current parent link and only while
    // its parent is still the process that was listed, so nothing that merely
    // reuses a pid is included. Empty when the root is gone or is not the same
    // process any more. Never includes pids below 2 or the calling process.
    static std::vector<ProcessIdentity> descendants(const ProcessIdentity& root);

    // Sends `signal` to the process only if it is still the same one. The check
    // and the signal go through a pidfd where the kernel has one, so a pid that
    // is reused between them can never be hit. Refuses pids below 2 and the
    // calling process. Returns whether the signal was sent.
    static bool signalIfSame(const ProcessIdentity& process, int signal);

    static quint64 clockTicksPerSecond();
};

} // namespace veltor
