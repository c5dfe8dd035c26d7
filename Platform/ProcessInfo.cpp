#include "Platform/ProcessInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace veltor {
namespace {

// Reads a whole /proc file (they are small and generated on each read). Returns
// false with the system error in `error`.
bool readProcFile(const char* path, std::string& out, int* error)
{
    out.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

std::string procPath(pid_t pid, const char* entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), entry);
    return path;
}

template <class Number> bool parseNumber(std::string_view text, Number& value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The blank-separated fields of `text`.
std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\n'))
            ++position;
        const std::size_t start = position;
        while (position < text.size() && text[position] != ' ' && text[position] != '\n')
            ++position;
        if (position > start)
            result.push_back(text.substr(start, position - start));
    }
    return result;
}

// pidfd system calls by number: the kernel has them since 5.3, whatever the
// C library's headers offer.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int sendThroughPidfd(int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return -1;
#endif
}

// Every process's stat record, from one pass over /proc.
std::vector<ProcessStat> allProcesses()
{
    std::vector<ProcessStat> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        if (!parseNumber(std::string_view(entry->d_name), pid) || pid <= 0)
            continue;
        if (auto record = ProcessInfo::stat(pid))
            result.push_back(std::move(*record));
    }
    ::closedir(proc);
    return result;
}

// Whether the kernel lists children in /proc/<pid>/task/<tid>/children
// (CONFIG_PROC_CHILDREN); decided on first use.
enum class ChildrenFiles { unknown, present, absent };
std::atomic<ChildrenFiles> childrenFiles{ChildrenFiles::unknown};

// The children of `pid` from the per-thread children files; none when the
// kernel has no such files (or the process is gone).
std::optional<std::vector<pid_t>> childrenFromTaskFiles(pid_t pid)
{
    if (childrenFiles.load() == ChildrenFiles::absent)
        return std::nullopt;
    const std::string taskPath = procPath(pid, "task");
    DIR* tasks = ::opendir(taskPath.c_str());
    if (!tasks)
        return std::nullopt;
    std::vector<pid_t> result;
    bool readAny = false;
    std::string text;
    while (const dirent* entry = ::readdir(tasks)) {
        pid_t tid = 0;
        if (!parseNumber(std::string_view(entry->d_name), tid))
            continue;
        const std::string path = taskPath + '/' + entry->d_name + "/children";
        int error = 0;
        if (!readProcFile(path.c_str(), text, &error)) {
            // The thread may have ended; only a missing file in a thread
            // that still exists tells that the kernel has none.
            if (error == ENOENT && ::access((taskPath + '/' + entry->d_name).c_str(), F_OK) == 0
                && childrenFiles.load() == ChildrenFiles::unknown) {
                childrenFiles.store(ChildrenFiles::absent);
                ::closedir(tasks);
                return std::nullopt;
            }
            continue;
        }
        readAny = true;
        const auto listed = ProcessInfo::parsePidList(text);
        result.insert(result.end(), listed.begin(), listed.end());
    }
    ::closedir(tasks);
    if (!readAny)
        return std::nullopt;
    childrenFiles.store(ChildrenFiles::present);
    return result;
}

} // namespace

std::optional<ProcessStat> ProcessInfo::parseStat(std::string_view text)
{
    // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt
    //  cmajflt utime stime cutime cstime priority nice threads itrealvalue
    //  starttime vsize rss ..."; comm is free text, so split at the last ')'.
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2)
        return std::nullopt;

    ProcessStat record;
    if (!parseNumber(text.substr(0, open), record.pid) || record.pid <= 0)
        return std::nullopt;
    const std::string_view command = text.substr(open + 2, close - open - 2);
    record.command = QByteArray(command.data(), static_cast<qsizetype>(command.size()));

    const auto rest = fields(text.substr(close + 1));
    // rest[0] is field 3 (state); field n is rest[n - 3].
    constexpr std::size_t residentField = 24 - 3;
    if (rest.size() <= residentField || rest[0].size() != 1)
        return std::nullopt;
    record.state = rest[0][0];
    if (!parseNumber(rest[4 - 3], record.parentPid) || !parseNumber(rest[5 - 3], record.processGroup)
        || !parseNumber(rest[6 - 3], record.session) || !parseNumber(rest[14 - 3], record.userTicks)
        || !parseNumber(rest[15 - 3], record.systemTicks) || !parseNumber(rest[22 - 3], record.startTicks)) {
        return std::nullopt;
    }
    // rss is signed in the kernel's format; a negative value means none.
    qint64 resident = 0;
    if (!parseNumber(rest[residentField], resident))
        return std::nullopt;
    record.residentPages = resident > 0 ? static_cast<quint64>(resident) : 0;
    return record;
}

std::vector<pid_t> ProcessInfo::parsePidList(std::string_view text)
{
    std::vector<pid_t> result;
    for (const auto field : fields(text)) {
        pid_t pid = 0;
        if (parseNumber(field, pid) && pid > 0)
            result.push_back(pid);
    }
    return result;
}

std::optional<ProcessIoCounters> ProcessInfo::parseIo(std::string_view text)
{
    ProcessIoCounters counters;
    int found = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(position, end - position);
        position = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        quint64* target = key == "rchar" ? &counters.readCharacters
            : key == "wchar"             ? &counters.writtenCharacters
            : key == "read_bytes"        ? &counters.readBytes
            : key == "write_bytes"       ? &counters.writeBytes
                                         : nullptr;
        if (!target)
            continue;
        if (!parseNumber(value, *target))
            return std::nullopt;
        ++found;
    }
    if (found != 4)
        return std::nullopt;
    return counters;
}

std::optional<ProcessStat> ProcessInfo::stat(pid_t pid, int* error)
{
    if (pid <= 0) {
        if (error)
            *error = ESRCH;
        return std::nullopt;
    }
    std::string text;
    if (!readProcFile(procPath(pid, "stat").c_str(), text, error))
        return std::nullopt;
    auto record = parseStat(text);
    if (!record && error)
        *error = EIO;
    return record;
}

std::optional<ProcessIdentity> ProcessInfo::identity(pid_t pid)
{
    const auto record = stat(pid);
    if (!record)
        return std::nullopt;
    return ProcessIdentity{record->pid, record->startTicks};
}

bool ProcessInfo::isAlive(const ProcessIdentity& process)
{
    const auto record = stat(process.pid);
    return record && record->startTicks == process.startTicks && !record->isZombie();
}

std::optional<QString> ProcessInfo::commandName(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::string text;
    if (!readProcFile(procPath(pid, "comm").c_str(), text, nullptr))
        return std::nullopt;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<ProcessResourceUsage> ProcessInfo::resourceUsage(pid_t pid, int* error)
{
    const auto record = stat(pid, error);
    if (!record)
        return std::nullopt;
    const quint64 ticks = clockTicksPerSecond();
    const quint64 nanosecondsPerTick = 1'000'000'000ULL / ticks;
    static const long pageSize = ::sysconf(_SC_PAGESIZE);

    ProcessResourceUsage usage;
    usage.startTicks = record->startTicks;
    usage.userNanoseconds = record->userTicks * nanosecondsPerTick;
    usage.systemNanoseconds = record->systemTicks * nanosecondsPerTick;
    usage.residentBytes = record->residentPages * static_cast<quint64>(pageSize > 0 ? pageSize : 4096);
    std::string text;
    if (readProcFile(procPath(pid, "io").c_str(), text, nullptr))
        usage.io = parseIo(text);
    return usage;
}

std::vector<pid_t> ProcessInfo::children(pid_t pid)
{
    if (pid <= 0)
        return {};
    std::vector<pid_t> result;
    if (auto listed = childrenFromTaskFiles(pid)) {
        result = std::move(*listed);
    } else {
        for (const auto& record : allProcesses()) {
            if (record.parentPid == pid)
                result.push_back(record.pid);
        }
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<ProcessIdentity> ProcessInfo::descendants(const ProcessIdentity& root)
{
    const pid_t self = ::getpid();
    if (root.pid < 2 || root.pid == self)
        return {};

    // One consistent pass over /proc: parent links and start times come from
    // the same reading, so a child is attached to its parent only when that
    // parent is the process whose identity we follow.
    const auto processes = allProcesses();
    std::unordered_map<pid_t, const ProcessStat*> byPid;
    std::unordered_map<pid_t, std::vector<pid_t>> childrenOf;
    byPid.reserve(processes.size());
    for (const auto& record : processes) {
        byPid.emplace(record.pid, &record);
        childrenOf[record.parentPid].push_back(record.pid);
    }
    for (auto& [parent, list] : childrenOf)
        std::sort(list.begin(), list.end());

    const auto rootRecord = byPid.find(root.pid);
    if (rootRecord == byPid.end() || rootRecord->second->startTicks != root.startTicks)
        return {};

    std::vector<ProcessIdentity> result;
    std::vector<ProcessIdentity> stack{root};
    std::unordered_map<pid_t, bool> visited;
    while (!stack.empty()) {
        const ProcessIdentity entry = stack.back();
        stack.pop_back();
        if (visited[entry.pid])
            continue;
        visited[entry.pid] = true;
        result.push_back(entry);
        const auto listed = childrenOf.find(entry.pid);
        if (listed == childrenOf.end())
            continue;
        for (const pid_t child : listed->second) {
            if (child < 2 || child == self || visited.count(child))
                continue;
            const ProcessStat* record = byPid.at(child);
            stack.push_back({child, record->startTicks});
        }
    }
    return result;
}

bool ProcessInfo::signalIfSame(const ProcessIdentity& process, int signal)
{
    if (process.pid < 2 || process.pid == ::getpid())
        return false;
    const int pidfd = openPidfd(process.pid);
    if (pidfd < 0 && errno != ENOSYS)
        return false; // gone (ESRCH) or not a process (a thread id)
    // With a pidfd the identity is checked on the process the pidfd holds: if
    // the start time matches after the pidfd was opened, the signal reaches
    // exactly that process even if the pid is recycled in between.
    const auto current = identity(process.pid);
    bool sent = false;
    if (current && *current == process) {
        sent = pidfd >= 0 ? sendThroughPidfd(pidfd, signal) == 0 : ::kill(process.pid, signal) == 0;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return sent;
}

quint64 ProcessInfo::clockTicksPerSecond()
{
    static const quint64 ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<quint64>(value) : 100ULL;
    }();
    return ticks;
}

} // namespace veltor
