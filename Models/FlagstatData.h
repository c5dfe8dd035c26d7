#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The QC-passed counts that `samtools flagstat` prints (the first number of
// each line), as stored with the loaded alignment file.
struct FlagstatData {
    qint64 total = 0;
    qint64 primary = 0;
    qint64 secondary = 0;
    qint64 supplementary = 0;
    qint64 duplicates = 0;
    qint64 mapped = 0;
    qint64 properlyPaired = 0;

    bool operator==(const FlagstatData&) const = default;

    // Percentages of total; 0 when total is below 1.
    double mappedPercent() const { return percentOfTotal(mapped); }
    double properlyPairedPercent() const { return percentOfTotal(properlyPaired); }
    double duplicatePercent() const { return percentOfTotal(duplicates); }

    // Reads the complete standard output of `samtools flagstat` (current and
    // older layouts). None when the text holds no "in total" line or its count
    // is below 1; counts whose line is missing stay 0. Lines that do not start
    // with a number, or start with a negative one, are skipped.
    static std::optional<FlagstatData> parse(QStringView text);

private:
    double percentOfTotal(qint64 count) const { return total < 1 ? 0.0 : double(count) / double(total) * 100.0; }
};

} // namespace veltor
