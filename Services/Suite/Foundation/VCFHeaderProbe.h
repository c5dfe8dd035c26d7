#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// Source, version and release date of a variant database VCF, kept in a small
// JSON sidecar beside it ("<vcf>.dbmeta.json") bound to the VCF's identity, so
// that the header is read once per version of the file. So far the reading
// side: nothing here runs a tool or writes a file. Every function may be called
// from any thread, never throws and writes no log line.
//
// Sidecar: {"schemaVersion": 1,
//           "sourceIdentity": {"size", "modificationTimeBits", "volume", "file"},
//           "metadata": {"source", "version", "releaseDate"}}
// The identity's numbers are unsigned integers: the size, the 64 bits of the
// modification time (seconds since 2001-01-01 UTC as a double), the device
// number (never a UUID) and the file number.
namespace VCFHeaderProbe {

struct HeaderMetadata {
    std::optional<QString> source;
    std::optional<QString> version;
    std::optional<QString> releaseDate;

    bool operator==(const HeaderMetadata&) const = default;

    // Absent fields are left out. fromJson throws JsonDecodeError for a
    // present field that is not text.
    QJsonObject toJson() const;
    static HeaderMetadata fromJson(const QJsonObject& object);
};

// `vcf` + ".dbmeta.json".
QString sidecarURL(const QString& vcf);

// The metadata of a sidecar that still fits `vcf` (schema 1, the same four
// identity values) and holds at least one non-blank field, as stored; none
// otherwise. An outdated sidecar is left where it is.
std::optional<HeaderMetadata> cachedMetadata(const QString& vcf);

} // namespace VCFHeaderProbe

} // namespace veltor
