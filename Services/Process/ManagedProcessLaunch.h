#pragma once

#include <QString>

#include <optional>

namespace veltor {

class ChildProcess;

// Puts the process-group supervisor in front of a tool: a configured, not yet
// launched ChildProcess for the tool is rewritten so that the supervisor runs
// it. The supervisor is the executable "VeltorProcessSupervisor" beside the
// running executable. Thread-safe; its one piece of state is the lifeline.
//
// The lifeline: one pipe per application process, made on first use. Only the
// application holds its write end (close-on-exec, never handed to a child),
// and every supervisor gets the read end as descriptor 3 ("--lifeline-fd=3"),
// which it closes before it starts the tool. When the application ends in any
// way, also by SIGKILL, the write end closes, every supervisor sees the end of
// file and stops its run as on a cancel. A pipe rather than PR_SET_PDEATHSIG:
// that fires when the launching thread ends, and worker threads come and go
// while their runs go on.
class ManagedProcessLaunch {
public:
    ManagedProcessLaunch() = delete;

    static constexpr const char* supervisorName = "VeltorProcessSupervisor";

    // The supervisor's path when it exists beside the running executable and
    // is an executable file; none otherwise.
    static std::optional<QString> supervisorPath();

    // The lifeline's read end (close-on-exec in the application). Throws
    // PosixError when the pipe cannot be made.
    static int lifelineDescriptor();

    // Rewrites `process` to run the supervisor with the lifeline, the tool's
    // path and the previous arguments. Throws PosixError(ENOENT, tool path) when the tool's
    // path is not absolute or does not name an executable file, and
    // VeltorError::MissingTool "VeltorProcessSupervisor" when the supervisor is
    // missing or not executable, PosixError from lifelineDescriptor(); in all
    // these cases `process` is left unchanged.
    static void prepare(ChildProcess& process);
    // The same with a given supervisor location (none: absent).
    static void prepare(ChildProcess& process, const std::optional<QString>& supervisor);

    // Whether `process` runs the supervisor: false when there is no supervisor
    // or the process has no executable; else whether both paths are the same
    // after cleaning.
    static bool isSupervised(const ChildProcess& process);

    // Replaces the folder in which the supervisor is looked up, for as long as
    // it lives (tests of a missing supervisor). Not for concurrent use.
    class SupervisorDirectoryOverride {
    public:
        explicit SupervisorDirectoryOverride(QString directory);
        ~SupervisorDirectoryOverride();
        SupervisorDirectoryOverride(const SupervisorDirectoryOverride&) = delete;
        SupervisorDirectoryOverride& operator=(const SupervisorDirectoryOverride&) = delete;

    private:
        std::optional<QString> m_previous;
    };

    // Whether `path` names a file that exists, is not a folder and may be executed.
    static bool isExecutableFile(const QString& path);
};

} // namespace veltor
