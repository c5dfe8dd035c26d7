#pragma once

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

    // The lower-case hexadecimal SHA-256 of a file's content, read in 4 MiB
    // pieces; none when it is missing or cannot be read. Never fails.
    static std::optional<QString> sha256IfFileExists(const QString& path);
    // The file's size; none when its attributes cannot be read. Never fails.
    static std::optional<quint64> fileSizeIfFileExists(const QString& path);
};

} // namespace veltor
