#include "Services/Alignment/SAMHeaderParser.h"

#include "Services/Core/ByteLines.h"
#include "Services/Core/DecimalText.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace veltor::SAMHeaderParser {

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles)
{
    for (const std::string_view needle : needles)
        if (text.find(needle) != std::string_view::npos)
            return true;
    return false;
}

// A contig name that ends in "_alt": the marker is followed by the end of its
// SN: field (a tab) or of its line (a line feed, or the end of the text, since
// a captured header may have lost its final line feed).
bool hasAlternateLocus(std::string_view text)
{
    constexpr std::string_view marker = "_alt";
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        const size_t after = at + marker.size();
        if (after == text.size() || text[after] == '\t' || text[after] == '\n')
            return true;
    }
    return false;
}

void readContigLine(std::string_view line, SAMHeaderSummary& summary)
{
    std::string_view name;
    bool named = false;
    qint64 length = 0;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('\t', start);
        if (end == std::string_view::npos)
            end = line.size();
        const std::string_view field = line.substr(start, end - start);
        start = end + 1;
        if (field.substr(0, 3) == "SN:") {
            name = field.substr(3);
            named = true;
        } else if (field.substr(0, 3) == "LN:") {
            length = DecimalText::digitsOnly(field.substr(3)).value_or(0);
        }
    }
    if (!named || name.empty())
        return;
    summary.contigLengths.insert(QString::fromUtf8(name.data(), qsizetype(name.size())), length);
    if (name.substr(0, 3) == "chr")
        summary.useChrPrefix = true;
}

} // namespace

QString unknownBuildLabel(const ContigLengths& contigs, bool useChrPrefix)
{
    const qint64 length = contigs.value(useChrPrefix ? QStringLiteral("chr1") : QStringLiteral("1"), 0);
    if (length >= 1)
        return QStringLiteral("Unbekannt (chr1: %1 bp)").arg(length);
    return QStringLiteral("Unbekannt");
}

SAMHeaderSummary parse(QByteArrayView header)
{
    SAMHeaderSummary summary;
    const std::string_view text(header.data(), size_t(header.size()));
    ByteLines lines(text);
    while (const std::optional<std::string_view> line = lines.next()) {
        if (line->substr(0, 3) == "@SQ")
            readContigLine(*line, summary);
    }
    if (summary.contigLengths.isEmpty()) {
        summary.useChrPrefix = false;
        summary.isAligned = false;
        summary.referenceLabel = QStringLiteral("Nicht ausgerichtet");
        return summary;
    }
    summary.isAligned = true;
    for (const char* candidate : {"chrMT", "chrM", "MT", "M"}) {
        const QString name = QString::fromLatin1(candidate);
        if (summary.contigLengths.contains(name)) {
            summary.mtName = name;
            break;
        }
    }

    // Lengths of chromosomes 1, Y and X of each assembly.
    const bool grch38 = containsAny(text, {"LN:248956422", "LN:57227415", "LN:156040895"});
    const bool grch37 = containsAny(text, {"LN:249250621", "LN:59373566", "LN:155270560"});
    const bool ncbi36 = containsAny(text, {"LN:247249719"});
    // The decoy contig of hs37d5 and its Epstein-Barr virus contig.
    const bool hs37d5 = containsAny(text, {"SN:hs37d5", "SN:NC_007605"});
    const bool hs38d1 = containsAny(text, {"SN:hs38d1"});
    const bool alternateLoci = hasAlternateLocus(text);
    // GRCh38 is tested first: a header carrying lengths of both counts as GRCh38.
    if (grch38 && hs38d1) {
        summary.build = VeltorBuild::hg38;
        summary.referenceLabel = QStringLiteral("hs38d1 (GRCh38 + Decoys)");
    } else if (grch38 && alternateLoci) {
        summary.build = VeltorBuild::hg38;
        summary.referenceLabel = QStringLiteral("GRCh38 / hg38");
    } else if (grch38) {
        summary.build = VeltorBuild::hg38;
        summary.referenceLabel = QStringLiteral("hs38 (GRCh38 no-alt)");
    } else if (grch37 && hs37d5) {
        summary.build = VeltorBuild::hs37d5;
        summary.referenceLabel = QStringLiteral("hs37d5");
    } else if (grch37) {
        summary.build = VeltorBuild::hg19;
        summary.referenceLabel = QStringLiteral("GRCh37 / hg19");
    } else if (ncbi36) {
        summary.build = VeltorBuild::unknown;
        summary.referenceLabel = QStringLiteral("hg18 / GRCh36 (veraltet)");
    } else {
        summary.build = VeltorBuild::unknown;
        summary.referenceLabel = unknownBuildLabel(summary.contigLengths, summary.useChrPrefix);
    }
    return summary;
}

SAMHeaderSummary parse(const QString& header)
{
    const QByteArray bytes = header.toUtf8();
    return parse(QByteArrayView(bytes));
}

} // namespace veltor::SAMHeaderParser
