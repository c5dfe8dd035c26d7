#pragma once

#include "Platform/ThermalState.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Process/ResourceProfile.h"

#include <QtGlobal>

#include <limits>
#include <optional>

namespace veltor {

class DefaultsStore;

// A snapshot of the machine from which a step derives how many threads a tool
// may use and how large a Java heap to give: the processors, the low-power
// mode, the available memory, the memory-pressure level and the thermal state,
// together with the user's resource profile. Budgets are immutable values:
// capture one when building a command; a later change of the machine affects
// only budgets captured later. Capturing and the derived values are thread-safe.
class ExecutionResourceBudget {
public:
    // The system's memory-pressure level, in increasing severity. The raw values
    // are the case names, as written into runtime telemetry.
    enum class MemoryPressure { normal, warning, critical };

    // availableMemoryBytes when the memory could not be determined.
    static constexpr quint64 unknownMemory = std::numeric_limits<quint64>::max();

    // A budget from given facts. availableProcessorCount becomes
    // min(max(1, activeProcessorCount), max(1, processorCount)).
    ExecutionResourceBudget(ResourceProfile profile, int processorCount, int activeProcessorCount,
                            bool lowPowerModeEnabled, quint64 availableMemoryBytes, MemoryPressure memoryPressure,
                            ThermalState thermalState);

    // The budget for the profile stored in the runtime's defaults ("resourceProfile";
    // missing or unknown: automatic), captured now.
    static ExecutionResourceBudget current();
    // The same from a given defaults store.
    static ExecutionResourceBudget current(const DefaultsStore& defaults);
    // The budget for `profile`, captured now: processors from the kernel, the
    // memory-pressure level of the runtime context's monitor, thermal state and
    // low-power mode from /sys.
    static ExecutionResourceBudget capture(ResourceProfile profile);

    // MemAvailable of /proc/meminfo; half the physical memory when it cannot
    // be read.
    static quint64 detectAvailableMemoryBytes();

    ResourceProfile profile() const { return m_profile; }
    int availableProcessorCount() const { return m_availableProcessorCount; }
    bool lowPowerModeEnabled() const { return m_lowPowerModeEnabled; }
    MemoryPressure memoryPressure() const { return m_memoryPressure; }
    ThermalState thermalState() const { return m_thermalState; }
    quint64 availableMemoryBytes() const { return m_availableMemoryBytes; }

    // Threads one tool may use: the least of the profile's, the memory's and the
    // thermal limit. At least 1.
    int threadLimit() const;
    // The thread count to pass to a tool: threadLimit(), or a manual setting
    // (1 or more) when that is lower. A manual setting never raises the count.
    int threads(std::optional<int> manualOverride = std::nullopt) const;
    // A Java heap in whole GiB: what is left after a reserve (a quarter of the
    // available memory, at least 2 GiB and at least `reserveGB`), divided under
    // pressure, at most `maximum` and at least 1.
    int recommendedJavaHeapGB(int maximum, int reserveGB) const;

    bool operator==(const ExecutionResourceBudget&) const = default;

private:
    ResourceProfile m_profile;
    int m_availableProcessorCount;
    bool m_lowPowerModeEnabled;
    MemoryPressure m_memoryPressure;
    ThermalState m_thermalState;
    quint64 m_availableMemoryBytes;
};

template <> struct EnumCases<ExecutionResourceBudget::MemoryPressure> {
    static constexpr std::array values{
        std::pair{ExecutionResourceBudget::MemoryPressure::normal, std::string_view("normal")},
        std::pair{ExecutionResourceBudget::MemoryPressure::warning, std::string_view("warning")},
        std::pair{ExecutionResourceBudget::MemoryPressure::critical, std::string_view("critical")},
    };
};

} // namespace veltor
