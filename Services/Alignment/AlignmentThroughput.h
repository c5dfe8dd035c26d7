#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace veltor {

// The arithmetic of the aligner's batch monitoring, free of models: batch read
// medians, minimap2's batch lines, the slowdown level, the progress share of the
// alignment stretch and the time-estimate texts. No state; any thread.
namespace AlignmentThroughput {

// Reads per batch until the first batch reports its count (2^19).
inline constexpr qint64 defaultReadsPerBatch = 524288;
// Batch times kept for the moving mean, and the batches that form the baseline.
inline constexpr int batchWindow = 10;
inline constexpr int baselineBatches = 5;

// One "[M::worker_pipeline::<real>*<cpu ratio>] mapped <n> sequences" line:
// the real seconds since minimap2 started, the CPU/real ratio and the reads.
struct Minimap2Batch {
    double cumulativeRealSec = 0;
    double cpuRatio = 0;
    qint64 reads = 0;
    bool operator==(const Minimap2Batch&) const = default;
};
// None for any other line, a batch of fewer than one read, or numbers that do
// not read (finite, in range).
std::optional<Minimap2Batch> minimap2MappedBatch(const QString& line);

// The median of `reads` (even count: the mean of the middle two, rounded
// down); `fallback` when the list is empty.
qint64 medianReads(const QList<qint64>& reads, qint64 fallback);

// Arithmetic mean; 0 for an empty list.
double mean(const QList<double>& values);

// The slowdown level of the moving mean against the baseline mean: 0 below a
// factor of 1.3, 1 below 1.6, else 2. A baseline of 0.1 s or less counts as 0.1 s.
int speedLevel(double averageBatchSec, double baselineMeanSec);

// The progress bar value of the alignment stretch for a fraction t of it:
// 0.1 to at most 0.7864 (t capped at 0.88, scaled by 0.78).
double stretchProgress(double t);

// "~45m", "~1h 1m", "~0m" for whole seconds (negative counts as 0).
QString durationText(qint64 seconds);

// The clock text of an estimate: weekday, day, month, hours and minutes,
// followed by "Uhr" ("Freitag 18.12. 14:05 Uhr" in German).
QString clockText(const QDateTime& time, const QLocale& locale = QLocale());

} // namespace AlignmentThroughput

} // namespace veltor
