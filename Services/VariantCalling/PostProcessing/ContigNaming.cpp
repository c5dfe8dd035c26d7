#include "Services/VariantCalling/PostProcessing/ContigNaming.h"

#include "Services/Core/ByteLines.h"

namespace veltor::ContigNaming {

namespace {

constexpr int mitochondrionIndex = 24;

// RefSeq versions of NC_000001 .. NC_000024 (autosomes 1..22, X, Y).
constexpr int grch37Versions[24] = {10, 11, 11, 11, 9,  11, 13, 10, 11, 10, 9,  11,
                                    10, 8,  9,  9,  10, 9,  9,  10, 8,  10, 10, 9};
constexpr int grch38Versions[24] = {11, 12, 12, 12, 10, 12, 14, 11, 12, 11, 10, 12,
                                    11, 9,  10, 10, 11, 10, 10, 11, 9,  11, 11, 10};
constexpr const char* mitochondrionAccession = "NC_012920.1";

QString numberedName(int index)
{
    if (index < 22)
        return QString::number(index + 1);
    if (index == 22)
        return QStringLiteral("X");
    return QStringLiteral("Y");
}

// A run of ASCII digits without a leading zero (and not empty), as an int.
std::optional<int> plainNumber(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 6 || (digits.size() > 1 && digits.front() == u'0'))
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

bool usesChrPrefix(QStringView contigName)
{
    return contigName.startsWith(u"chr", Qt::CaseSensitive);
}

QStringList contigNamesFromIndexStats(QByteArrayView output)
{
    QStringList names;
    ByteLines lines(output);
    while (const std::optional<std::string_view> next = lines.next()) {
        const QByteArrayView line(next->data(), qsizetype(next->size()));
        qsizetype fieldStart = 0;
        while (fieldStart < line.size()) {
            qsizetype fieldEnd = line.indexOf('\t', fieldStart);
            if (fieldEnd < 0)
                fieldEnd = line.size();
            if (fieldEnd > fieldStart) {
                names.append(QString::fromUtf8(line.sliced(fieldStart, fieldEnd - fieldStart)));
                break;
            }
            fieldStart = fieldEnd + 1;
        }
    }
    return names;
}

QStringList contigNamesFromVCFHeader(QByteArrayView header)
{
    QStringList names;
    ByteLines lines(header);
    while (const std::optional<std::string_view> next = lines.next()) {
        const QByteArrayView line(next->data(), qsizetype(next->size()));
        if (!line.startsWith("##"))
            break;
        if (const std::optional<QString> id = contigHeaderID(line))
            names.append(*id);
    }
    return names;
}

std::optional<bool> styleFromIndexStats(QByteArrayView output)
{
    ByteLines lines(output);
    while (const std::optional<std::string_view> next = lines.next()) {
        const QByteArrayView line(next->data(), qsizetype(next->size()));
        if (line.isEmpty())
            continue;
        // The first non-empty line is the first contig's; its first non-empty
        // tab-separated field is the name.
        qsizetype fieldStart = 0;
        while (fieldStart < line.size()) {
            qsizetype fieldEnd = line.indexOf('\t', fieldStart);
            if (fieldEnd < 0)
                fieldEnd = line.size();
            if (fieldEnd > fieldStart)
                return line.sliced(fieldStart).startsWith("chr");
            fieldStart = fieldEnd + 1;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> contigHeaderID(QByteArrayView line)
{
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    static constexpr QByteArrayView prefix("##contig=<");
    if (!line.startsWith(prefix) || !line.endsWith('>'))
        return std::nullopt;
    const QByteArrayView body = line.sliced(prefix.size(), line.size() - prefix.size() - 1);
    qsizetype position = 0;
    while (position < body.size()) {
        qsizetype end = body.indexOf(',', position);
        if (end < 0)
            end = body.size();
        const QByteArrayView field = body.sliced(position, end - position);
        if (field.startsWith("ID=")) {
            const QByteArrayView id = field.sliced(3);
            if (id.isEmpty())
                return std::nullopt;
            return QString::fromUtf8(id);
        }
        position = end + 1;
    }
    return std::nullopt;
}

std::optional<bool> styleFromVCFHeader(QByteArrayView header)
{
    ByteLines lines(header);
    while (const std::optional<std::string_view> next = lines.next()) {
        const QByteArrayView line(next->data(), qsizetype(next->size()));
        if (line.startsWith("#CHROM") || !line.startsWith("##"))
            return std::nullopt;
        if (const std::optional<QString> id = contigHeaderID(line))
            return usesChrPrefix(*id);
    }
    return std::nullopt;
}

QString primaryContigName(int index, bool chrStyle)
{
    if (index == mitochondrionIndex)
        return chrStyle ? QStringLiteral("chrM") : QStringLiteral("MT");
    return chrStyle ? QStringLiteral("chr") + numberedName(index) : numberedName(index);
}

QList<RenameLine> chr2numLines()
{
    QList<RenameLine> lines;
    lines.reserve(primaryContigCount);
    for (int index = 0; index < primaryContigCount; ++index)
        lines.append({primaryContigName(index, true), primaryContigName(index, false)});
    return lines;
}

QList<RenameLine> num2chrLines()
{
    QList<RenameLine> lines;
    lines.reserve(primaryContigCount);
    for (int index = 0; index < primaryContigCount; ++index)
        lines.append({primaryContigName(index, false), primaryContigName(index, true)});
    return lines;
}

QByteArray renderMap(const QList<RenameLine>& lines)
{
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.append('\n');
        text.append(lines[i].from.toUtf8()).append('\t').append(lines[i].to.toUtf8());
    }
    return text;
}

QString assemblyName(Assembly assembly)
{
    return assembly == Assembly::grch37 ? QStringLiteral("GRCh37") : QStringLiteral("GRCh38");
}

QString refSeqAccession(int index, Assembly assembly)
{
    if (index == mitochondrionIndex)
        return QString::fromLatin1(mitochondrionAccession);
    if (index < 0 || index >= 24)
        return {};
    const int version = assembly == Assembly::grch37 ? grch37Versions[index] : grch38Versions[index];
    return QStringLiteral("NC_%1.%2").arg(index + 1, 6, 10, QLatin1Char('0')).arg(version);
}

std::optional<RefSeqContig> parseRefSeqAccession(QStringView name)
{
    if (name == QLatin1String(mitochondrionAccession))
        return RefSeqContig{mitochondrionIndex, std::nullopt};
    // "NC_0000" + two digits 01..24 + "." + version.
    if (name.size() < 11 || !name.startsWith(u"NC_0000") || name.at(9) != u'.')
        return std::nullopt;
    const QStringView number = name.sliced(7, 2);
    if (number.front() < u'0' || number.front() > u'9' || number.back() < u'0' || number.back() > u'9')
        return std::nullopt;
    const int chromosome = (number.front().unicode() - u'0') * 10 + (number.back().unicode() - u'0');
    if (chromosome < 1 || chromosome > 24)
        return std::nullopt;
    const std::optional<int> version = plainNumber(name.sliced(10));
    if (!version)
        return std::nullopt;
    const int index = chromosome - 1;
    if (*version == grch37Versions[index])
        return RefSeqContig{index, Assembly::grch37};
    if (*version == grch38Versions[index])
        return RefSeqContig{index, Assembly::grch38};
    return std::nullopt;
}

QList<RenameLine> refSeqToStyleLines(Assembly assembly, bool chrStyle)
{
    QList<RenameLine> lines;
    lines.reserve(primaryContigCount);
    for (int index = 0; index < primaryContigCount; ++index)
        lines.append({refSeqAccession(index, assembly), primaryContigName(index, chrStyle)});
    return lines;
}

QList<RenameLine> styleToRefSeqLines(Assembly assembly, bool chrStyle)
{
    QList<RenameLine> lines;
    lines.reserve(primaryContigCount);
    for (int index = 0; index < primaryContigCount; ++index)
        lines.append({primaryContigName(index, chrStyle), refSeqAccession(index, assembly)});
    return lines;
}

std::optional<Assembly> AssemblyEvidence::assembly() const
{
    if (grch37 > 0 && grch38 == 0)
        return Assembly::grch37;
    if (grch38 > 0 && grch37 == 0)
        return Assembly::grch38;
    return std::nullopt;
}

AssemblyEvidence assemblyEvidence(const QStringList& contigNames)
{
    AssemblyEvidence evidence;
    for (const QString& name : contigNames) {
        const std::optional<RefSeqContig> contig = parseRefSeqAccession(name);
        if (!contig)
            ++evidence.other;
        else if (!contig->assembly)
            ++evidence.mitochondrion;
        else if (*contig->assembly == Assembly::grch37)
            ++evidence.grch37;
        else
            ++evidence.grch38;
    }
    return evidence;
}

AssemblyMatch checkAssembly(const AssemblyEvidence& evidence, Assembly expected)
{
    if (evidence.mixed())
        return AssemblyMatch::mixed;
    const std::optional<Assembly> found = evidence.assembly();
    if (!found)
        return AssemblyMatch::undetermined;
    return *found == expected ? AssemblyMatch::match : AssemblyMatch::mismatch;
}

} // namespace veltor::ContigNaming
