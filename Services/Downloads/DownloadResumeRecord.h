#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltor {

// What is known about a staging file between runs, kept beside it under the
// destination's name + ".resumedata": the address it came from, how many bytes
// it held, the server file's validator (sent as If-Range) and the size the
// server announced. The transport uses it only when it still describes the
// staging file exactly; anything else is ignored and the range request relies
// on the bytes alone.
struct DownloadResumeRecord {
    QUrl sourceURL;
    qint64 bytesHeld = 0;
    std::optional<QString> validator;
    std::optional<qint64> expectedTotal;

    bool operator==(const DownloadResumeRecord&) const = default;

    QByteArray encode() const;
    // None for anything that is not a well-formed record (wrong types, negative
    // sizes, bytes beyond the total, a non-http(s) address, an oversized validator).
    static std::optional<DownloadResumeRecord> decode(const QByteArray& bytes);
    // Reads `path` (a regular file, no link followed, small); none when absent or unusable.
    static std::optional<DownloadResumeRecord> load(const QString& path);
    // Writes atomically. Throws PosixError.
    void save(const QString& path) const;

    // Whether the record describes a staging file of `stagingBytes` bytes of `url`.
    bool describes(const QUrl& url, qint64 stagingBytes) const;
};

} // namespace veltor
