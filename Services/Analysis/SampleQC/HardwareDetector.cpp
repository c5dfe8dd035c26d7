#include "Services/Analysis/SampleQC/HardwareDetector.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <optional>

namespace veltor::HardwareDetector {
namespace {

// "MemTotal:  16384 kB" → bytes; none when the key is absent.
std::optional<std::uint64_t> meminfoBytes(const QByteArray& meminfo, const QByteArray& key)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qulonglong kib = parts.value(0).toULongLong(&ok);
        if (ok)
            return static_cast<std::uint64_t>(kib) * 1024;
    }
    return std::nullopt;
}

// The sysfs entry of a block device node ("/dev/sda2" → "sda2"); for a
// partition its "removable" flag lives on the parent disk.
std::optional<bool> removableFlag(const QByteArray& device)
{
    if (!device.startsWith("/dev/"))
        return std::nullopt;
    const QString name = QString::fromUtf8(device.mid(5));
    const QString entry = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (entry.isEmpty())
        return std::nullopt;
    for (const QString& folder : {entry, QFileInfo(entry).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return std::nullopt;
}

} // namespace

HardwareInfo detect(const QString& sortTempPath)
{
    HardwareInfo info;
    info.pCores = std::max(1, QThread::idealThreadCount());
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.readAll();
        info.physicalRAMBytes = meminfoBytes(text, "MemTotal").value_or(0);
        info.availableRAMBytes = meminfoBytes(text, "MemAvailable").value_or(0);
    }
    const bool lowMemory = info.availableRAMBytes < lowMemoryBytes;
    info.bwaThreads = lowMemory ? std::min(info.pCores, 4) : info.pCores;
    info.fixmateThreads = std::min(info.bwaThreads, 4);
    // Half the available memory shared by the sort threads, within 256 MB to 2 GB each.
    const std::uint64_t perThread =
        info.availableRAMBytes / 2 / static_cast<std::uint64_t>(info.bwaThreads) / (1 << 20);
    info.sortMemMB = static_cast<int>(std::clamp<std::uint64_t>(perThread, 256, 2048));
    info.sortUnbuffered = isInternalDrive(sortTempPath);
    return info;
}

qint64 freeDiskGB(const QString& path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    const qint64 available = storage.bytesAvailable();
    return available <= 0 ? 0 : available / 1'000'000'000;
}

bool isInternalDrive(const QString& path)
{
    const QStorageInfo storage(path);
    if (storage.isValid())
        if (const std::optional<bool> removable = removableFlag(storage.device()))
            return !*removable;
    for (const char* prefix : {"/var/tmp", "/tmp", "/var"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace veltor::HardwareDetector
