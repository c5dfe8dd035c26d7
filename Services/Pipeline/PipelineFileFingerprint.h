#pragma once

#include "Services/Core/CancellationToken.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// The identity of one file at one moment. Two fingerprints name the same file
// content only when all four fields are equal: no size or time tolerance.
// Modification times are kept to the millisecond (the precision the checkpoint
// file stores).
struct PipelineFileFingerprint {
    QString path{};
    quint64 size = 0;
    std::optional<QDateTime> modificationTime{};
    std::optional<QString> sha256{}; // 64 lower-case hexadecimal digits

    bool operator==(const PipelineFileFingerprint& other) const;

    // Keys "path", "size", "modificationTime" (seconds since 2001-01-01 UTC)
    // and "sha256"; the two optional keys are left out when absent.
    QJsonObject toJson() const;
    // "path" and "size" are required. Throws JsonDecodeError.
    static PipelineFileFingerprint fromJson(const QJsonObject& object);

    // Full fingerprint with the content's SHA-256 (FileDigest: streamed, and
    // read at most once per file identity in the process). The path recorded
    // is the standardised path ("." and ".." removed, links kept); content,
    // size and time are those of the link's target. None when the item is not
    // a readable regular file, or when it changed while it was read. Throws
    // CancellationError when `token` is cancelled. Blocking: call it off the
    // GUI thread.
    static std::optional<PipelineFileFingerprint> capture(const QString& path,
                                                          const CancellationToken& token = CancellationToken::none());

    // Size and modification time of a regular file (through links), under the
    // standardised path; no digest. None when the item cannot be examined or is
    // not a regular file.
    static std::optional<PipelineFileFingerprint> captureMetadata(const QString& path);

    // A plain status read of `path` exactly as given (a link reports itself).
    // Never fails: an unreadable path gives size 0 and no modification time.
    static PipelineFileFingerprint current(const QString& path);

    // "." and ".." removed, made absolute against the working folder; symbolic
    // links are not resolved. The path form every resume record compares.
    static QString standardizedPath(const QString& path);
};

size_t qHash(const PipelineFileFingerprint& fingerprint, size_t seed = 0) noexcept;

} // namespace veltor
