#include "Services/Runtime/StorageVolume.h"

#include <gtest/gtest.h>

using namespace veltor;

namespace {

StorageVolume volume(const char* bus, bool solid, qint64 total = 1'000'000'000'000, const char* url = "/media/data")
{
    StorageVolume v;
    v.url = QString::fromUtf8(url);
    v.busProtocol = QString::fromUtf8(bus);
    v.isSolid = solid;
    v.totalBytes = total;
    return v;
}

MountEntry mount(const char* point, const char* fs = "ext4", const char* source = "/dev/sda1", bool readOnly = false)
{
    return {QString::fromUtf8(point), QString::fromUtf8(fs), QString::fromUtf8(source), readOnly};
}

// lsblk --json --bytes --inverse: a partition, then the disk it lies on.
QByteArray partitionOn(const char* tran, bool rota, bool rm, bool hotplug, const char* label = nullptr)
{
    const QByteArray labelJson = label ? QByteArray("\"") + label + "\"" : QByteArray("null");
    return QByteArray(R"({"blockdevices":[{"name":"sdb1","type":"part","tran":null,"rota":)")
        + (rota ? "true" : "false") + R"(,"rm":false,"hotplug":false,"label":)" + labelJson
        + R"(,"children":[{"name":"sdb","type":"disk","tran":")" + tran + R"(","rota":)" + (rota ? "true" : "false")
        + R"(,"rm":)" + (rm ? "true" : "false") + R"(,"hotplug":)" + (hotplug ? "true" : "false")
        + R"(,"label":null}]}]})";
}

} // namespace

TEST(StorageVolume, ConnectionRatingAndLabel)
{
    struct Case {
        const char* bus;
        bool solid;
        StorageVolume::Suitability suitability;
        const char* label;
        int rank;
    };
    using S = StorageVolume::Suitability;
    const Case cases[] = {
        {"NVMe", true, S::notRecommended, "NVMe", 4}, // the rating looks for "pci", not "nvme"
        {"PCI-Express", true, S::recommended, "NVMe", 0}, {"Thunderbolt", true, S::recommended, "Thunderbolt", 1},
        {"SATA", true, S::recommended, "SATA SSD", 2},    {"SATA", false, S::notRecommended, "HDD", 2},
        {"USB", true, S::acceptable, "USB SSD", 3},       {"USB", false, S::notRecommended, "USB HDD", 3},
        {"SAS", false, S::notRecommended, "SAS", 4},      {"", true, S::notRecommended, "Unbekannt", 4},
    };
    for (const Case& c : cases) {
        const StorageVolume v = volume(c.bus, c.solid);
        EXPECT_EQ(v.suitability(), c.suitability) << c.bus << c.solid;
        EXPECT_EQ(v.interfaceLabel(), QString::fromUtf8(c.label)) << c.bus << c.solid;
        EXPECT_EQ(v.rank(), c.rank) << c.bus;
    }
    // The start-up volume is the best class whatever its bus.
    EXPECT_EQ(volume("USB", false, 1'000'000'000, "/").rank(), 0);
}

TEST(StorageVolume, UsedFraction)
{
    StorageVolume v = volume("SATA", true, 1000);
    v.freeBytes = 250;
    EXPECT_DOUBLE_EQ(v.usedFraction(), 0.75);
    v.freeBytes = 2000;
    EXPECT_DOUBLE_EQ(v.usedFraction(), 0.0);
    v.totalBytes = 0;
    EXPECT_DOUBLE_EQ(v.usedFraction(), 0.0);
    EXPECT_DOUBLE_EQ(volume("", false, 2'500'000'000).totalGB(), 2.5);
}

TEST(StorageVolume, ParsesTheBlockDeviceQuery)
{
    const MountTable::Capacity capacity{2'000'000'000'000, 500'000'000'000};
    const auto usbDisk = StorageVolume::fromBlockDeviceQuery(mount("/media/me/Backup"),
                                                             partitionOn("usb", true, true, true, "Backup"), capacity);
    ASSERT_TRUE(usbDisk);
    EXPECT_EQ(usbDisk->name, QStringLiteral("Backup"));
    EXPECT_EQ(usbDisk->busProtocol, QStringLiteral("USB"));
    EXPECT_FALSE(usbDisk->isSolid);
    EXPECT_FALSE(usbDisk->isInternal);
    EXPECT_EQ(usbDisk->interfaceLabel(), QStringLiteral("USB HDD"));
    EXPECT_EQ(usbDisk->systemImage(), QStringLiteral("externaldrive"));
    EXPECT_EQ(usbDisk->freeBytes, 500'000'000'000);

    const auto nvme =
        StorageVolume::fromBlockDeviceQuery(mount("/home"), partitionOn("nvme", false, false, false), capacity);
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->name, QStringLiteral("home"));
    EXPECT_TRUE(nvme->isSolid);
    EXPECT_TRUE(nvme->isInternal);
    EXPECT_EQ(nvme->interfaceLabel(), QStringLiteral("NVMe"));
    // An internal NVMe disk is the best place for data.
    EXPECT_EQ(nvme->suitability(), StorageVolume::Suitability::recommended);
    EXPECT_EQ(nvme->rank(), 0);

    // Two loads of the same disk are different snapshots.
    EXPECT_NE(
        StorageVolume::fromBlockDeviceQuery(mount("/home"), partitionOn("nvme", false, false, false), capacity)->id,
        nvme->id);
}

TEST(StorageVolume, SmallOrUnreadableVolumesAreLeftOut)
{
    const QByteArray json = partitionOn("sata", false, false, false);
    EXPECT_FALSE(StorageVolume::fromBlockDeviceQuery(mount("/data"), json, {500'000'000, 1}));
    EXPECT_TRUE(StorageVolume::fromBlockDeviceQuery(mount("/data"), json, {500'000'001, 1}));
    EXPECT_FALSE(StorageVolume::fromBlockDeviceQuery(mount("/data"), "not json", {1'000'000'000'000, 1}));
    EXPECT_FALSE(StorageVolume::fromBlockDeviceQuery(mount("/data"), R"({"blockdevices":[]})", {1'000'000'000'000, 1}));
}

TEST(StorageVolume, CandidatesSkipPseudoHiddenAndLocalReadOnlyMounts)
{
    const QList<MountEntry> mounts{
        mount("/"),
        mount("/proc", "proc", "proc"),
        mount("/dev/shm", "tmpfs", "tmpfs"),
        mount("/boot/efi", "vfat", "/dev/sda1"),
        mount("/run/user/1000", "ext4", "/dev/sdc1"),
        mount("/run/media/me/Stick", "exfat", "/dev/sdd1"),
        mount("/media/me/cdrom", "iso9660", "/dev/sr0", true),
        mount("/mnt/share", "nfs4", "server:/export", true),
        mount("/srv/snap", "squashfs", "/dev/loop3", true),
    };
    QStringList points;
    for (const MountEntry& m : StorageVolume::candidates(mounts))
        points.append(m.mountPoint);
    EXPECT_EQ(points,
              (QStringList{QStringLiteral("/"), QStringLiteral("/run/media/me/Stick"), QStringLiteral("/mnt/share")}));
}

TEST(StorageVolume, MergesOneDiskSeenTwiceAndSorts)
{
    StorageVolume subvolumeA = volume("NVMe", true, 1'000'000'000'000, "/home");
    subvolumeA.isInternal = true;
    subvolumeA.freeBytes = 10;
    StorageVolume subvolumeB = subvolumeA;
    subvolumeB.url = QStringLiteral("/var");
    subvolumeB.freeBytes = 20;
    StorageVolume smallThunderbolt = volume("Thunderbolt", true, 2'000'000'000'000, "/media/a");
    StorageVolume largeThunderbolt = volume("Thunderbolt", true, 4'000'000'000'000, "/media/b");
    StorageVolume usb = volume("USB", false, 8'000'000'000'000, "/media/c");
    StorageVolume root = volume("", false, 500'000'000'001, "/");
    root.isInternal = true;

    const QList<StorageVolume> sorted =
        StorageVolume::mergedAndSorted({usb, subvolumeA, smallThunderbolt, subvolumeB, largeThunderbolt, root});
    QStringList order;
    for (const StorageVolume& v : sorted)
        order.append(v.url);
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("/"), QStringLiteral("/media/b"), QStringLiteral("/media/a"),
                           QStringLiteral("/media/c"), QStringLiteral("/var")}));
    EXPECT_EQ(sorted.last().freeBytes, 20);
}

TEST(MountTable, ParsesMountinfoWithEscapes)
{
    const QByteArray text = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
                            "40 28 8:17 / /media/me/My\\040Disk ro,nosuid shared:7 - exfat /dev/sdb1 ro\n"
                            "broken line\n"
                            "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
    const QList<MountEntry> entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (MountEntry{QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/vda"), false}));
    EXPECT_EQ(entries[1].mountPoint, QStringLiteral("/media/me/My Disk"));
    EXPECT_TRUE(entries[1].readOnly);
    EXPECT_EQ(entries[1].fileSystem, QStringLiteral("exfat"));
    EXPECT_TRUE(entries[2].isPseudoFileSystem());
}

// The whole load on this machine, through the process runner and the real
// lsblk: never throws, and lists the root file system when it is a block device.
TEST(StorageVolume, LoadsTheVolumesOfThisMachine)
{
    const QList<StorageVolume> volumes = StorageVolume::loadAll();
    bool rootOnBlockDevice = false;
    for (const MountEntry& m : MountTable::current())
        if (m.mountPoint == u"/" && m.source.startsWith(QStringLiteral("/dev/")))
            rootOnBlockDevice = true;
    if (!rootOnBlockDevice)
        GTEST_SKIP() << "the root file system is not on a block device here";
    const auto root =
        std::find_if(volumes.begin(), volumes.end(), [](const StorageVolume& v) { return v.url == u"/"; });
    ASSERT_NE(root, volumes.end());
    EXPECT_GT(root->totalBytes, 500'000'000);
    EXPECT_EQ(volumes.first().url, QStringLiteral("/"));
}
