#pragma once

#include "Models/VeltorBuild.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltor {

// Where the panel files are fetched from. Both hosts are settings; the defaults
// are the public locations.
struct PanelDownloadHosts {
    // Host of the remote reference-library ZIP archive.
    QString archiveHost = QStringLiteral("downloads.veltor.app");
    // Host of the direct per-file locations.
    QString directHost = QStringLiteral("github.com");

    bool operator==(const PanelDownloadHosts&) const = default;
};

// One downloadable microarray panel: a tabix-indexed site table (".tab.gz") and
// its index (".tab.gz.tbi"), with where both can be fetched.
struct PanelDescriptor {
    // Where one file lies inside the remote archive. All zeros: not in the archive.
    struct ZIPEntry {
        qint64 localOffset = 0; // offset of the entry's local file header
        qint64 compSize = 0;    // bytes of stored data
        qint64 uncompSize = 0;  // size after decompression

        bool isAbsent() const { return localOffset == 0 && compSize == 0 && uncompSize == 0; }
        bool operator==(const ZIPEntry&) const = default;
    };

    QString id{};
    QString filename{};
    QString indexFilename{};
    VeltorBuild build = VeltorBuild::hg38;
    int sizeMB = 0;
    // German; shown when no localised text exists for the id.
    QString description{};
    ZIPEntry dataEntry{};
    ZIPEntry indexEntry{};
    std::optional<QUrl> dataDirectURL{};
    std::optional<QUrl> indexDirectURL{};

    bool operator==(const PanelDescriptor&) const = default;

    // The localised text for the catalogue ids, `description` for any other id.
    QString localizedDescription() const;
    // Whether genotyping against this panel needs the identity reference (dbSNP):
    // its data file ends with ".tab.gz" (case-sensitive).
    bool requiresIdentityReference() const;
    // Whether the panel names chromosomes "chr1" rather than "1".
    bool usesChrPrefix() const;
    // Whether the panel is too large for the microarray-style export.
    bool exceedsSNPExportLimit() const;

    // The seven panels the application offers, in catalogue order, with the
    // default hosts. Built once on first use; thread-safe.
    static const QList<PanelDescriptor>& all();
    // The same catalogue with other hosts.
    static QList<PanelDescriptor> catalog(const PanelDownloadHosts& hosts);
    // The catalogue's panel with this identifier (exact match).
    static std::optional<PanelDescriptor> withID(const QString& id);
    // The remote reference-library archive.
    static QUrl zipURL(const PanelDownloadHosts& hosts = {});
    // Data file names of the catalogue panels the export must leave out.
    static const QSet<QString>& snpExportExcludedFilenames();
};

} // namespace veltor
