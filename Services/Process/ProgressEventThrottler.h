#pragma once

#include <mutex>
#include <optional>

namespace veltor {

// Merges small progress steps so a tool that prints a percentage many times a
// second does not flood the interface: a fraction passes when it is the first,
// when it is complete (1), when it moved by at least minDelta since the last one
// that passed, or when minInterval has passed since then. A plain value; not
// thread-safe (see LockedProgressEventThrottler).
struct ProgressEventThrottler {
    double minInterval = 0.2; // seconds
    double minDelta = 0.01;
    std::optional<double> lastProgress;
    std::optional<double> lastEmitTime; // seconds on a monotonic clock

    // Whether the fraction (limited to 0...1) passes at `now` (seconds); records
    // it when it does. Returns the fraction to emit.
    std::optional<double> admit(double fraction, double now);
};

// A throttler behind a lock, shared by a run's output handlers.
class LockedProgressEventThrottler {
public:
    explicit LockedProgressEventThrottler(ProgressEventThrottler throttler = {}) : m_throttler(throttler) {}
    // admit() at the current monotonic time.
    std::optional<double> admit(double fraction);
    std::optional<double> admit(double fraction, double now);

private:
    std::mutex m_lock;
    ProgressEventThrottler m_throttler;
};

} // namespace veltor
