#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The identity of one file-system item as the reference companion files record
// it: size, modification time, device and file number, read with stat(2).
// Nothing here throws, writes or logs; every function may be called from any
// thread.
struct FileIdentity {
    qint64 size = 0;
    // Seconds since 2001-01-01 00:00:00 UTC, nanoseconds included.
    double modificationSeconds = 0;
    quint64 device = 0; // st_dev
    quint64 file = 0;   // st_ino
    bool isDirectory = false;
    bool isSymbolicLink = false;

    bool operator==(const FileIdentity&) const = default;

    // The item at `path`; `followLinks` false reads a final symbolic link
    // itself (lstat). None when the item cannot be examined.
    static std::optional<FileIdentity> of(const QString& path, bool followLinks);

    // The 64 bits of `modificationSeconds`, unchanged, as the companion files
    // write them; and back.
    quint64 modificationTimeBits() const;
    static double secondsFromBits(quint64 bits);

    // The UUID of the block device `device`, as named under /dev/disk/by-uuid;
    // none for devices without one (overlay, tmpfs, btrfs subvolumes ...).
    static std::optional<QString> volumeUUID(quint64 device);
};

} // namespace veltor
