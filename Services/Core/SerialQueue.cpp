#include "Services/Core/SerialQueue.h"

#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"

VELTOR_LOGGING_CATEGORY(lcSerialQueue, "SerialQueue")

namespace veltor {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_thread([this] { run(); })
{}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_all();
}

void SerialQueue::flush()
{
    sync([] {});
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_work.empty(); });
            if (m_work.empty())
                return; // stopping and drained
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        try {
            work();
        } catch (const std::exception& error) {
            qCWarning(lcSerialQueue) << m_label << "dropped a failure:" << describeError(error);
        } catch (...) {
            qCWarning(lcSerialQueue) << m_label << "dropped an unknown failure";
        }
    }
}

} // namespace veltor
