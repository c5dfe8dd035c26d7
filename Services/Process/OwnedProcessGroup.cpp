#include "Services/Process/OwnedProcessGroup.h"

#include "Platform/ChildProcess.h"
#include "Services/Process/DelayedWorkQueue.h"
#include "Services/Process/ManagedProcessLaunch.h"

#include <csignal>
#include <unistd.h>

namespace veltor {
namespace {

// The group a process belongs to right now; none when it is gone.
std::optional<pid_t> currentGroup(pid_t pid)
{
    const auto record = ProcessInfo::stat(pid);
    if (!record)
        return std::nullopt;
    return record->processGroup;
}

} // namespace

std::optional<OwnedProcessGroup::Identity> OwnedProcessGroup::identity(pid_t pid)
{
    if (pid < 2 || pid == ::getpid())
        return std::nullopt;
    return ProcessInfo::identity(pid);
}

void OwnedProcessGroup::signal(const std::vector<Identity>& processes, int signal)
{
    const pid_t self = ::getpid();
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
        if (it->pid < 2 || it->pid == self)
            continue;
        ProcessInfo::signalIfSame(*it, signal);
    }
}

bool OwnedProcessGroup::attach(std::shared_ptr<ChildProcess> process)
{
    const pid_t pid = process ? process->pid() : 0;
    const bool supervised = process && ManagedProcessLaunch::isSupervised(*process);
    std::lock_guard lock(m_lock);
    m_process = std::move(process);
    m_supervised = supervised;
    m_root = identity(pid);
    if (pid < 2)
        return false;
    // The child normally leads its group from the start (and the supervisor
    // makes itself leader anyway); setpgid then fails after its exec, which is
    // fine as long as the group is the pid's own.
    if (::setpgid(pid, pid) == 0 || ::getpgid(pid) == pid) {
        m_groupID = pid;
        return true;
    }
    return false;
}

void OwnedProcessGroup::stopOwned(bool force)
{
    std::optional<Identity> root;
    std::optional<pid_t> group;
    bool supervised = false;
    {
        std::lock_guard lock(m_lock);
        root = m_root;
        group = m_groupID;
        supervised = m_supervised;
    }
    if (!root)
        return;
    if (supervised)
        stopSupervised(*root, force);
    else
        stop(*root, group, force);
}

void OwnedProcessGroup::terminate()
{
    stopOwned(false);
}

void OwnedProcessGroup::forceTerminate()
{
    stopOwned(true);
}

void OwnedProcessGroup::terminate(const ChildProcess& process)
{
    if (!process.isRunning())
        return;
    const pid_t pid = process.pid();
    const auto root = identity(pid);
    if (!root)
        return;
    if (ManagedProcessLaunch::isSupervised(process)) {
        stopSupervised(*root, false);
        return;
    }
    const auto group = currentGroup(pid);
    stop(*root, group && *group == pid ? std::optional<pid_t>(pid) : std::nullopt, false);
}

std::shared_ptr<ChildProcess> OwnedProcessGroup::process() const
{
    std::lock_guard lock(m_lock);
    return m_process;
}

std::optional<OwnedProcessGroup::Identity> OwnedProcessGroup::root() const
{
    std::lock_guard lock(m_lock);
    return m_root;
}

std::optional<pid_t> OwnedProcessGroup::groupID() const
{
    std::lock_guard lock(m_lock);
    return m_groupID;
}

bool OwnedProcessGroup::isSupervised() const
{
    std::lock_guard lock(m_lock);
    return m_supervised;
}

void OwnedProcessGroup::stopSupervised(const Identity& root, bool force)
{
    // Everything still in the supervisor's group is the supervisor's to stop;
    // only what left the group needs us.
    std::vector<Identity> escaped;
    for (const Identity& process : ProcessInfo::descendants(root)) {
        const auto group = currentGroup(process.pid);
        if (group && *group != root.pid)
            escaped.push_back(process);
    }
    signal(escaped, force ? SIGKILL : SIGTERM);
    signal({root}, force ? SIGUSR1 : SIGTERM);
    if (!force && !escaped.empty())
        scheduleEscapedKill(std::move(escaped));
}

void OwnedProcessGroup::stop(const Identity& root, std::optional<pid_t> group, bool force)
{
    const auto tree = ProcessInfo::descendants(root);
    if (tree.empty())
        return; // the root is gone or its pid belongs to another process now
    const int signalNumber = force ? SIGKILL : SIGTERM;
    if (group && *group >= 2 && ProcessInfo::identity(root.pid) == root && currentGroup(root.pid) == group)
        ::kill(-*group, signalNumber);
    signal(tree, signalNumber);
    if (!force)
        scheduleEscapedKill(tree);
}

void OwnedProcessGroup::scheduleEscapedKill(std::vector<Identity> processes)
{
    // The walk is taken afresh at that moment, so children started during the
    // grace are found too, through parents that are still the same processes.
    DelayedWorkQueue::shared().schedule(escapedKillDelay, [processes = std::move(processes)] {
        for (auto it = processes.rbegin(); it != processes.rend(); ++it)
            signal(ProcessInfo::descendants(*it), SIGKILL);
    });
}

} // namespace veltor
