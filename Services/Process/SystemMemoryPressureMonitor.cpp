#include "Services/Process/SystemMemoryPressureMonitor.h"

namespace veltor {

SystemMemoryPressureMonitor::SystemMemoryPressureMonitor()
    : SystemMemoryPressureMonitor(&SystemMemoryPressureMonitor::systemEvent, defaultInterval)
{}

SystemMemoryPressureMonitor::SystemMemoryPressureMonitor(Source source, std::chrono::milliseconds interval)
    : m_state(std::make_shared<State>())
    , m_source(std::move(source))
    , m_interval(interval)
    , m_queue(QStringLiteral("io.kestrix.Veltor.memory-pressure"))
{
    // The queue's one thread runs the poll loop until the monitor goes away.
    m_queue.post([this] { poll(); });
}

SystemMemoryPressureMonitor::~SystemMemoryPressureMonitor()
{
    {
        std::lock_guard lock(m_stopLock);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    // A reading still in progress finds the monitor gone and drops its event.
    m_state.reset();
}

SystemMemoryPressureMonitor::MemoryPressure SystemMemoryPressureMonitor::current() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->pressure;
}

SystemMemoryPressureMonitor::MemoryPressure SystemMemoryPressureMonitor::level(Event event)
{
    if (event.critical)
        return MemoryPressure::critical;
    if (event.warning)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

void SystemMemoryPressureMonitor::deliver(const std::weak_ptr<State>& monitor, Event event)
{
    const std::shared_ptr<State> state = monitor.lock();
    if (!state)
        return;
    std::lock_guard lock(state->lock);
    state->pressure = level(event);
}

void SystemMemoryPressureMonitor::poll()
{
    std::weak_ptr<State> monitor;
    {
        std::lock_guard lock(m_stopLock);
        if (m_stopping)
            return;
        monitor = m_state;
    }
    for (;;) {
        // The source may block (a slow /proc read, a test's latch); it runs
        // outside every lock so that current() never waits for it.
        if (const std::optional<Event> event = m_source())
            deliver(monitor, *event);
        std::unique_lock lock(m_stopLock);
        if (m_stopSignal.wait_for(lock, m_interval, [this] { return m_stopping; }))
            return;
    }
}

std::optional<SystemMemoryPressureMonitor::Event> SystemMemoryPressureMonitor::systemEvent()
{
    if (const auto stall = MemoryInfo::readMemoryPressureStall())
        return eventFor(*stall);
    if (const auto totals = MemoryInfo::readMeminfo())
        return eventFor(*totals);
    return std::nullopt;
}

SystemMemoryPressureMonitor::Event SystemMemoryPressureMonitor::eventFor(const MemoryInfo::PressureStall& stall)
{
    // Thresholds in the spirit of the kernel's PSI documentation and of
    // low-memory daemons: a tenth of the time lost to reclaim is a warning; all
    // tasks stalled that long is critical.
    Event event;
    event.warning = stall.some.avg10 >= 10.0;
    event.critical = stall.full && stall.full->avg10 >= 10.0;
    return event;
}

SystemMemoryPressureMonitor::Event SystemMemoryPressureMonitor::eventFor(const MemoryInfo::Totals& totals)
{
    Event event;
    if (totals.totalBytes == 0)
        return event;
    // Integer comparison: available / total < 5 % (10 %) without floating point.
    const auto below = [&](quint64 percent) {
        return totals.availableBytes < totals.totalBytes / 100 * percent + totals.totalBytes % 100 * percent / 100;
    };
    event.critical = below(5);
    event.warning = below(10);
    return event;
}

} // namespace veltor
