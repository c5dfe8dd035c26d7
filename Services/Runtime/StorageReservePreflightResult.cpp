#include "Services/Runtime/StorageReservePreflightResult.h"

namespace veltor {

std::optional<qint64> StorageReservePreflightResult::lowestAvailableBytes() const
{
    std::optional<qint64> lowest;
    for (const StorageReserveVolumeCheck& check : checks)
        if (check.availableBytes && (!lowest || *check.availableBytes < *lowest))
            lowest = check.availableBytes;
    return lowest;
}

} // namespace veltor
