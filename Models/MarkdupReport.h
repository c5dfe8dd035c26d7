#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The counts of the duplicate-marking step's report, as kept with the loaded
// alignment file, and the two texts shown for it. Reading the report is the
// alignment pipeline's job (MarkdupReportParser); this is the record it fills.
struct MarkdupReport {
    qint64 reads = 0;                           // reads read by the step
    qint64 examined = 0;                        // reads examined for duplicates
    qint64 totalDuplicates = 0;                 // duplicates of every kind
    qint64 opticalDuplicates = 0;               // of those, optical duplicates
    std::optional<qint64> estimatedLibrarySize; // only reported for paired data

    bool operator==(const MarkdupReport&) const = default;

    // Duplicates per examined read in percent; 0 when nothing was examined.
    double duplicatePercent() const;
    // Optical duplicates per duplicate in percent; 0 when there are no duplicates.
    double opticalPercent() const;

    // For tables and status lines: "12.3% Duplikate (9.8% davon optisch)".
    QString summaryValue() const;
    // The log line, with the estimated library size when it is at least 1:
    // "📊 Markdup: 12.3% Duplikate (9.8% davon optisch · Library ≈ 1.5 Mio)".
    QString logSummary() const;

    // One decimal, point as decimal mark whatever the user's locale.
    static QString percentText(double percent);
    // " · Library ≈ " and the size (as is below a million, else in "Mio" or
    // "Mrd" with one decimal); empty below 1.
    static QString libraryText(qint64 size);
};

} // namespace veltor
