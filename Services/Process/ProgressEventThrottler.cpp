#include "Services/Process/ProgressEventThrottler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace veltor {

std::optional<double> ProgressEventThrottler::admit(double fraction, double now)
{
    const double clamped = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    const bool passes = !lastProgress || clamped >= 1.0 || std::abs(clamped - *lastProgress) >= minDelta
        || !lastEmitTime || now - *lastEmitTime >= minInterval;
    if (!passes)
        return std::nullopt;
    lastProgress = clamped;
    lastEmitTime = now;
    return clamped;
}

std::optional<double> LockedProgressEventThrottler::admit(double fraction)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return admit(fraction, std::chrono::duration<double>(now).count());
}

std::optional<double> LockedProgressEventThrottler::admit(double fraction, double now)
{
    std::lock_guard lock(m_lock);
    return m_throttler.admit(fraction, now);
}

} // namespace veltor
