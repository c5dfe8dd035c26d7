#pragma once

#include "Platform/MountTable.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/PipelineCommand.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

// One mounted volume as the storage settings show it: size, free space, the
// connection it uses and how suitable that connection is for sequencing data.
// An immutable snapshot; every load makes new values with new ids.
struct StorageVolume {
    enum class Suitability { recommended, acceptable, notRecommended };

    QUuid id;
    QString name; // the volume's label, or the mount point's last component
    QString url;  // the mount point (absolute path)
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;
    QString busProtocol; // the disk's transport ("NVMe", "SATA", "USB" ...), empty when unknown
    bool isSolid = false;
    bool isInternal = false;

    double totalGB() const { return double(totalBytes) / 1e9; }
    double freeGB() const { return double(freeBytes) / 1e9; }
    // 0 for an empty volume, else the used share clamped to 0 ... 1.
    double usedFraction() const;
    QString systemImage() const;
    Suitability suitability() const;
    QString interfaceLabel() const;
    // The sort class: 0 (start-up volume, internal fast bus) to 4 (anything else).
    int rank() const;

    // The mounted volumes that can hold data, merged and sorted (best class
    // first, larger first within a class). Blocking: runs the block-device query
    // through the process runner once per candidate, one after the other. Never
    // throws; a volume whose facts cannot be read is left out, and a cancelled
    // token stops querying further volumes.
    static QList<StorageVolume> loadAll(const CancellationToken& token = CancellationToken::none());

    // The steps of loadAll, open for tests.
    // Which mounts are candidates: no pseudo or hidden file systems; a read-only
    // mount only when it is not local.
    static QList<MountEntry> candidates(const QList<MountEntry>& mounts);
    // A volume from the block-device query's JSON output for the mount, or none
    // (unreadable output, or a volume of 500,000,000 bytes or less).
    static std::optional<StorageVolume> fromBlockDeviceQuery(const MountEntry& mount, const QByteArray& json,
                                                             const MountTable::Capacity& capacity);
    // Volumes of the same size and internal flag are one disk seen twice (bind
    // mounts, subvolumes): keep the one with more free space, else the first.
    static QList<StorageVolume> mergedAndSorted(const QList<StorageVolume>& volumes);
};

template <> struct EnumCases<StorageVolume::Suitability> {
    static constexpr std::array values{
        std::pair{StorageVolume::Suitability::recommended, std::string_view("recommended")},
        std::pair{StorageVolume::Suitability::acceptable, std::string_view("acceptable")},
        std::pair{StorageVolume::Suitability::notRecommended, std::string_view("notRecommended")},
    };
};

// The query that describes a mount's block device: lsblk in JSON with the device
// first and the disks it lies on below it (--inverse).
namespace StorageCommandBuilder {
inline constexpr const char* lsblkPath = "/usr/bin/lsblk";
PipelineCommand blockDeviceInfoCommand(const QString& lsblk, const QString& device);
} // namespace StorageCommandBuilder

} // namespace veltor
