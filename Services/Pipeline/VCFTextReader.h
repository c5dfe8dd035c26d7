#pragma once

#include "Services/Core/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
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
    struct NotARegularFile {
        QString path;
        bool operator==(const NotARegularFile&) const = default;
    };
    struct LineTooLong {
        QString path;
        qint64 lineNumber = 0; // 1-based
        bool operator==(const LineTooLong&) const = default;
    };
    using Value = std::variant<DecompressionFailed, DecodingFailed, NotARegularFile, LineTooLong>;

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> VCFTextReadError(Case&& value) : m_value(std::forward<Case>(value))
    {}

    const Value& value() const { return m_value; }
    // "VCF konnte nicht dekomprimiert werden (<path>): <message>",
    // "VCF enthält kein gültiges UTF-8 (<path>)", ...
    QString errorDescription() const override;
    QString description() const { return errorDescription(); }

    bool operator==(const VCFTextReadError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

// The lines of a plain or gzip-compressed VCF (also BGZF, which is a chain of
// gzip members), read as a stream: the file is read and inflated in chunks
// into one reused buffer, so memory stays at a few chunks plus the longest
// line whatever the file's size. Blocks the calling thread; one reader per
// thread. A gzip stream may end in zero padding; anything else after the last
// member is an error.
class VCFTextReader {
public:
    static constexpr qsizetype defaultMaximumLineBytes = 64 * 1024 * 1024;

    // Opens the file at once: PosixError when it cannot be opened,
    // VCFTextReadError::NotARegularFile for a folder, FIFO, device or socket
    // (refused before anything is read, so a FIFO never blocks). Compressed
    // when the name ends in ".gz" (any case) or the file begins with the gzip
    // magic bytes.
    explicit VCFTextReader(const QString& path, qsizetype maximumLineBytes = defaultMaximumLineBytes);
    // Reads `bytes` (not copied; must outlive the reader) as the content of a
    // file named `name`, compressed when `compressed`.
    VCFTextReader(QByteArrayView bytes, const QString& name, bool compressed,
                  qsizetype maximumLineBytes = defaultMaximumLineBytes);
    ~VCFTextReader();
    VCFTextReader(const VCFTextReader&) = delete;
    VCFTextReader& operator=(const VCFTextReader&) = delete;

    // The next line without its line end ("\n" or "\r\n"; a leading UTF-8 byte
    // order mark is dropped), valid UTF-8, viewing the reader's buffer until
    // the next call; none after the last line (a last line without a line end
    // counts). Throws VCFTextReadError (DecompressionFailed for a corrupt or
    // truncated stream or trailing bytes that are not another member,
    // DecodingFailed for invalid UTF-8, LineTooLong past the maximum) and
    // PosixError for a read failure. After a throw the reader is spent.
    std::optional<QByteArrayView> nextLine();

    bool isCompressed() const;
    // The number of the line nextLine() returned last (1-based); 0 before.
    qint64 lineNumber() const;

    // A ".gz" name (any case), or a regular file beginning with the gzip magic
    // bytes. A file that cannot be read, or is not a regular file, counts as
    // not compressed.
    static bool isGzip(const QString& path);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace veltor
