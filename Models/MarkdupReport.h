#pragma once

#include <QtGlobal>

#include <optional>

namespace veltor {

// The counts of the duplicate-marking step's report, as kept with the loaded
// alignment file. Reading the report is the alignment pipeline's job; this is
// the record it fills.
struct MarkdupReport {
    qint64 reads = 0;                           // reads read by the step
    qint64 examined = 0;                        // reads examined for duplicates
    qint64 totalDuplicates = 0;                 // duplicates of every kind
    qint64 opticalDuplicates = 0;               // of those, optical duplicates
    std::optional<qint64> estimatedLibrarySize; // only reported for paired data

    bool operator==(const MarkdupReport&) const = default;
};

} // namespace veltor
