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

    // The entry of the file at `path` as it is now: digest, freshness and size,
    // each absent when it cannot be determined; `path` kept as given. Blocks
    // for the whole file; `token` is polled between reads and is the only
    // thing that throws (CancellationError).
    static ManifestArtifact file(const QString& id, const QString& kind, const QString& path,
                                 const CancellationToken& token = CancellationToken::none());

    // The entry of one regular file measured as a whole, or none. The entry
    // carries `path` standardised ("." and ".." and doubled slashes removed,
    // links kept); the file measured and hashed is the link-resolved one. None
    // for a missing file, a folder, FIFO or device (refused before any read,
    // so never a hang) and for a file that changed while it was hashed
    // (replaced, grown, rewritten). Throws only CancellationError: `token` is
    // polled before the first read, between 4 MiB reads and after the last.
    // Blocking: run it off the interface thread.
    static std::optional<ManifestArtifact> captureFile(const QString& id, const QString& kind, const QString& path,
                                                       const CancellationToken& token);

    // The lower-case hexadecimal SHA-256 of the file's content (links
    // followed), through FileDigest and its cache; none when it is missing,
    // no regular file or cannot be read. Throws only CancellationError.
    static std::optional<QString> sha256IfFileExists(const QString& path,
                                                     const CancellationToken& token = CancellationToken::none());
    // The file's size in bytes (links followed, so it describes the same
    // content as the digest); none when its attributes cannot be read.
    static std::optional<quint64> fileSizeIfFileExists(const QString& path);
    // From the artifact's provenance sidecar (the artifact's name +
    // ".veltor-artifact.json" beside it), against the recorded source as it
    // is now: "foreign" when no file is at the source path any more, "stale"
    // when its size differs or its modification time differs by more than one
    // second, else "current" (also when the source's attributes cannot be
    // read); none without a sidecar that reads and decodes as a whole.
    static std::optional<QString> freshnessFromSidecar(const QString& path);
};

} // namespace veltor
