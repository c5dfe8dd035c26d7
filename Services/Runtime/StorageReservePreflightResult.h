#pragma once

#include "Services/Core/EnumCoding.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// The free space of one folder's volume, as a reserve check found it.
struct StorageReserveVolumeCheck {
    QString directory;                    // standardized absolute path
    std::optional<qint64> availableBytes; // none when it cannot be determined; never negative
    bool operator==(const StorageReserveVolumeCheck&) const = default;
};

// The verdict of a storage reserve check (StorageReservePreflight::evaluate).
struct StorageReservePreflightResult {
    enum class Status { sufficient, belowReserve, unknownCapacity };

    Status status = Status::unknownCapacity;
    qint64 minimumBytes = 0;                 // the reserve in bytes
    QList<StorageReserveVolumeCheck> checks; // one per distinct folder, in the order given

    // The smallest determined free space among the checks; none when none is known.
    std::optional<qint64> lowestAvailableBytes() const;
    // False exactly when a folder is below the reserve; an unknown capacity does
    // not stop a run.
    bool canProceed() const { return status != Status::belowReserve; }

    bool operator==(const StorageReservePreflightResult&) const = default;
};

template <> struct EnumCases<StorageReservePreflightResult::Status> {
    static constexpr std::array values{
        std::pair{StorageReservePreflightResult::Status::sufficient, std::string_view("sufficient")},
        std::pair{StorageReservePreflightResult::Status::belowReserve, std::string_view("belowReserve")},
        std::pair{StorageReservePreflightResult::Status::unknownCapacity, std::string_view("unknownCapacity")},
    };
};

} // namespace veltor
