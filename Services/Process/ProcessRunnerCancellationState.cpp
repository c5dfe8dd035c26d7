#include "Services/Process/ProcessRunnerCancellationState.h"

namespace veltor {

bool ProcessRunnerCancellationState::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_flag;
}

bool ProcessRunnerCancellationState::markStarted()
{
    std::lock_guard lock(m_lock);
    m_hasStarted = true;
    return m_flag;
}

bool ProcessRunnerCancellationState::requestCancellation()
{
    std::lock_guard lock(m_lock);
    m_flag = true;
    return m_hasStarted;
}

bool ProcessRunnerCancellationState::hasStarted() const
{
    std::lock_guard lock(m_lock);
    return m_hasStarted;
}

} // namespace veltor
