#include "Services/Process/ProgressHeartbeatHandle.h"

namespace veltor {

ProgressHeartbeatHandle::ProgressHeartbeatHandle(CancellationToken token, QFuture<void> task,
                                                 std::function<void()> cleanup)
    : m_token(std::move(token)), m_task(std::move(task)), m_cleanup(std::move(cleanup))
{}

ProgressHeartbeatHandle::~ProgressHeartbeatHandle()
{
    stopTask();
}

void ProgressHeartbeatHandle::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    stopTask();
    if (m_cleanup)
        m_cleanup();
}

void ProgressHeartbeatHandle::stopTask()
{
    m_token.cancel();
    m_task.waitForFinished();
}

} // namespace veltor
