#pragma once

#include "Services/Core/CancellationToken.h"

#include <QFuture>

#include <functional>

namespace veltor {

// What a step holds while a progress heartbeat runs beside its tool: the
// heartbeat's background work (its future and the token it watches) and an
// optional clean-up (for example clearing a progress label).
//
// cancel() stops the heartbeat exactly once: it cancels the token, waits for
// the work to return and then runs the clean-up, so the clean-up always has the
// last word. Steps call it on each of their exit paths. Destroying a handle
// stops the work the same way but does not run the clean-up.
//
// Used from one thread at a time. Cancelling from inside the heartbeat's own
// work is safe only when the cancellation itself finishes the future (as the
// application state's heartbeat does); otherwise the wait never ends.
class ProgressHeartbeatHandle {
public:
    ProgressHeartbeatHandle(CancellationToken token, QFuture<void> task, std::function<void()> cleanup = {});
    ~ProgressHeartbeatHandle();
    ProgressHeartbeatHandle(const ProgressHeartbeatHandle&) = delete;
    ProgressHeartbeatHandle& operator=(const ProgressHeartbeatHandle&) = delete;

    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    void stopTask();

    CancellationToken m_token;
    QFuture<void> m_task;
    std::function<void()> m_cleanup;
    bool m_cancelled = false;
};

} // namespace veltor
