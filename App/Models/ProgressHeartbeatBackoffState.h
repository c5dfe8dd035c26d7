#pragma once

#include <QtGlobal>

namespace veltor {

// How a progress heartbeat stretches its sleeps while the watched output does
// not grow, and how many ticks in a row it has seen no change. Applied once
// per tick by the heartbeat; a plain value.
struct ProgressHeartbeatBackoffState {
    // Ticks in a row without growth; every tick counts when nothing is watched.
    int unchangedTicks = 0;
    // The back-off sleep in seconds, 0 while not backing off.
    quint64 adaptiveInterval = 0;
    // The sleeps follow adaptiveInterval instead of the schedule.
    bool backoffActive = false;

    bool operator==(const ProgressHeartbeatBackoffState&) const = default;

    // One tick: growth resets everything; more than two unchanged ticks of a
    // watched output double the sleep (starting from the interval that just
    // ended) up to `maximumInterval`. Without a watch only the count moves.
    void observe(bool hasWatch, bool bytesChanged, quint64 scheduledInterval, quint64 maximumInterval);
    // After a stall warning: the next one needs five more unchanged ticks.
    void rearmStallWarning() { unchangedTicks = 0; }
};

} // namespace veltor
