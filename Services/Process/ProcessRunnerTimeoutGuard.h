#pragma once

#include "Services/Process/DelayedWorkQueue.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltor {

class OwnedProcessGroup;

// The optional time limit of one tool run. Once the run's process has started
// and its group is owned, arm() schedules two actions: at the deadline the run
// is marked as timed out and its group stopped gracefully; two seconds later the
// group is stopped by force. When the process ends first, the run calls cancel()
// and neither happens.
//
// Thread-safety: arm, cancel and didTimeOut may be called from any thread;
// cancel may come before arm (a process that ends at once), and then arm
// schedules nothing. Marking the timeout and checking for the end happen under
// one hold of the lock, so a run that ended just before the deadline is never
// marked as timed out. Create it with std::make_shared: the timeout action
// holds the guard weakly.
class ProcessRunnerTimeoutGuard : public std::enable_shared_from_this<ProcessRunnerTimeoutGuard> {
public:
    // How long after the timeout the group is stopped by force.
    static constexpr std::chrono::milliseconds forceDelay{2000};

    // Keeps `seconds` only when it is greater than 0; none, zero or a negative
    // value mean no limit.
    explicit ProcessRunnerTimeoutGuard(std::optional<double> seconds);
    ~ProcessRunnerTimeoutGuard();

    std::optional<double> timeout() const { return m_timeout; }

    // Schedules both actions; nothing without a limit or once finished.
    void arm(const std::shared_ptr<OwnedProcessGroup>& processGroup);
    // Marks the guard finished and withdraws the scheduled actions.
    void cancel();
    bool didTimeOut() const;

private:
    const std::optional<double> m_timeout;
    mutable std::mutex m_lock;
    bool m_timedOut = false;
    bool m_finished = false;
    std::vector<std::shared_ptr<DelayedWorkQueue::Item>> m_workItems;
};

} // namespace veltor
