#include "Services/Downloads/LockedDownloadProgressEventGate.h"

namespace veltor {

bool LockedDownloadProgressEventGate::shouldEmit(double progress, double now)
{
    std::lock_guard lock(m_lock);
    return m_gate.shouldEmit(progress, now);
}

void LockedDownloadProgressEventGate::reset()
{
    std::lock_guard lock(m_lock);
    m_gate = DownloadProgressEventGate{defaultMinInterval, defaultMinDelta};
}

DownloadProgressEventGate LockedDownloadProgressEventGate::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_gate;
}

} // namespace veltor
