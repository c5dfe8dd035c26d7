#include "Services/Process/SystemMemoryPressureMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace veltor {
namespace {

using namespace std::chrono_literals;
using Monitor = SystemMemoryPressureMonitor;
using Pressure = ExecutionResourceBudget::MemoryPressure;

// A source the test feeds: each reading waits until the test hands out an event.
class ScriptedSource {
public:
    std::optional<Monitor::Event> next()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_pending.has_value() || m_closed; });
        --m_waiting;
        if (!m_pending)
            return std::nullopt;
        const Monitor::Event event = *m_pending;
        m_pending.reset();
        return event;
    }
    void send(Monitor::Event event)
    {
        std::lock_guard lock(m_mutex);
        m_pending = event;
        m_changed.notify_all();
    }
    // Returns once a reading is waiting for an event.
    bool awaitReading()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_waiting > 0; });
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Monitor::Event> m_pending;
    int m_waiting = 0;
    bool m_closed = false;
};

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

TEST(SystemMemoryPressureMonitor, StartsNormalAndFollowsReportedLevels)
{
    ScriptedSource source;
    Monitor monitor([&] { return source.next(); }, 1ms);
    ASSERT_TRUE(source.awaitReading());
    EXPECT_EQ(monitor.current(), Pressure::normal);

    source.send({.warning = true});
    EXPECT_TRUE(eventually([&] { return monitor.current() == Pressure::warning; }));
    // An event with both flags is critical.
    source.send({.warning = true, .critical = true});
    EXPECT_TRUE(eventually([&] { return monitor.current() == Pressure::critical; }));
    source.send({});
    EXPECT_TRUE(eventually([&] { return monitor.current() == Pressure::normal; }));
    source.close();
}

TEST(SystemMemoryPressureMonitor, FailedReadingKeepsTheLastLevel)
{
    std::atomic<int> readings = 0;
    Monitor monitor(
        [&]() -> std::optional<Monitor::Event> {
            if (readings++ == 0)
                return Monitor::Event{.warning = true};
            return std::nullopt;
        },
        1ms);
    ASSERT_TRUE(eventually([&] { return readings.load() > 3; }));
    EXPECT_EQ(monitor.current(), Pressure::warning);
}

TEST(SystemMemoryPressureMonitor, EventArrivingWhileMonitorGoesAwayChangesNothing)
{
    ScriptedSource source;
    auto monitor = std::make_unique<Monitor>([&] { return source.next(); }, 1ms);
    ASSERT_TRUE(source.awaitReading());
    // The destructor waits for the reading in progress; the event it then
    // delivers must find the monitor gone without touching freed memory.
    auto destroyed = std::async(std::launch::async, [&] { monitor.reset(); });
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
    source.send({.critical = true});
    // Should the monitor start one more reading before it sees the stop (a
    // loaded machine), that reading must end too; the pending event is still
    // delivered first.
    source.close();
    EXPECT_EQ(destroyed.wait_for(30s), std::future_status::ready);
}

TEST(SystemMemoryPressureMonitor, LevelOfAnEventIsItsWorstFlag)
{
    EXPECT_EQ(Monitor::level({}), Pressure::normal);
    EXPECT_EQ(Monitor::level({.warning = true}), Pressure::warning);
    EXPECT_EQ(Monitor::level({.critical = true}), Pressure::critical);
    EXPECT_EQ(Monitor::level({.warning = true, .critical = true}), Pressure::critical);
}

TEST(SystemMemoryPressureMonitor, PressureStallThresholds)
{
    struct Case {
        double some10;
        std::optional<double> full10;
        Pressure expected;
    };
    const Case cases[] = {
        {0.0, 0.0, Pressure::normal},     {9.99, 9.99, Pressure::normal},          {10.0, 0.0, Pressure::warning},
        {45.0, 10.0, Pressure::critical}, {30.0, std::nullopt, Pressure::warning}, // kernels without a "full" line
    };
    for (const Case& c : cases) {
        MemoryInfo::PressureStall stall;
        stall.some.avg10 = c.some10;
        if (c.full10)
            stall.full = MemoryInfo::PressureStall::Shares{*c.full10, 0, 0};
        EXPECT_EQ(Monitor::level(Monitor::eventFor(stall)), c.expected) << c.some10;
    }
}

TEST(SystemMemoryPressureMonitor, AvailableMemoryThresholds)
{
    const quint64 total = 16ull << 30;
    struct Case {
        quint64 available;
        Pressure expected;
    };
    const Case cases[] = {
        {total, Pressure::normal},
        {total / 10, Pressure::normal}, // exactly 10 %
        {total / 10 - 1, Pressure::warning},
        {total / 20, Pressure::warning}, // exactly 5 %
        {total / 20 - 1, Pressure::critical},
        {0, Pressure::critical},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Monitor::level(Monitor::eventFor(MemoryInfo::Totals{total, c.available})), c.expected) << c.available;
}

TEST(SystemMemoryPressureMonitor, SystemSourceReadsThisMachine)
{
    EXPECT_TRUE(Monitor::systemEvent());
}

} // namespace
} // namespace veltor
