#pragma once

#include "App/Models/ProgressHeartbeatScheduler.h"

#include <QObject>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace veltor::test {

// Virtual time for heartbeats: nothing happens until the test lets time pass.
// Measurements still run on the thread pool; advance() waits for each one to
// come back before the next wake, so every run is deterministic.
class ManualHeartbeatScheduler final : public ProgressHeartbeatScheduler {
public:
    double now() const override { return m_now; }

    std::unique_ptr<Wake> wakeAfter(QObject* context, double seconds, std::function<void()> fire) override
    {
        auto entry = std::make_shared<Entry>();
        entry->due = m_now + seconds;
        entry->sequence = m_nextSequence++;
        entry->context = context;
        entry->fire = std::move(fire);
        m_entries.push_back(entry);
        return std::make_unique<ManualWake>(entry);
    }

    void measure(QObject* context, const CancellationToken& token, Measurement measurement,
                 MeasurementDone done) override
    {
        ++m_pendingMeasurements;
        runInBackground(&m_relay, token, std::move(measurement),
                        [this, guard = QPointer<QObject>(context),
                         done = std::move(done)](Outcome<std::optional<qint64>> outcome) mutable {
                            --m_pendingMeasurements;
                            if (guard)
                                done(std::move(outcome));
                        });
    }

    // Waits (real time, generously) until every measurement has come back.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_pendingMeasurements == 0; }, 30'000))
            << "a heartbeat measurement did not come back";
    }

    // Lets `seconds` of virtual time pass, firing every wake that falls due
    // on the way, in order.
    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            settle();
            std::erase_if(m_entries, [](const std::shared_ptr<Entry>& e) { return !e->active || !e->context; });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a->due < b->due || (a->due == b->due && a->sequence < b->sequence);
            });
            if (next == m_entries.end() || (*next)->due > target)
                break;
            const std::shared_ptr<Entry> entry = *next;
            m_entries.erase(next);
            m_now = std::max(m_now, entry->due);
            entry->active = false;
            const std::function<void()> fire = std::move(entry->fire);
            fire();
        }
        m_now = target;
    }

    // Pending wakes (of heartbeats still alive).
    qsizetype pendingWakes() const
    {
        return std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->active && e->context; });
    }
    int pendingMeasurements() const { return m_pendingMeasurements; }

private:
    struct Entry {
        double due = 0;
        quint64 sequence = 0;
        QPointer<QObject> context;
        std::function<void()> fire;
        bool active = true;
    };
    class ManualWake final : public Wake {
    public:
        explicit ManualWake(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~ManualWake() override { m_entry->active = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    double m_now = 1000; // any start; heartbeats measure from their own start
    quint64 m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
    int m_pendingMeasurements = 0;
    QObject m_relay;
};

} // namespace veltor::test
