#pragma once

#include "Services/Core/CancellationToken.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// One input or output file of a run as its manifest records it. The workflow
// engine names a run's inputs "bam", "fastqR1" and "fastqR2".
struct ManifestArtifact {
    QString id{};
    QString kind{};
    QString path{}; // absolute; stored as a file URL under "url"
    std::optional<QString> sha256{};
    std::optional<QString> freshness{};
    std::optional<quint64> byteSize{};

    bool operator==(const ManifestArtifact&) const = default;

    // "url" is written as a file URL; reading accepts a file URL or a plain
    // absolute path. Throws JsonDecodeError.
    QJsonObject toJson() const;
    static ManifestArtifact fromJson(const QJsonObject& object);

    // The lower-case hexadecimal SHA-256 of the file's content (links
    // followed), through FileDigest and its cache; none when it is missing,
    // no regular file or cannot be read. Throws only CancellationError.
    static std::optional<QString> sha256IfFileExists(const QString& path,
                                                     const CancellationToken& token = CancellationToken::none());
    // The file's size in bytes (links followed); none when its attributes
    // cannot be read.
    static std::optional<quint64> fileSizeIfFileExists(const QString& path);
    // From the artifact's provenance sidecar, against the recorded source as
    // it is now: "foreign" when the source is gone, "stale" when its size
    // differs or its modification time differs by more than one second, else
    // "current"; none without a readable sidecar.
    static std::optional<QString> freshnessFromSidecar(const QString& path);
};

} // namespace veltor
