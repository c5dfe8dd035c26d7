#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The summary of one polygenic score result table: the sample, its score and
// the number of alleles the score used.
struct PolygenicScoreSummary {
    QString sampleID;
    // None when the table reports no score.
    std::optional<double> score;
    // None when the table reports no allele count.
    std::optional<qint64> alleleCount;
    // The table's fields as read.
    QMap<QString, QString> rawFields;

    // "<sample> · Score 1.2346 · 842 alleles"; "Score not reported" and
    // "alleles n/a" for missing values. Decimal point in both languages.
    QString analysisSummaryEN() const;
    // "<sample> · Score 1.2346 · 842 Allele"; "Score nicht ausgewiesen" and
    // "Allele n/a" for missing values.
    QString analysisSummaryDE() const;

    bool operator==(const PolygenicScoreSummary&) const = default;
};

} // namespace veltor
