#include "Services/Process/DelayedWorkQueue.h"

#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"

namespace veltor {

VELTOR_LOGGING_CATEGORY(lcDelayedWork, "DelayedWorkQueue")

void DelayedWorkQueue::Item::cancel()
{
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        dropped = std::move(m_work);
    }
    // `dropped` (and whatever it holds, such as a process group) is released
    // here, outside the lock.
}

bool DelayedWorkQueue::Item::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

DelayedWorkQueue::DelayedWorkQueue() : m_thread([this] { run(); })
{}

DelayedWorkQueue::~DelayedWorkQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

DelayedWorkQueue& DelayedWorkQueue::shared()
{
    static DelayedWorkQueue queue;
    return queue;
}

std::shared_ptr<DelayedWorkQueue::Item> DelayedWorkQueue::schedule(std::chrono::milliseconds delay,
                                                                   std::function<void()> work)
{
    auto item = std::make_shared<Item>();
    item->m_work = std::move(work);
    {
        std::lock_guard lock(m_lock);
        m_items.emplace(Clock::now() + delay, item);
    }
    m_wake.notify_all();
    return item;
}

void DelayedWorkQueue::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (m_items.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto next = m_items.begin()->first;
        if (Clock::now() < next) {
            m_wake.wait_until(lock, next);
            continue;
        }
        std::shared_ptr<Item> item = std::move(m_items.begin()->second);
        m_items.erase(m_items.begin());
        lock.unlock();

        std::function<void()> work;
        {
            std::lock_guard itemLock(item->m_lock);
            if (!item->m_cancelled)
                work = std::move(item->m_work);
        }
        if (work) {
            try {
                work();
            } catch (const std::exception& error) {
                qCWarning(lcDelayedWork) << "delayed work failed:" << describeError(error);
            } catch (...) {
                qCWarning(lcDelayedWork) << "delayed work failed with an unknown exception";
            }
        }
        work = nullptr;
        item.reset();
        lock.lock();
    }
    // Work that has not run is dropped; release it outside the lock.
    auto remaining = std::move(m_items);
    lock.unlock();
}

} // namespace veltor
