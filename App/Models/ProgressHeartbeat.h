#pragma once

#include "App/Models/ProgressHeartbeatRequest.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "Services/Process/ProgressHeartbeatHandle.h"

#include <QString>

#include <memory>

namespace veltor {

class AppState;

// The progress heartbeat beside a long external tool: on a growing schedule
// it measures the watched output, logs a tick with the growth and its rate,
// fills the current step's progress towards the expected size, keeps the
// operation's step label current and warns when the output stopped growing.
//
// Main-thread work driven by the scheduler's timers; only the folder and file
// measurements run elsewhere. It holds the application state weakly (while it
// is gone ticks change nothing) and runs until the handle is cancelled or
// destroyed. Cancelling on the main thread stops it at once and never waits:
// nothing is logged or updated afterwards, and a measurement still running is
// ignored when it returns. A cancel from another thread is honoured the same
// way at the main thread's next turn.
class ProgressHeartbeat {
public:
    ProgressHeartbeat() = delete;

    // Starts a heartbeat on the calling thread (the application state's).
    static std::shared_ptr<ProgressHeartbeatHandle> start(AppState* appState, ProgressHeartbeatRequest request,
                                                          std::shared_ptr<ProgressHeartbeatScheduler> scheduler);

    // "m:ss" of the whole seconds (125.7 reads 2:05).
    static QString elapsedText(double seconds);
};

} // namespace veltor
