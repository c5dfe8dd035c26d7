#include "Services/Process/ExecutionResourceBudget.h"

#include "Platform/MemoryInfo.h"
#include "Platform/PowerState.h"
#include "Platform/ProcessorInfo.h"
#include "Services/Process/SystemMemoryPressureMonitor.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <algorithm>
#include <unistd.h>

namespace veltor {
namespace {

constexpr quint64 gibibyte = quint64(1) << 30;

int halfRoundedUp(int n)
{
    return std::max(1, n / 2 + n % 2);
}

} // namespace

ExecutionResourceBudget::ExecutionResourceBudget(ResourceProfile profile, int processorCount, int activeProcessorCount,
                                                 bool lowPowerModeEnabled, quint64 availableMemoryBytes,
                                                 MemoryPressure memoryPressure, ThermalState thermalState)
    : m_profile(profile)
    , m_availableProcessorCount(std::min(std::max(1, activeProcessorCount), std::max(1, processorCount)))
    , m_lowPowerModeEnabled(lowPowerModeEnabled)
    , m_memoryPressure(memoryPressure)
    , m_thermalState(thermalState)
    , m_availableMemoryBytes(availableMemoryBytes)
{}

ExecutionResourceBudget ExecutionResourceBudget::current()
{
    return current(VeltorRuntime::defaults());
}

ExecutionResourceBudget ExecutionResourceBudget::current(const DefaultsStore& defaults)
{
    return capture(ResourceProfileSetting::read(defaults));
}

ExecutionResourceBudget ExecutionResourceBudget::capture(ResourceProfile profile)
{
    const auto& monitor = VeltorRuntimeContext::current().memoryPressureMonitor();
    return ExecutionResourceBudget(profile, ProcessorInfo::processorCount(), ProcessorInfo::activeProcessorCount(),
                                   PowerState::lowPowerModeEnabled(), detectAvailableMemoryBytes(),
                                   monitor ? monitor->current() : MemoryPressure::normal, ThermalInfo::current());
}

quint64 ExecutionResourceBudget::detectAvailableMemoryBytes()
{
    if (const auto totals = MemoryInfo::readMeminfo())
        return totals->availableBytes;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return unknownMemory;
    return quint64(pages) * quint64(pageSize) / 2;
}

int ExecutionResourceBudget::threadLimit() const
{
    const int n = m_availableProcessorCount;

    int profileLimit = n;
    switch (m_profile) {
    case ResourceProfile::automatic: profileLimit = m_lowPowerModeEnabled ? halfRoundedUp(n) : n; break;
    case ResourceProfile::efficient: profileLimit = halfRoundedUp(n); break;
    case ResourceProfile::balanced: profileLimit = std::max(1, n - n / 4); break;
    case ResourceProfile::maximum: profileLimit = n; break;
    }

    int memoryLimit = n;
    switch (m_memoryPressure) {
    case MemoryPressure::warning: memoryLimit = std::min(n, 4); break;
    case MemoryPressure::critical: memoryLimit = 1; break;
    case MemoryPressure::normal: memoryLimit = m_availableMemoryBytes / gibibyte > 8 ? n : std::min(n, 4); break;
    }

    int thermalLimit = n;
    switch (m_thermalState) {
    case ThermalState::nominal:
    case ThermalState::fair: thermalLimit = n; break;
    case ThermalState::serious: thermalLimit = n > 1 ? n / 2 : 1; break;
    case ThermalState::critical: thermalLimit = 1; break;
    }

    return std::max(1, std::min({profileLimit, memoryLimit, thermalLimit}));
}

int ExecutionResourceBudget::threads(std::optional<int> manualOverride) const
{
    const int limit = threadLimit();
    if (!manualOverride || *manualOverride < 1)
        return limit;
    return std::max(1, std::min(*manualOverride, limit));
}

int ExecutionResourceBudget::recommendedJavaHeapGB(int maximum, int reserveGB) const
{
    const qint64 cap = std::max(1, maximum);
    const qint64 divisor = m_memoryPressure == MemoryPressure::critical ? 4
        : m_memoryPressure == MemoryPressure::warning                   ? 2
                                                                        : 1;
    if (m_availableMemoryBytes == unknownMemory)
        return static_cast<int>(std::max<qint64>(1, cap / divisor));
    const qint64 available = std::max<qint64>(1, static_cast<qint64>(m_availableMemoryBytes / gibibyte));
    const qint64 reserve = std::max({(available + 3) / 4, qint64(2), qint64(reserveGB)});
    const qint64 usable = std::max<qint64>(1, available - reserve);
    const qint64 heap = std::max<qint64>(1, usable / divisor);
    return static_cast<int>(std::min(heap, cap));
}

} // namespace veltor
