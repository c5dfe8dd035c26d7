#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// One entry of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    QString mountPoint;    // with the kernel's octal escapes (\040 ...) decoded
    QString fileSystem;    // "ext4", "nfs4", "fuse.sshfs", ...
    QString source;        // "/dev/nvme0n1p2", "server:/export", ...
    bool readOnly = false; // the per-mount "ro" option
    bool operator==(const MountEntry&) const = default;

    // Kernel-internal file systems that hold no user data (proc, tmpfs,
    // overlay, squashfs, cgroup ...): never offered as storage.
    bool isPseudoFileSystem() const;
    // Network file systems (nfs, cifs, sshfs ...): not local to this computer.
    bool isNetworkFileSystem() const;
    // System places a user never picks as storage (/proc, /sys, /dev, /run
    // except removable-media mounts below /run/media, /boot, /snap ...).
    bool isHidden() const;
};

namespace MountTable {

// Parses mountinfo text; malformed lines are skipped.
QList<MountEntry> parse(const QByteArray& mountinfo);
// The mount table of this process; empty when it cannot be read.
QList<MountEntry> current();

struct Capacity {
    qint64 totalBytes = 0;
    qint64 availableBytes = 0; // usable by an unprivileged user (f_bavail)
};
// Size and free space of the file system at `path` (statvfs); none on failure.
std::optional<Capacity> capacity(const QString& path);

} // namespace MountTable
} // namespace veltor
