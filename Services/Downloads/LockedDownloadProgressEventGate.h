#pragma once

#include "Services/Downloads/DownloadProgressEventGate.h"

#include <mutex>

namespace veltor {

// One progress gate (0.2 s, 1 %) shared by the callbacks of one transfer, which
// may arrive on several threads. The lock is held only for the decision; no
// callback runs under it.
class LockedDownloadProgressEventGate {
public:
    static constexpr double defaultMinInterval = 0.2;
    static constexpr double defaultMinDelta = 0.01;

    bool shouldEmit(double progress, double now);
    // A fresh gate: the next value is reported at once (start of a download).
    void reset();
    // A copy of the gate's state, for inspection.
    DownloadProgressEventGate snapshot() const;

private:
    mutable std::mutex m_lock;
    DownloadProgressEventGate m_gate{defaultMinInterval, defaultMinDelta};
};

} // namespace veltor
