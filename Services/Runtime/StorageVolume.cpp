#include "Services/Runtime/StorageVolume.h"

#include "Services/Process/ProcessRunner.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace veltor {
namespace {

bool busContains(const QString& bus, std::initializer_list<const char*> words)
{
    const QString lower = bus.toLower();
    for (const char* word : words)
        if (lower.contains(QLatin1StringView(word)))
            return true;
    return false;
}

// lsblk's transport names as bus protocols. NVMe disks hang off PCI Express,
// which is what the rating and the sort class look for.
QString busName(const QString& transport)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("nvme"), QStringLiteral("PCI-Express")}, {QStringLiteral("sata"), QStringLiteral("SATA")},
        {QStringLiteral("usb"), QStringLiteral("USB")},          {QStringLiteral("ata"), QStringLiteral("ATA")},
        {QStringLiteral("sas"), QStringLiteral("SAS")},          {QStringLiteral("scsi"), QStringLiteral("SCSI")},
        {QStringLiteral("mmc"), QStringLiteral("MMC")},
    };
    return names.value(transport.toLower(), transport.toUpper());
}

bool flag(const QJsonValue& value)
{
    // lsblk writes booleans in newer versions and "0"/"1" texts in older ones.
    if (value.isBool())
        return value.toBool();
    if (value.isString())
        return value.toString() == u"1" || value.toString() == u"true";
    return value.toInt() != 0;
}

QString lastComponent(const QString& path)
{
    if (path == u"/")
        return path;
    return QFileInfo(path).fileName();
}

} // namespace

double StorageVolume::usedFraction() const
{
    if (totalBytes < 1)
        return 0;
    return std::clamp(1.0 - double(freeBytes) / double(totalBytes), 0.0, 1.0);
}

QString StorageVolume::systemImage() const
{
    return isInternal ? QStringLiteral("internaldrive") : QStringLiteral("externaldrive");
}

StorageVolume::Suitability StorageVolume::suitability() const
{
    if (busContains(busProtocol, {"apple fabric", "pci", "thunderbolt"}))
        return Suitability::recommended;
    if (busContains(busProtocol, {"sata"}) && isSolid)
        return Suitability::recommended;
    if (busContains(busProtocol, {"usb"}) && isSolid)
        return Suitability::acceptable;
    return Suitability::notRecommended;
}

QString StorageVolume::interfaceLabel() const
{
    if (busContains(busProtocol, {"apple fabric", "pci", "nvme"}))
        return QStringLiteral("NVMe");
    if (busContains(busProtocol, {"thunderbolt"}))
        return QStringLiteral("Thunderbolt");
    if (busContains(busProtocol, {"usb"}))
        return isSolid ? QStringLiteral("USB SSD") : QStringLiteral("USB HDD");
    if (busContains(busProtocol, {"sata", "ahci"}))
        return isSolid ? QStringLiteral("SATA SSD") : QStringLiteral("HDD");
    if (!busProtocol.isEmpty())
        return busProtocol;
    return QStringLiteral("Unbekannt");
}

int StorageVolume::rank() const
{
    if (url == u"/")
        return 0;
    if (busContains(busProtocol, {"apple fabric", "pci"}))
        return 0;
    if (busContains(busProtocol, {"thunderbolt"}))
        return 1;
    if (busContains(busProtocol, {"sata"}))
        return 2;
    if (busContains(busProtocol, {"usb"}))
        return 3;
    return 4;
}

QList<MountEntry> StorageVolume::candidates(const QList<MountEntry>& mounts)
{
    QList<MountEntry> result;
    for (const MountEntry& mount : mounts) {
        if (mount.isPseudoFileSystem() || mount.isHidden())
            continue;
        // A read-only volume is of no use for outputs, unless it is a network
        // share (which the platform reports read-only more often than it is).
        if (mount.readOnly && !mount.isNetworkFileSystem())
            continue;
        result.append(mount);
    }
    return result;
}

std::optional<StorageVolume> StorageVolume::fromBlockDeviceQuery(const MountEntry& mount, const QByteArray& json,
                                                                 const MountTable::Capacity& capacity)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonArray devices = document.object().value(QStringLiteral("blockdevices")).toArray();
    if (devices.isEmpty() || !devices.first().isObject())
        return std::nullopt;

    // With --inverse the device comes first and the devices it lies on are its
    // children, down to the physical disk that carries the transport.
    const QJsonObject device = devices.first().toObject();
    QJsonObject disk = device;
    for (QJsonObject node = device;;) {
        if (node.value(QStringLiteral("type")).toString() == u"disk")
            disk = node;
        const QJsonArray children = node.value(QStringLiteral("children")).toArray();
        if (children.isEmpty() || !children.first().isObject())
            break;
        node = children.first().toObject();
    }

    const qint64 total = capacity.totalBytes;
    if (total <= 500000000)
        return std::nullopt;

    StorageVolume volume;
    volume.id = QUuid::createUuid();
    const QString label = device.value(QStringLiteral("label")).toString();
    volume.name = label.isEmpty() ? lastComponent(mount.mountPoint) : label;
    volume.url = mount.mountPoint;
    volume.totalBytes = total;
    volume.freeBytes = std::max<qint64>(capacity.availableBytes, 0);
    volume.busProtocol = busName(disk.value(QStringLiteral("tran")).toString());
    volume.isSolid = !flag(device.value(QStringLiteral("rota")));
    volume.isInternal = !flag(disk.value(QStringLiteral("rm"))) && !flag(disk.value(QStringLiteral("hotplug")));
    return volume;
}

QList<StorageVolume> StorageVolume::mergedAndSorted(const QList<StorageVolume>& volumes)
{
    QList<StorageVolume> merged;
    QHash<QString, qsizetype> indexByKey;
    for (const StorageVolume& volume : volumes) {
        const QString key = QString::number(volume.totalBytes) + u'_'
            + (volume.isInternal ? QStringLiteral("true") : QStringLiteral("false"));
        const auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            indexByKey.insert(key, merged.size());
            merged.append(volume);
        } else if (volume.freeBytes > merged[*found].freeBytes) {
            merged[*found] = volume;
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const StorageVolume& a, const StorageVolume& b) {
        if (a.rank() != b.rank())
            return a.rank() < b.rank();
        return a.totalBytes > b.totalBytes;
    });
    return merged;
}

QList<StorageVolume> StorageVolume::loadAll(const CancellationToken& token)
{
    QList<StorageVolume> found;
    for (const MountEntry& mount : candidates(MountTable::current())) {
        if (token.isCancelled())
            break;
        // Only volumes on a block device of this computer have a connection to
        // rate; others (network shares) are left out like any unreadable volume.
        if (!mount.source.startsWith(QStringLiteral("/dev/")))
            continue;
        const std::optional<MountTable::Capacity> capacity = MountTable::capacity(mount.mountPoint);
        if (!capacity)
            continue;
        try {
            const ProcessRunner::Result result =
                ProcessRunner::run(StorageCommandBuilder::blockDeviceInfoCommand(
                                       QString::fromLatin1(StorageCommandBuilder::lsblkPath), mount.source)
                                       .arguments,
                                   token);
            if (token.isCancelled() || result.exitCode != 0 || result.wasCancelled || result.terminatedBySignal
                || result.timedOut)
                continue;
            if (auto volume = fromBlockDeviceQuery(mount, result.stdoutText.toUtf8(), *capacity))
                found.append(*volume);
        } catch (...) {
            // A failed query drops this volume; the others still load.
        }
    }
    return mergedAndSorted(found);
}

PipelineCommand StorageCommandBuilder::blockDeviceInfoCommand(const QString& lsblk, const QString& device)
{
    return {QStringLiteral("lsblk"),
            {lsblk, QStringLiteral("--json"), QStringLiteral("--bytes"), QStringLiteral("--inverse"),
             QStringLiteral("--output"), QStringLiteral("NAME,TYPE,TRAN,ROTA,RM,HOTPLUG,LABEL"), device}};
}

} // namespace veltor
