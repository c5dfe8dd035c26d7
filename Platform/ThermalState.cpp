#include "Platform/ThermalState.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace veltor::ThermalInfo {
namespace {

std::optional<qint64> readNumber(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

ThermalState stateForTrip(const QByteArray& type)
{
    if (type == "critical")
        return ThermalState::critical;
    if (type == "hot")
        return ThermalState::serious;
    if (type == "passive")
        return ThermalState::fair;
    return ThermalState::nominal;
}

} // namespace

ThermalState fromThermalClass(const QString& folder)
{
    ThermalState worst = ThermalState::nominal;
    const QDir root(folder);
    const QStringList zones = root.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& zone : zones) {
        const QString zonePath = root.filePath(zone);
        const auto temperature = readNumber(zonePath + QStringLiteral("/temp"));
        if (!temperature)
            continue;
        for (int trip = 0; trip < 64; ++trip) {
            const QString prefix = zonePath + QStringLiteral("/trip_point_") + QString::number(trip);
            const QByteArray type = readText(prefix + QStringLiteral("_type"));
            if (type.isEmpty())
                break;
            const auto limit = readNumber(prefix + QStringLiteral("_temp"));
            // A trip point at or below zero is unset on many machines.
            if (!limit || *limit <= 0 || *temperature < *limit)
                continue;
            worst = std::max(worst, stateForTrip(type));
        }
    }
    return worst;
}

ThermalState current()
{
    return fromThermalClass(QStringLiteral("/sys/class/thermal"));
}

} // namespace veltor::ThermalInfo
