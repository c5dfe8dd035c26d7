#pragma once

#include <mutex>

namespace veltor {

// Where a cancellation request and the start of a process meet. Both setters
// read and write under one hold of the lock, so exactly one side sees the
// other's mark and acts: either the canceller stops the started process, or the
// starter stops it right after the start. Shared by the runner, the streaming
// runner and the download transport; thread-safe.
class ProcessRunnerCancellationState {
public:
    // A cancellation has been requested.
    bool isCancelled() const;
    // The process has started and its group is owned. Returns whether a
    // cancellation was requested before, so the starter must stop it now.
    bool markStarted();
    // Records the request. Returns whether the process has started, so the
    // canceller must stop it now.
    bool requestCancellation();
    bool hasStarted() const;

private:
    mutable std::mutex m_lock;
    bool m_flag = false;
    bool m_hasStarted = false;
};

} // namespace veltor
