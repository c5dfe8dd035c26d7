#pragma once

#include "Services/Core/CancellationToken.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string_view>
#include <variant>

namespace veltor {

// Structural checks of block-compressed (BGZF) files and BAM/BAI pairs before
// an output is counted or a cached BAM or compressed VCF is reused. Everything
// works in process on bytes, holds no shared state and never fails: an
// unreadable or damaged file gives false or none.
namespace BGZFValidator {

// What a prefix of a BAM's decompressed stream says about its header.
struct BAMHeaderComplete {
    static constexpr std::string_view caseName = "complete";
    qint32 referenceCount = 0;
    bool operator==(const BAMHeaderComplete&) const = default;
    QJsonObject toJson() const;
    static BAMHeaderComplete fromJson(const QJsonObject& object);
};
struct BAMHeaderNeedsMoreData {
    static constexpr std::string_view caseName = "needsMoreData";
    bool operator==(const BAMHeaderNeedsMoreData&) const = default;
    QJsonObject toJson() const { return {}; }
    static BAMHeaderNeedsMoreData fromJson(const QJsonObject&) { return {}; }
};
struct BAMHeaderInvalid {
    static constexpr std::string_view caseName = "invalid";
    bool operator==(const BAMHeaderInvalid&) const = default;
    QJsonObject toJson() const { return {}; }
    static BAMHeaderInvalid fromJson(const QJsonObject&) { return {}; }
};
using BAMHeaderParse = std::variant<BAMHeaderComplete, BAMHeaderNeedsMoreData, BAMHeaderInvalid>;

// The largest decompressed header isValidBAMPair reads before giving up.
inline constexpr qint64 bamHeaderReadLimit = 268435456;

// True only when the file is a chain of well-formed BGZF members from offset 0
// exactly to its end (each with exactly one "BC" size subfield), every member
// inflates to its recorded length and CRC-32, and the only 28-byte member is
// the standard end-of-file block, last, after at least one data member. False
// when the file cannot be read or when `token` is cancelled during the walk.
// A file found complete is remembered by its identity (device, inode, size,
// times) for the process's life, so checking it again reads nothing.
bool isComplete(const QString& path, const CancellationToken& token = CancellationToken::none());

// True when the file ends in the standard 28-byte end-of-file block (a cut-off
// write lacks it): reads those 28 bytes at the end, whatever the file's size;
// false for anything unreadable or not a regular file (never waits on a FIFO).
// The cheap first test; isComplete() is the whole one.
bool endsWithEOFBlock(const QString& path);

// Forgets the files found complete, so the next check walks them again
// (benchmarks of the walk itself).
void forgetCompleteFiles();

// True when the BAM header's reference count can be read (within
// bamHeaderReadLimit decompressed bytes) and the index is a structurally
// complete BAI index for the same number of references: every table lies in
// the file, which ends after the last reference or 8 bytes later (the count of
// unplaced reads). A CSI index is not accepted.
bool isValidBAMPair(const QString& bamPath, const QString& indexPath);

// The reference count of a BAM's header, reading at most `limit` decompressed
// bytes; none when the header is damaged, incomplete or longer than the limit.
std::optional<qint32> bamHeaderReferenceCount(const QString& bamPath, qint64 limit);

// Parses the beginning of a BAM's decompressed stream.
BAMHeaderParse parseBAMHeader(QByteArrayView bytes);

// The four bytes at `offset` as a little-endian signed integer; none when the
// offset is negative or fewer than four bytes remain.
std::optional<qint32> littleEndianInt32(QByteArrayView bytes, qint64 offset);
// The same, with negative values also giving none.
std::optional<qint32> nonNegativeInt32(QByteArrayView bytes, qint64 offset);

} // namespace BGZFValidator

} // namespace veltor
