#pragma once

#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Process/ProcessRunner.h"

#include <QString>
#include <QStringList>

#include <string_view>
#include <variant>

namespace veltor {

// Strict reading of the text files that tools write: the file must be UTF-8 and
// end with a line feed, so a file a tool left half-written is refused instead of
// silently losing its last record. Also refuses a captured standard output that
// was cut at its collector's limit. No state; callable from any thread.
class ToolOutputFile {
public:
    ToolOutputFile() = delete;

    class ReadError final : public Error {
    public:
        // A captured standard output was cut at the collector's limit.
        struct TruncatedStdout {
            static constexpr std::string_view caseName = "truncatedStdout";
            QString tool; // the tool's display name
            bool operator==(const TruncatedStdout&) const = default;
            QJsonObject toJson() const { return {{QStringLiteral("tool"), tool}}; }
            static TruncatedStdout fromJson(const QJsonObject& o) { return {json::string(o, QStringLiteral("tool"))}; }
        };
        // The file does not end with a line feed.
        struct IncompleteLastLine {
            static constexpr std::string_view caseName = "incompleteLastLine";
            QString path; // the file's full path
            bool operator==(const IncompleteLastLine&) const = default;
            QJsonObject toJson() const { return {{QStringLiteral("path"), path}}; }
            static IncompleteLastLine fromJson(const QJsonObject& o)
            {
                return {json::string(o, QStringLiteral("path"))};
            }
        };
        // The file's bytes are not valid UTF-8.
        struct NotUTF8 {
            static constexpr std::string_view caseName = "notUTF8";
            QString path;
            bool operator==(const NotUTF8&) const = default;
            QJsonObject toJson() const { return {{QStringLiteral("path"), path}}; }
            static NotUTF8 fromJson(const QJsonObject& o) { return {json::string(o, QStringLiteral("path"))}; }
        };
        using Value = std::variant<TruncatedStdout, IncompleteLastLine, NotUTF8>;

        template <class Case>
        requires std::is_constructible_v<Value, Case&&> ReadError(Case&& value) : m_value(std::forward<Case>(value)) {}

        const Value& value() const { return m_value; }
        // Names the tool, or the file by its name only (never its folders).
        QString errorDescription() const override;
        bool operator==(const ReadError& other) const { return m_value == other.m_value; }

    private:
        Value m_value;
    };

    // The non-empty lines of a tool's output file, in order. A line ends at a
    // line feed; a carriage return right before it belongs to the line end.
    // Throws VeltorError (file not found / not readable) when the file cannot be
    // read, then ReadError::IncompleteLastLine, then ReadError::NotUTF8.
    static QStringList lines(const QString& path);

    // The number of non-empty lines, counted in 1 MiB chunks so any file size
    // needs constant memory; an unterminated last line counts, and neither the
    // encoding nor the final line feed is checked. Throws VeltorError when the
    // file cannot be opened or read.
    static qint64 lineCount(const QString& path);

    // Throws ReadError::TruncatedStdout naming `tool` when the result's standard
    // output was cut; call it on a successful run before parsing its output.
    static void requireUntruncated(const ProcessRunner::Result& result, const QString& tool);
};

} // namespace veltor
