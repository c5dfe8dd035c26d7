#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The progress of one transfer, or of one growing output file, at a moment:
// bytes so far, the expected total, the rate and the elapsed time, with the
// derived fraction and the one-line progress text the operation bar and the
// activity log show. A plain value; how the rate is measured and smoothed is
// the producer's business. Everything derived is computed on each read.
struct DownloadStats {
    qint64 bytesWritten = 0;
    // Below 1: no total is known.
    qint64 totalBytes = 0;
    // The total is only an expectation (for example a size the caller guessed),
    // not a length the source confirmed: no fraction is derived from it.
    bool totalBytesIsEstimated = false;
    double speedBytesPerSec = 0;
    double elapsedSeconds = 0;

    bool operator==(const DownloadStats&) const = default;

    // Written / total, below 1.0 until the transfer is complete. None without a
    // confirmed total, or when more (or a negative amount) was written than the
    // total.
    std::optional<double> transferFraction() const;
    // The whole percent, rounded down; 100 only when complete. None as above.
    std::optional<qint64> transferPercent() const;

    // "<speed> • <written> / <total>" (the written amount right-aligned to the
    // width of the total) when a fraction exists, else "<speed> • <written>".
    QString formatted() const;
    QString formattedWithETA() const { return formatted(); }
    QString formattedRemoteOnly() const { return formattedWithETA(); }

private:
    QString speedFormatted() const;
    // `bytes` in decimal units chosen from `totalReference` (or from `bytes`
    // itself when the reference is below 1), so the written amount and the total
    // of one transfer share a unit.
    static QString formatBytesStable(qint64 bytes, qint64 totalReference);
};

} // namespace veltor
