#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

namespace veltor {

// How hot the machine runs, in increasing severity. The numeric value (0 to 3)
// is what runtime telemetry writes.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

template <> struct EnumCases<ThermalState> {
    static constexpr std::array values{
        std::pair{ThermalState::nominal, std::string_view("nominal")},
        std::pair{ThermalState::fair, std::string_view("fair")},
        std::pair{ThermalState::serious, std::string_view("serious")},
        std::pair{ThermalState::critical, std::string_view("critical")},
    };
};

// The machine's thermal state and low-power mode from /sys. Where /sys says
// nothing (no thermal zones with trip points, no platform profile, a container)
// the answers are nominal and off. Thread-safe; never fails.
namespace PowerState {

// The worst state over the thermal zones of "<sys>/class/thermal": a zone at or
// above a "critical" trip point is critical, above a "hot" one serious, above a
// "passive" one (where the kernel starts to throttle) fair.
ThermalState thermalState(const QString& sysFolder = QStringLiteral("/sys"));

// Whether the platform profile ("<sys>/firmware/acpi/platform_profile") is "low-power".
bool lowPowerModeEnabled(const QString& sysFolder = QStringLiteral("/sys"));

} // namespace PowerState

} // namespace veltor
