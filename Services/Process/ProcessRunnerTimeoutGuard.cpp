#include "Services/Process/ProcessRunnerTimeoutGuard.h"

#include "Services/Process/OwnedProcessGroup.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veltor {
namespace {

std::optional<double> positive(std::optional<double> seconds)
{
    if (!seconds || !(*seconds > 0) || std::isnan(*seconds))
        return std::nullopt;
    return seconds;
}

std::chrono::milliseconds toMilliseconds(double seconds)
{
    // Limits beyond any real run are clamped rather than overflowing.
    constexpr double maximum = double(std::numeric_limits<std::int32_t>::max()) * 1000.0;
    return std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::min(seconds * 1000.0, maximum))));
}

} // namespace

ProcessRunnerTimeoutGuard::ProcessRunnerTimeoutGuard(std::optional<double> seconds) : m_timeout(positive(seconds))
{}

ProcessRunnerTimeoutGuard::~ProcessRunnerTimeoutGuard() = default;

void ProcessRunnerTimeoutGuard::arm(const std::shared_ptr<OwnedProcessGroup>& processGroup)
{
    if (!m_timeout || !processGroup)
        return;
    std::weak_ptr<ProcessRunnerTimeoutGuard> weakGuard = weak_from_this();
    auto timeoutAction = [weakGuard, processGroup] {
        const auto guard = weakGuard.lock();
        if (!guard)
            return;
        {
            std::lock_guard lock(guard->m_lock);
            if (guard->m_finished)
                return;
            guard->m_timedOut = true;
        }
        processGroup->terminate();
    };
    // Does not look at `finished`: only withdrawing it keeps it from running.
    auto forceAction = [processGroup] { processGroup->forceTerminate(); };

    std::lock_guard lock(m_lock);
    if (m_finished)
        return;
    auto& queue = DelayedWorkQueue::shared();
    const auto delay = toMilliseconds(*m_timeout);
    // Scheduled under the lock, so a concurrent cancel() either comes first (and
    // nothing is scheduled) or finds both items to withdraw.
    m_workItems.push_back(queue.schedule(delay, std::move(timeoutAction)));
    m_workItems.push_back(queue.schedule(delay + forceDelay, std::move(forceAction)));
}

void ProcessRunnerTimeoutGuard::cancel()
{
    std::vector<std::shared_ptr<DelayedWorkQueue::Item>> items;
    {
        std::lock_guard lock(m_lock);
        m_finished = true;
        items.swap(m_workItems);
    }
    for (const auto& item : items)
        item->cancel();
}

bool ProcessRunnerTimeoutGuard::didTimeOut() const
{
    std::lock_guard lock(m_lock);
    return m_timedOut;
}

} // namespace veltor
