#include "Services/Alignment/BAMReferenceAutoSelection.h"

#include "Platform/FileQueries.h"
#include "Services/Core/DecimalText.h"
#include "Services/Core/Utf8Validator.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace veltor::BAMReferenceAutoSelection {

namespace {

struct CandidateRow {
    const char* base;
    bool chr;
};

QList<CandidateRow> rows(VeltorBuild build)
{
    switch (build) {
    case VeltorBuild::hg38: return {{"hg38", true}, {"hs38", true}, {"hs38d1", true}, {"GRCh38", false}};
    case VeltorBuild::hg19: return {{"hg19", true}, {"GRCh37", false}};
    case VeltorBuild::hs37d5: return {{"hs37d5", false}, {"hg19", true}};
    case VeltorBuild::unknown: break;
    }
    return {};
}

// The length of the line break starting at `at`, 0 when none starts there:
// LF, VT, FF, CR (CR LF as one), NEL, LINE and PARAGRAPH SEPARATOR in UTF-8.
size_t lineBreakLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    switch (byte(at)) {
    case '\n':
    case '\v':
    case '\f': return 1;
    case '\r': return byte(at + 1) == '\n' ? 2 : 1;
    case 0xC2: return byte(at + 1) == 0x85 ? 2 : 0;
    case 0xE2: return byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9) ? 3 : 0;
    default: return 0;
    }
}

// The first two non-empty tab-separated pieces of a line.
std::pair<std::string_view, std::string_view> firstTwoPieces(std::string_view line)
{
    std::array<std::string_view, 2> pieces;
    size_t found = 0;
    size_t start = 0;
    while (found < 2 && start < line.size()) {
        size_t end = line.find('\t', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            pieces[found++] = line.substr(start, end - start);
        start = end + 1;
    }
    return {pieces[0], pieces[1]};
}

std::optional<QByteArray> readIndex(const QString& fastaPath)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(fastaPath + QStringLiteral(".fai"), maxIndexBytes);
    if (content.error != 0)
        return std::nullopt;
    return std::move(content.bytes);
}

} // namespace

bool isPrimaryContig(QStringView name)
{
    if (name.startsWith(u"chr"))
        name = name.mid(3);
    if (name == u"X" || name == u"Y")
        return true;
    if (name.isEmpty() || name.size() > 2 || name.front() == u'0')
        return false;
    const std::optional<qint64> value = DecimalText::digitsOnly(name);
    return value && *value >= 1 && *value <= 22;
}

QStringList candidateNames(VeltorBuild build, bool useChrPrefix)
{
    QStringList names;
    for (const CandidateRow& row : rows(build)) {
        if (row.chr != useChrPrefix)
            continue;
        names << QString::fromLatin1(row.base) + QStringLiteral(".fa")
              << QString::fromLatin1(row.base) + QStringLiteral(".fa.gz");
    }
    return names;
}

bool faiMatches(QByteArrayView faiText, const ContigLengths& contigs)
{
    // The primary contigs to confirm, keyed by their UTF-8 name, with the
    // length the index gives them (none until a line names them).
    struct Wanted {
        qint64 length;
        std::optional<qint64> indexed;
    };
    QHash<QByteArray, Wanted> wanted;
    for (auto it = contigs.cbegin(); it != contigs.cend(); ++it)
        if (isPrimaryContig(it.key()))
            wanted.insert(it.key().toUtf8(), Wanted{it.value(), std::nullopt});
    if (wanted.isEmpty())
        return false;
    if (!Utf8Validator::isValid(faiText))
        return false;

    const std::string_view text(faiText.data(), size_t(faiText.size()));
    bool anyEntry = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        size_t breakLength = 0;
        while (end < text.size() && (breakLength = lineBreakLength(text, end)) == 0)
            ++end;
        const std::string_view line = text.substr(start, end - start);
        start = end + (breakLength == 0 ? 1 : breakLength);
        const auto [name, lengthText] = firstTwoPieces(line);
        if (lengthText.empty())
            continue;
        const std::optional<qint64> length = DecimalText::integer(lengthText);
        if (!length)
            continue;
        anyEntry = true;
        const auto it = wanted.find(QByteArray(name.data(), qsizetype(name.size())));
        if (it != wanted.end())
            it->indexed = *length;
    }
    if (!anyEntry)
        return false;
    for (const Wanted& entry : std::as_const(wanted))
        if (entry.indexed != entry.length)
            return false;
    return true;
}

bool isRegularFile(const QString& path)
{
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
    return info && info->regularFile;
}

bool isNonEmptyRegularFile(const QString& path)
{
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
    return info && info->regularFile && info->size > 0;
}

std::optional<QString> select(VeltorBuild build, bool useChrPrefix, const ContigLengths& contigs, const QString& folder)
{
    for (const QString& name : candidateNames(build, useChrPrefix)) {
        const QString path = FileQueries::appending(folder, name);
        if (!isRegularFile(path))
            continue;
        // An index that cannot be read confirms nothing: choosing its FASTA
        // unchecked could decode a CRAM against the wrong sequence.
        const std::optional<QByteArray> index = readIndex(path);
        if (index && faiMatches(*index, contigs))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> select(const BAMFile& file, const QString& folder, const Acceptance& accepts)
{
    ContigLengths contigs;
    bool hasPrimary = false;
    for (const BAMChromosomeStats& stats : file.chromosomeStats) {
        if (stats.length < 1)
            continue;
        contigs.insert(stats.name, stats.length);
        hasPrimary = hasPrimary || isPrimaryContig(stats.name);
    }
    for (const QString& name : candidateNames(file.build, file.useChrPrefix)) {
        const QString path = FileQueries::appending(folder, name);
        // The caller's test narrows, never widens: a folder is no reference.
        if (!isRegularFile(path) || (accepts && !accepts(path)))
            continue;
        if (!hasPrimary)
            return path;
        const std::optional<QByteArray> index = readIndex(path);
        if (index && faiMatches(*index, contigs))
            return path;
    }
    return std::nullopt;
}

} // namespace veltor::BAMReferenceAutoSelection
