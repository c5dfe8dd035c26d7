#pragma once

#include <QString>

namespace veltor {

// The system's low-power mode, from /sys. Where /sys says nothing (no platform
// profile, a container) the answer is off. Thread-safe; never fails. The
// thermal state is ThermalInfo's (Platform/ThermalState.h).
namespace PowerState {

// Whether the platform profile ("<sys>/firmware/acpi/platform_profile") is "low-power".
bool lowPowerModeEnabled(const QString& sysFolder = QStringLiteral("/sys"));

} // namespace PowerState

} // namespace veltor
