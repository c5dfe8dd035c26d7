#include "Services/VariantCalling/EBV/KrakenBrackenResultValidator.h"

#include "Platform/FileQueries.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veltor::KrakenBrackenResultValidator {

namespace {

using Bytes = std::string_view;

Bytes bytesOf(QByteArrayView view)
{
    return Bytes(view.data(), std::size_t(view.size()));
}

// Length in bytes of the line break that starts at `at`, 0 when none does.
std::size_t lineBreakLength(Bytes text, std::size_t at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
        return 1;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85)
        return 2; // U+0085
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const unsigned char last = static_cast<unsigned char>(text[at + 2]);
        if (last == 0xA8 || last == 0xA9)
            return 3; // U+2028, U+2029
    }
    return 0;
}

// The non-empty lines between line breaks.
std::vector<Bytes> nonEmptyLines(Bytes text)
{
    std::vector<Bytes> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, at);
        if (breakLength == 0) {
            ++at;
            continue;
        }
        if (at > start)
            lines.push_back(text.substr(start, at - start));
        at += breakLength;
        start = at;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Every field between tabs, empty ones kept.
std::vector<Bytes> tabFields(Bytes line)
{
    std::vector<Bytes> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == Bytes::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

Bytes trimBlanksAndTabs(Bytes field)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    return field;
}

Bytes trimLineBreaks(Bytes piece)
{
    for (;;) {
        const std::size_t length = piece.empty() ? 0 : lineBreakLength(piece, 0);
        if (length == 0)
            break;
        piece.remove_prefix(length);
    }
    for (;;) {
        std::size_t length = 0;
        for (const std::size_t candidate : {std::size_t(1), std::size_t(2), std::size_t(3)})
            if (piece.size() >= candidate && lineBreakLength(piece, piece.size() - candidate) == candidate) {
                length = candidate;
                break;
            }
        if (length == 0)
            break;
        piece.remove_suffix(length);
    }
    return piece;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Optional sign, at least one digit, nothing else; within the signed 64-bit range.
std::optional<std::int64_t> integerField(Bytes field)
{
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    const std::size_t firstDigit = (!field.empty() && field.front() == '-') ? 1 : 0;
    if (field.size() <= firstDigit || !isDigit(field[firstDigit]))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// A finite decimal or exponent-notation number filling the whole field.
std::optional<double> finiteDecimalField(Bytes field)
{
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && (field.front() == '-' || field.front() == '+'))
            return std::nullopt;
    }
    if (field.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::general);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isAscii(Bytes text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::optional<std::int64_t> classifiedReadCount(QByteArrayView report)
{
    const std::vector<Bytes> lines = nonEmptyLines(bytesOf(report));
    if (lines.empty())
        return std::nullopt;
    std::unordered_set<std::int64_t> taxonomyIds;
    std::int64_t total = 0;
    for (const Bytes line : lines) {
        std::vector<Bytes> fields = tabFields(line);
        if (fields.size() != 6)
            return std::nullopt;
        for (Bytes& field : fields)
            field = trimBlanksAndTabs(field);
        const std::optional<double> percentage = finiteDecimalField(fields[0]);
        if (!percentage || *percentage < 0 || *percentage > 100)
            return std::nullopt;
        const std::optional<std::int64_t> cladeReads = integerField(fields[1]);
        if (!cladeReads || *cladeReads < 0)
            return std::nullopt;
        const std::optional<std::int64_t> directReads = integerField(fields[2]);
        if (!directReads || *directReads < 0 || *directReads > *cladeReads)
            return std::nullopt;
        if (fields[3].empty())
            return std::nullopt;
        const std::optional<std::int64_t> taxonomyId = integerField(fields[4]);
        if (!taxonomyId || *taxonomyId < 0 || !taxonomyIds.insert(*taxonomyId).second)
            return std::nullopt;
        if (fields[5].empty())
            return std::nullopt;
        if (fields[3] != "U" && __builtin_add_overflow(total, *directReads, &total))
            return std::nullopt;
    }
    return total;
}

std::optional<std::int64_t> observedReadLength(QByteArrayView fastqExcerpt)
{
    constexpr std::size_t maxRecords = 1000;
    const Bytes text = bytesOf(fastqExcerpt);
    // Only the first 4 * maxRecords + 1 pieces can matter.
    std::vector<Bytes> pieces;
    std::size_t start = 0;
    while (pieces.size() <= 4 * maxRecords) {
        const std::size_t lineFeed = text.find('\n', start);
        if (lineFeed == Bytes::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, lineFeed - start));
        start = lineFeed + 1;
    }
    std::map<std::int64_t, std::int64_t> lengthCounts;
    for (std::size_t h = 0; h + 3 < pieces.size() && h < 4 * maxRecords; h += 4) {
        if (pieces[h].empty() || pieces[h].front() != '@')
            return std::nullopt;
        if (pieces[h + 2].empty() || pieces[h + 2].front() != '+')
            return std::nullopt;
        const Bytes sequence = trimLineBreaks(pieces[h + 1]);
        if (sequence.empty())
            return std::nullopt;
        const Bytes quality = trimLineBreaks(pieces[h + 3]);
        // Bases and quality letters are ASCII: anything else is no FASTQ, and a
        // byte count is then the character count.
        if (!isAscii(sequence) || !isAscii(quality))
            return std::nullopt;
        const auto length = std::int64_t(sequence.size());
        if (length != std::int64_t(quality.size()))
            break;
        ++lengthCounts[length];
    }
    std::optional<std::int64_t> best;
    std::int64_t bestCount = 0;
    for (const auto& [length, count] : lengthCounts)
        if (count > bestCount) { // ascending lengths: a tie keeps the shorter
            best = length;
            bestCount = count;
        }
    return best;
}

bool isValidBracken(QByteArrayView table)
{
    static constexpr std::array<Bytes, 7> header{
        "name",        "taxonomy_id",   "taxonomy_lvl",        "kraken_assigned_reads",
        "added_reads", "new_est_reads", "fraction_total_reads"};
    const std::vector<Bytes> lines = nonEmptyLines(bytesOf(table));
    if (lines.size() < 2)
        return false;
    const std::vector<Bytes> headerFields = tabFields(lines.front());
    if (headerFields.size() != header.size() || !std::equal(header.begin(), header.end(), headerFields.begin()))
        return false;
    std::unordered_set<std::int64_t> taxonomyIds;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::vector<Bytes> fields = tabFields(lines[index]);
        if (fields.size() != 7 || fields[0].empty() || fields[2].empty())
            return false;
        const std::optional<std::int64_t> taxonomyId = integerField(fields[1]);
        if (!taxonomyId || *taxonomyId <= 0 || !taxonomyIds.insert(*taxonomyId).second)
            return false;
        const std::optional<std::int64_t> assigned = integerField(fields[3]);
        if (!assigned || *assigned < 0)
            return false;
        if (!integerField(fields[4]))
            return false;
        const std::optional<std::int64_t> estimated = integerField(fields[5]);
        if (!estimated || *estimated < 0)
            return false;
        const std::optional<double> fraction = finiteDecimalField(fields[6]);
        if (!fraction || *fraction < 0 || *fraction > 1) // -0.0 compares equal to 0
            return false;
    }
    return true;
}

std::optional<std::int64_t> classifiedReadCountOfFile(const QString& reportPath)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(reportPath, maxTableFileBytes);
    if (content.error != 0)
        return std::nullopt;
    return classifiedReadCount(content.bytes);
}

std::optional<std::int64_t> observedReadLengthOfFile(const QString& fastqPath)
{
    const std::optional<QByteArray> excerpt = FileQueries::readFile(fastqPath, fastqExcerptBytes);
    if (!excerpt)
        return std::nullopt;
    return observedReadLength(*excerpt);
}

bool isValidBrackenFile(const QString& tablePath)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(tablePath, maxTableFileBytes);
    return content.error == 0 && isValidBracken(content.bytes);
}

} // namespace veltor::KrakenBrackenResultValidator
