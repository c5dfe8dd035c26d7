#include "Platform/PowerState.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace veltor::PowerState {
namespace {

std::optional<QByteArray> readSmall(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(256).trimmed();
}

std::optional<qint64> readNumber(const QString& path)
{
    const auto text = readSmall(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

ThermalState zoneState(const QString& zone)
{
    const auto temperature = readNumber(zone + QStringLiteral("/temp"));
    if (!temperature)
        return ThermalState::nominal;
    ThermalState state = ThermalState::nominal;
    const QStringList types = QDir(zone).entryList({QStringLiteral("trip_point_*_type")}, QDir::Files);
    for (const QString& typeFile : types) {
        const auto type = readSmall(zone + u'/' + typeFile);
        QString temperatureFile = typeFile;
        temperatureFile.replace(QLatin1String("_type"), QLatin1String("_temp"));
        const auto trip = readNumber(zone + u'/' + temperatureFile);
        // A trip point of 0 or below is a disabled one.
        if (!type || !trip || *trip <= 0 || *temperature < *trip)
            continue;
        ThermalState reached = ThermalState::nominal;
        if (*type == "critical")
            reached = ThermalState::critical;
        else if (*type == "hot")
            reached = ThermalState::serious;
        else if (*type == "passive")
            reached = ThermalState::fair;
        state = std::max(state, reached);
    }
    return state;
}

} // namespace

ThermalState thermalState(const QString& sysFolder)
{
    const QString folder = sysFolder + QStringLiteral("/class/thermal");
    ThermalState worst = ThermalState::nominal;
    for (const QString& zone : QDir(folder).entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        worst = std::max(worst, zoneState(folder + u'/' + zone));
    return worst;
}

bool lowPowerModeEnabled(const QString& sysFolder)
{
    const auto profile = readSmall(sysFolder + QStringLiteral("/firmware/acpi/platform_profile"));
    return profile && *profile == "low-power";
}

} // namespace veltor::PowerState
