#pragma once

#include "Platform/MemoryInfo.h"
#include "Services/Core/SerialQueue.h"
#include "Services/Process/ExecutionResourceBudget.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace veltor {

// Follows the system's memory-pressure level for the life of the process and
// keeps the last level reported. The runtime context creates the one monitor of
// the process and shares it; resource budgets and telemetry read current().
//
// Linux has no pressure notification that an unprivileged process can rely on,
// so the monitor polls: every interval it reads one event from its source on its
// serial queue "io.kestrix.Veltor.memory-pressure". The system source reads
// /proc/pressure/memory (PSI) where the kernel provides it and /proc/meminfo
// otherwise; a reading that fails keeps the previous level.
//
// Thread-safety: current() may be called from any thread. The destructor stops
// polling and waits for a reading in progress; an event that arrives after the
// monitor began to go away changes nothing.
class SystemMemoryPressureMonitor {
public:
    using MemoryPressure = ExecutionResourceBudget::MemoryPressure;

    // One report of the system. Several flags may be set; the worst one wins.
    // No flag set means the pressure is back to normal.
    struct Event {
        bool warning = false;
        bool critical = false;
        bool operator==(const Event&) const = default;
    };

    // One reading; none when the system could not be read.
    using Source = std::function<std::optional<Event>()>;

    static constexpr std::chrono::milliseconds defaultInterval{2000};

    // Starts polling the system source at once.
    SystemMemoryPressureMonitor();
    // Starts polling `source` (tests use their own source). The first reading is
    // taken at once, then one every `interval`.
    SystemMemoryPressureMonitor(Source source, std::chrono::milliseconds interval);
    ~SystemMemoryPressureMonitor();
    SystemMemoryPressureMonitor(const SystemMemoryPressureMonitor&) = delete;
    SystemMemoryPressureMonitor& operator=(const SystemMemoryPressureMonitor&) = delete;

    // The last level the source reported; normal until the first report.
    MemoryPressure current() const;

    // The level an event stands for: critical if flagged, else warning if
    // flagged, else normal.
    static MemoryPressure level(Event event);

    // The system source: PSI where readable, else the available-memory share.
    static std::optional<Event> systemEvent();

    // PSI: critical when every task stalled on memory for at least 10 % of the
    // last 10 s ("full" avg10), warning when some task did ("some" avg10 >= 10).
    static Event eventFor(const MemoryInfo::PressureStall& stall);
    // meminfo: critical below 5 % of MemTotal available, warning below 10 %.
    static Event eventFor(const MemoryInfo::Totals& totals);

private:
    struct State {
        mutable std::mutex lock;
        MemoryPressure pressure = MemoryPressure::normal;
    };
    static void deliver(const std::weak_ptr<State>& monitor, Event event);
    void poll();

    std::shared_ptr<State> m_state; // shared only with the poll loop's weak reference
    Source m_source;
    std::chrono::milliseconds m_interval;
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    // Declared last: destroyed (and joined) first, while the members the poll loop
    // uses still exist.
    SerialQueue m_queue;
};

} // namespace veltor
