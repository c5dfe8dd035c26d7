#include "Platform/PowerState.h"

#include <QFile>

namespace veltor::PowerState {

bool lowPowerModeEnabled(const QString& sysFolder)
{
    QFile file(sysFolder + QStringLiteral("/firmware/acpi/platform_profile"));
    return file.open(QIODevice::ReadOnly) && file.read(256).trimmed() == "low-power";
}

} // namespace veltor::PowerState
