#pragma once

#include "Services/Core/Error.h"

#include <QString>

#include <type_traits>
#include <utility>
#include <variant>

namespace veltor {

// Why the text of a VCF could not be read.
class VCFTextReadError final : public Error {
public:
    struct DecompressionFailed {
        QString path;
        QString message; // what the decompressor reported; may be empty
        bool operator==(const DecompressionFailed&) const = default;
    };
    struct DecodingFailed {
        QString path;
        bool operator==(const DecodingFailed&) const = default;
    };
    using Value = std::variant<DecompressionFailed, DecodingFailed>;

    template <class Case>
        requires std::is_constructible_v<Value, Case&&>
    VCFTextReadError(Case&& value) : m_value(std::forward<Case>(value))
    {
    }

    const Value& value() const { return m_value; }
    // "VCF konnte nicht dekomprimiert werden (<path>): <message>" or
    // "VCF enthält kein gültiges UTF-8 (<path>)".
    QString errorDescription() const override;
    QString description() const { return errorDescription(); }

    bool operator==(const VCFTextReadError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

// The whole text of a plain or gzip-compressed VCF (also BGZF, which is a
// chain of gzip members), decompressed in-process. Blocks the calling thread;
// holds the whole text in memory.
namespace VCFTextReader {

// Throws PosixError when the file cannot be read, VCFTextReadError when it
// cannot be decompressed or is not UTF-8.
QString read(const QString& path);

// A ".gz" name (any case), or a file beginning with the gzip magic bytes. A
// file that cannot be read counts as not compressed.
bool isGzip(const QString& path);

// The decompressed bytes of all gzip members in `compressed`. Throws
// VCFTextReadError::DecompressionFailed naming `path` for a corrupt or
// truncated stream or trailing bytes that are not another member.
QByteArray gunzip(const QByteArray& compressed, const QString& path);

} // namespace VCFTextReader
} // namespace veltor
