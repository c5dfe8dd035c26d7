#pragma once

#include "Platform/ProcessInfo.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltor {

class ChildProcess;

// The stop handle of one tool run: records the started process, its identity
// (pid plus start time) and the process group it leads, and stops the run
// together with everything it started, gracefully or by force.
//
// A supervised run is stopped through the supervisor (SIGTERM: it forwards the
// signal to its group and kills the group 0.25 s later; SIGUSR1: it kills the
// group at once). Descendants that left the group (setsid, setpgid) are found by
// walking the process tree and are signalled directly: SIGTERM, and SIGKILL
// 250 ms later to each of them and to whatever they started meanwhile; that
// gives them their graceful chance, while the supervisor, the subreaper of the
// whole tree, kills whatever this walk misses before it ends. Every signal is
// sent only while the process is still the same one, so a recycled pid is
// never hit.
//
// Thread-safety: attach, terminate and forceTerminate may be called from any
// thread; the fields are guarded by a lock that is never held while signalling.
// All signalling is best effort and reports nothing.
class OwnedProcessGroup {
public:
    using Identity = ProcessIdentity;

    // How long escaped descendants get between SIGTERM and SIGKILL.
    static constexpr std::chrono::milliseconds escapedKillDelay{250};

    // Records a launched process (and whether it is the supervisor) and makes it
    // the leader of its own process group, unless it already is. Returns whether
    // the group is owned.
    bool attach(std::shared_ptr<ChildProcess> process);

    // Graceful stop of the attached run; nothing before attach or when the
    // process's identity could not be read at attach.
    void terminate();
    // Forced stop of the attached run; same preconditions.
    void forceTerminate();
    // Graceful stop of any launched process, attached or not; nothing when it is
    // no longer running.
    static void terminate(const ChildProcess& process);

    std::shared_ptr<ChildProcess> process() const;
    std::optional<Identity> root() const;
    std::optional<pid_t> groupID() const;
    bool isSupervised() const;

    // The identity of `pid`; none below 2, for the application itself, or when
    // the process cannot be read.
    static std::optional<Identity> identity(pid_t pid);
    // Sends `signal` to the entries from the last to the first, each only while
    // its identity still matches (so a tree listed root first is signalled
    // leaves first and the root last). Skips pids below 2 and the application.
    static void signal(const std::vector<Identity>& processes, int signal);

private:
    void stopOwned(bool force);
    static void stopSupervised(const Identity& root, bool force);
    static void stop(const Identity& root, std::optional<pid_t> group, bool force);
    static void scheduleEscapedKill(std::vector<Identity> processes);

    mutable std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_process;
    std::optional<Identity> m_root;
    std::optional<pid_t> m_groupID;
    bool m_supervised = false;
};

} // namespace veltor
