#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltor {

// The log digest of a bcftools stats report: the "SN" counts framed as a
// German summary box. Byte-level and bounded: the report is read in place,
// at most `maxRows` rows are taken and each shown field is cut at
// `maxFieldBytes` (bcftools writes a dozen short rows; the bounds only keep a
// corrupt report from flooding the log).
namespace VCFStatsReport {

inline constexpr qsizetype maxRows = 1000;
inline constexpr qsizetype maxFieldBytes = 200;

struct SummaryRow {
    QString label;
    QString value;
    bool operator==(const SummaryRow&) const = default;
};

// The label of a "SN" key (exact, colon included), padded to 18 characters;
// a key the table lacks is returned unchanged.
QString label(const QString& key);
// The rows of the lines that begin with "SN" and a tab and have at least four
// tab-separated fields: the third field (blanks and tabs trimmed) labelled,
// the fourth (trimmed) as bcftools wrote it.
QList<SummaryRow> summaryRows(QByteArrayView report);
// The box: its top line, one "  │  <label> <value>" line per row, its bottom line.
QStringList summaryLines(QByteArrayView report);

} // namespace VCFStatsReport
} // namespace veltor
