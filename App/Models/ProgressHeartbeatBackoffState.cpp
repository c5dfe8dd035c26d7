#include "App/Models/ProgressHeartbeatBackoffState.h"

#include <algorithm>
#include <limits>

namespace veltor {

void ProgressHeartbeatBackoffState::observe(bool hasWatch, bool bytesChanged, quint64 scheduledInterval,
                                            quint64 maximumInterval)
{
    if (!hasWatch) {
        ++unchangedTicks;
        return;
    }
    if (bytesChanged) {
        unchangedTicks = 0;
        backoffActive = false;
        adaptiveInterval = 0;
        return;
    }
    ++unchangedTicks;
    if (unchangedTicks <= 2)
        return;
    const quint64 base = backoffActive ? adaptiveInterval : scheduledInterval;
    // Saturates instead of wrapping for absurdly long intervals.
    const quint64 doubled =
        base > std::numeric_limits<quint64>::max() / 2 ? std::numeric_limits<quint64>::max() : base * 2;
    adaptiveInterval = std::min(doubled, maximumInterval);
    backoffActive = true;
}

} // namespace veltor
