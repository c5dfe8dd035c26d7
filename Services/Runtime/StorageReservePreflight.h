#pragma once

#include "Services/Runtime/StorageReservePreflightResult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltor {

// Whether the folders a run writes to still have the configured free space.
// Stateless, any thread, never throws.
namespace StorageReservePreflight {

// Free bytes of the volume holding a folder; none when it cannot be told.
using CapacityFunction = std::function<std::optional<qint64>(const QString& directory)>;

// The bytes available to this user on the volume that holds `path` (statvfs:
// f_bavail x f_frsize); none when the path cannot be examined.
std::optional<qint64> rawAvailableCapacity(const QString& path);

// Checks each distinct folder (relative paths dropped; paths standardized; the
// first of equal paths kept, in order) against validatedGB(minimumFreeGB) GiB.
// A negative capacity counts as 0. belowReserve when some known capacity is below
// the reserve; otherwise unknownCapacity when no folder is left or some capacity
// is unknown; otherwise sufficient. `availableCapacity` defaults to
// rawAvailableCapacity().
StorageReservePreflightResult evaluate(const QStringList& directories, qint64 minimumFreeGB,
                                       const CapacityFunction& availableCapacity = rawAvailableCapacity);

} // namespace StorageReservePreflight

} // namespace veltor
