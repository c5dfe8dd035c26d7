#include "App/Models/ProgressHeartbeatScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>

namespace veltor {
namespace {

class SystemScheduler final : public ProgressHeartbeatScheduler {
public:
    double now() const override
    {
        // Unlike CLOCK_MONOTONIC this keeps counting while suspended, so elapsed
        // times in the log match the wall clock after a laptop slept.
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    std::unique_ptr<Wake> wakeAfter(QObject* context, double seconds, std::function<void()> fire) override
    {
        auto pending = std::make_shared<Pending>();
        pending->deadline = now() + std::max(seconds, 0.0);
        pending->fire = std::move(fire);
        arm(context, pending);
        return std::make_unique<SystemWake>(pending);
    }

    void measure(QObject* context, const CancellationToken& token, Measurement measurement,
                 MeasurementDone done) override
    {
        // The result is delivered through the application object, which outlives
        // every heartbeat, and the context is checked on its own thread: a
        // heartbeat deleted while its measurement runs is then never touched.
        QObject* relay = QCoreApplication::instance();
        if (!relay || relay->thread() != context->thread())
            relay = context;
        runInBackground(relay, token, std::move(measurement),
                        [guard = QPointer<QObject>(context),
                         done = std::move(done)](Outcome<std::optional<qint64>> outcome) mutable {
                            if (guard)
                                done(std::move(outcome));
                        });
    }

private:
    struct Pending {
        double deadline = 0;
        std::function<void()> fire;
        bool active = true;
    };

    // The timer itself is Qt's single shot bound to `context`: a dropped wake
    // only clears its flag, so nothing is deleted while its timer signal runs.
    class SystemWake final : public Wake {
    public:
        explicit SystemWake(std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) {}
        ~SystemWake() override
        {
            m_pending->active = false;
            m_pending->fire = nullptr;
        }

    private:
        std::shared_ptr<Pending> m_pending;
    };

    void arm(QObject* context, const std::shared_ptr<Pending>& pending)
    {
        // Qt timers run on CLOCK_MONOTONIC and may fire a little early, and
        // long sleeps exceed their range: re-arm until the deadline is reached.
        const double remaining = pending->deadline - now();
        const double milliseconds = std::clamp(std::ceil(remaining * 1000.0), 0.0, static_cast<double>(INT_MAX));
        QTimer::singleShot(static_cast<int>(milliseconds), Qt::PreciseTimer, context, [this, context, pending] {
            if (!pending->active)
                return;
            if (now() < pending->deadline) {
                arm(context, pending);
                return;
            }
            pending->active = false;
            // Moved out first: the wake may be dropped while `fire` runs.
            const std::function<void()> fire = std::move(pending->fire);
            fire();
        });
    }
};

} // namespace

std::shared_ptr<ProgressHeartbeatScheduler> ProgressHeartbeatScheduler::system()
{
    static const std::shared_ptr<ProgressHeartbeatScheduler> scheduler = std::make_shared<SystemScheduler>();
    return scheduler;
}

} // namespace veltor
