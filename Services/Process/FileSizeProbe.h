#pragma once

#include <QString>
#include <QtGlobal>

namespace veltor {

// How large a file, a folder tree or the BAM files of a folder are, for
// progress heartbeats and size warnings. Every failure counts as 0 bytes, so a
// measurement never interrupts the work it watches. Thread-safe.
class FileSizeProbe {
public:
    FileSizeProbe() = delete;

    // The size of the item at `path` (links followed); 0 when it cannot be read.
    static qint64 fileSizeBytes(const QString& path);
    // The total size of the regular files below `directory`, not counting hidden
    // entries (names beginning with '.') or anything inside hidden folders, and
    // following no symbolic links; unreadable parts are skipped, an unreadable
    // folder is 0.
    static qint64 directorySize(const QString& directory);
    // The total size of the regular, visible files directly in `directory` whose
    // extension is "bam" in any letter case; 0 when the folder cannot be listed.
    static qint64 bamFilesSize(const QString& directory);
};

} // namespace veltor
