#include "Services/Alignment/MarkdupReportParser.h"

#include "Services/Core/ByteLines.h"
#include "Services/Core/DecimalText.h"
#include "Services/Core/Utf8Validator.h"

#include "Platform/FileQueries.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace veltor::MarkdupReportParser {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

enum Key : int {
    read,
    examined,
    duplicateTotal,
    duplicatePair,
    duplicateSingle,
    duplicateNonPrimary,
    duplicatePairOptical,
    duplicateSingleOptical,
    duplicateNonPrimaryOptical,
    duplicateOptical,
    estimatedLibrarySize,
    keyCount
};

constexpr std::array<std::string_view, keyCount> keyNames{
    "READ",
    "EXAMINED",
    "DUPLICATE TOTAL",
    "DUPLICATE PAIR",
    "DUPLICATE SINGLE",
    "DUPLICATE NON PRIMARY",
    "DUPLICATE PAIR OPTICAL",
    "DUPLICATE SINGLE OPTICAL",
    "DUPLICATE NON PRIMARY OPTICAL",
    "DUPLICATE OPTICAL",
    "ESTIMATED_LIBRARY_SIZE",
};

std::optional<qint64> checkedSum(std::initializer_list<qint64> terms)
{
    qint64 sum = 0;
    for (const qint64 term : terms)
        if (__builtin_add_overflow(sum, term, &sum))
            return std::nullopt;
    return sum;
}

} // namespace

std::optional<MarkdupReport> parse(QByteArrayView bytes)
{
    if (!Utf8Validator::isValid(bytes))
        return std::nullopt;
    std::array<std::optional<qint64>, keyCount> values{};
    ByteLines lines(bytes);
    while (const std::optional<std::string_view> next = lines.next()) {
        const std::string_view line = *next;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, colon));
        for (int k = 0; k < keyCount; ++k) {
            if (key != keyNames[size_t(k)])
                continue;
            if (const auto value = DecimalText::integer(trimmed(line.substr(colon + 1))))
                values[size_t(k)] = value;
            break;
        }
    }
    if (!values[read] || !values[examined])
        return std::nullopt;
    // samtools counts never go below zero; a negative one means the file is not
    // its report, and its percentages would be nonsense.
    for (const auto& value : values)
        if (value && *value < 0)
            return std::nullopt;
    const auto count = [&](Key key) { return values[size_t(key)].value_or(0); };
    const std::optional<qint64> total = values[duplicateTotal]
        ? values[duplicateTotal]
        : checkedSum({count(duplicatePair), count(duplicateSingle), count(duplicateNonPrimary)});
    const std::optional<qint64> optical = checkedSum({count(duplicatePairOptical), count(duplicateSingleOptical),
                                                      count(duplicateNonPrimaryOptical), count(duplicateOptical)});
    if (!total || !optical)
        return std::nullopt;
    MarkdupReport report;
    report.reads = *values[read];
    report.examined = *values[examined];
    report.totalDuplicates = *total;
    report.opticalDuplicates = *optical;
    report.estimatedLibrarySize = values[estimatedLibrarySize];
    return report;
}

std::optional<MarkdupReport> parseFile(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maxReportBytes);
    if (content.error != 0)
        return std::nullopt;
    return parse(content.bytes);
}

} // namespace veltor::MarkdupReportParser
