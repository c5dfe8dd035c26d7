#pragma once

#include <optional>

namespace veltor {

// Decides whether a transfer's progress fraction is worth handing to its
// callers: the first value, completion, a step of at least `minDelta` since the
// last reported value, or `minInterval` seconds since the last report. Progress
// arrives for every received block; this cuts it to a few reports a second
// without allocating. A plain value, not for concurrent use (see
// LockedDownloadProgressEventGate).
struct DownloadProgressEventGate {
    double minInterval = 0; // seconds
    double minDelta = 0;    // of the fraction
    std::optional<double> lastProgress;  // last reported fraction, clamped
    std::optional<double> lastEmitTime;  // seconds, same clock as `now`

    DownloadProgressEventGate(double minInterval, double minDelta)
        : minInterval(minInterval), minDelta(minDelta)
    {
    }

    // `progress` outside 0...1 is clamped; not finite counts as 0. `now` is a
    // wall-clock time in seconds. Records the value when it returns true; a
    // held-back value changes nothing, so small steps add up.
    bool shouldEmit(double progress, double now);
};

} // namespace veltor
