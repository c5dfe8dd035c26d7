#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

namespace veltor {

// How hot the machine runs, in the four steps that resource decisions and
// telemetry use. The numbers are the raw values written into telemetry.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

template <> struct EnumCases<ThermalState> {
    static constexpr std::array values{
        std::pair{ThermalState::nominal, std::string_view("nominal")},
        std::pair{ThermalState::fair, std::string_view("fair")},
        std::pair{ThermalState::serious, std::string_view("serious")},
        std::pair{ThermalState::critical, std::string_view("critical")},
    };
};

namespace ThermalInfo {

// The machine's thermal state from the kernel's thermal zones: the worst zone
// whose temperature has reached one of its trip points ("passive" -> fair,
// "hot" -> serious, "critical" -> critical). Nominal where the kernel tells
// nothing (no zones, unreadable files, virtual machines). Never throws.
ThermalState current();

// The same, read from a folder laid out like /sys/class/thermal (for tests).
ThermalState fromThermalClass(const QString& folder);

} // namespace ThermalInfo

} // namespace veltor
