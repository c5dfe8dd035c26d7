#pragma once

#include "Services/Core/Async.h"
#include "Services/Core/CancellationToken.h"

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

// The clock, the sleeps and the off-thread measurements of progress
// heartbeats. The system scheduler uses real time and the global thread pool;
// tests install one that lets virtual time pass.
class ProgressHeartbeatScheduler {
public:
    using Measurement = std::function<std::optional<qint64>(const CancellationToken&)>;
    using MeasurementDone = std::function<void(Outcome<std::optional<qint64>>)>;

    // A pending wake; destroying it means the wake never fires.
    class Wake {
    public:
        virtual ~Wake() = default;
    };

    virtual ~ProgressHeartbeatScheduler() = default;

    // Seconds on a clock that never goes back and keeps counting while the
    // computer is suspended.
    virtual double now() const = 0;
    // Calls `fire` on `context`'s thread once `seconds` have passed on now()'s
    // clock, unless the wake or `context` is gone by then. Call on `context`'s thread.
    [[nodiscard]] virtual std::unique_ptr<Wake> wakeAfter(QObject* context, double seconds,
                                                          std::function<void()> fire) = 0;
    // Runs `measurement` off `context`'s thread and hands its outcome to `done`
    // on `context`'s thread; `done` never runs once `context` is destroyed.
    virtual void measure(QObject* context, const CancellationToken& token, Measurement measurement,
                         MeasurementDone done) = 0;

    // Real time (CLOCK_BOOTTIME), Qt timers and the global thread pool. Shared.
    static std::shared_ptr<ProgressHeartbeatScheduler> system();
};

} // namespace veltor
