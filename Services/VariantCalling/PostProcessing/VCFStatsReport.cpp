#include "Services/VariantCalling/PostProcessing/VCFStatsReport.h"

#include "Services/Core/ByteLines.h"

#include <array>
#include <utility>

namespace veltor::VCFStatsReport {

namespace {

QByteArrayView trimmedBlanksAndTabs(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}

QString shown(QByteArrayView field)
{
    return QString::fromUtf8(field.first(std::min(field.size(), maxFieldBytes)));
}

} // namespace

QString label(const QString& key)
{
    static const std::array<std::pair<const char*, const char*>, 10> table{{
        {"number of samples:", "Samples:          "},
        {"number of records:", "Records (gesamt): "},
        {"number of no-ALTs:", "No-ALT:           "},
        {"number of SNPs:", "SNPs:             "},
        {"number of MNPs:", "MNPs:             "},
        {"number of indels:", "Indels:           "},
        {"number of others:", "Andere:           "},
        {"number of multiallelic sites:", "Multiallel.:      "},
        {"number of multiallelic SNP sites:", "Multiallel. SNPs: "},
        {"ts/tv:", "Ts/Tv-Ratio:      "},
    }};
    for (const auto& [reportKey, shownLabel] : table)
        if (key == QLatin1String(reportKey))
            return QString::fromUtf8(shownLabel);
    return key;
}

QList<SummaryRow> summaryRows(QByteArrayView report)
{
    QList<SummaryRow> rows;
    qsizetype lineStart = 0;
    while (lineStart < report.size() && rows.size() < maxRows) {
        qsizetype lineEnd = report.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = report.size();
        const QByteArrayView line = report.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.startsWith("SN\t"))
            continue;
        // Fields 3 and 4 (indexes 2 and 3); the rest of the line is ignored.
        std::array<QByteArrayView, 4> fields;
        const qsizetype count = leadingFields(line, '\t', fields);
        if (count < 4)
            continue;
        rows.append({label(shown(trimmedBlanksAndTabs(fields[2]))), shown(trimmedBlanksAndTabs(fields[3]))});
    }
    return rows;
}

QStringList summaryLines(QByteArrayView report)
{
    QStringList lines{QStringLiteral("  ┌── Zusammenfassung ─────────────────────────────")};
    for (const SummaryRow& row : summaryRows(report))
        lines << QStringLiteral("  │  ") + row.label + u' ' + row.value;
    lines << QStringLiteral("  └────────────────────────────────────────────────");
    return lines;
}

} // namespace veltor::VCFStatsReport
