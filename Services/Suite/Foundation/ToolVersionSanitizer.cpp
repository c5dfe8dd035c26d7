#include "Services/Suite/Foundation/ToolVersionSanitizer.h"

#include <QRegularExpression>
#include <QStringList>

namespace veltor::ToolVersionSanitizer {
namespace {

constexpr qsizetype maximumTextLength = 512;
constexpr qsizetype maximumCandidateLineLength = 96;
constexpr qsizetype maximumVersionLength = 32;

// Output that says something went wrong is never a version, whatever numbers it holds.
const char* const refusalMarkers[] = {
    "usage:",    "traceback",    "exception",           "error:",
    "not found", "no such file", "modulenotfounderror", "command not found",
    "missing",   "failed",       "nextflow [options]",
};

const QRegularExpression& gitLine()
{
    static const QRegularExpression pattern(QStringLiteral("(?i)^git\\s+[0-9a-f]{6,12}$"));
    return pattern;
}

const QRegularExpression& versionPhrase()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?i)\\bversion[:\\s]*v?([0-9]+(?:\\.[0-9]+){1,4}(?:[-+][A-Za-z0-9._+-]+)?)\\b"));
    return pattern;
}

const QRegularExpression& bareVersion()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?i)\\bv?([0-9]+(?:\\.[0-9]+){1,4}(?:[-+][A-Za-z0-9._+-]+)?)\\b"));
    return pattern;
}

const QRegularExpression& versionCore()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]+(?:\\.[0-9]+){1,4}(?:[-+][A-Za-z0-9._+-]+)?"));
    return pattern;
}

// The version core inside the first match of `pattern` on `line`.
std::optional<QString> candidate(const QString& line, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QRegularExpressionMatch core = versionCore().match(match.captured(0));
    if (!core.hasMatch())
        return std::nullopt;
    return core.captured(0);
}

} // namespace

std::optional<QString> sanitizedVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > maximumTextLength)
        return std::nullopt;
    const QString lower = trimmed.toLower();
    for (const char* marker : refusalMarkers)
        if (lower.contains(QLatin1StringView(marker)))
            return std::nullopt;

    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (const QString& piece : trimmed.split(lineBreaks)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty() && line.size() <= maximumCandidateLineLength)
            lines.append(line);
    }
    if (lines.isEmpty())
        return std::nullopt;

    for (const QString& line : lines)
        if (gitLine().match(line).hasMatch())
            return line;

    for (const QString& line : lines) {
        std::optional<QString> found = candidate(line, versionPhrase());
        if (!found)
            found = candidate(line, bareVersion());
        if (!found)
            continue;
        // The first candidate decides: a long one means the line is prose, not a version.
        if (found->size() <= maximumVersionLength && line.size() <= maximumVersionLength)
            return found;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace veltor::ToolVersionSanitizer
