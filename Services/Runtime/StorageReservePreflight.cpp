#include "Services/Runtime/StorageReservePreflight.h"

#include "Services/Runtime/PathNames_p.h"
#include "Services/Runtime/StorageReservePolicy.h"

#include <QFile>

#include <limits>
#include <sys/statvfs.h>

namespace veltor::StorageReservePreflight {
namespace {

QStringList uniqueFilePaths(const QStringList& directories)
{
    QStringList unique;
    for (const QString& directory : directories) {
        if (!directory.startsWith(u'/'))
            continue; // not a file location
        const QString standardized = detail::standardizedPath(directory);
        if (!unique.contains(standardized))
            unique.append(standardized);
    }
    return unique;
}

} // namespace

std::optional<qint64> rawAvailableCapacity(const QString& path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const unsigned long long blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
    const unsigned long long blocks = info.f_bavail;
    constexpr auto maximum = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (blockSize != 0 && blocks > maximum / blockSize)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * blockSize);
}

StorageReservePreflightResult evaluate(const QStringList& directories, qint64 minimumFreeGB,
                                       const CapacityFunction& availableCapacity)
{
    StorageReservePreflightResult result;
    result.minimumBytes = qint64(StorageReservePolicy::validatedGB(minimumFreeGB)) << 30;
    for (const QString& directory : uniqueFilePaths(directories)) {
        std::optional<qint64> available = availableCapacity(directory);
        if (available && *available < 0)
            available = 0;
        result.checks.append({directory, available});
    }

    using Status = StorageReservePreflightResult::Status;
    bool unknown = result.checks.isEmpty();
    result.status = Status::sufficient;
    for (const StorageReserveVolumeCheck& check : result.checks) {
        if (!check.availableBytes)
            unknown = true;
        else if (*check.availableBytes < result.minimumBytes)
            result.status = Status::belowReserve;
    }
    if (result.status != Status::belowReserve && unknown)
        result.status = Status::unknownCapacity;
    return result;
}

} // namespace veltor::StorageReservePreflight
