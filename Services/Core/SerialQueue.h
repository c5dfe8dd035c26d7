#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace veltor {

// One worker thread that runs posted work in order: the form of a serial queue
// for stores whose writes must not interleave (diagnostic logs, the download
// registry writer, the calibration log). Thread-safe. The destructor runs what is
// still queued, then joins.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Queues `work` and returns at once. An exception escaping `work` is logged
    // and dropped; posted work must handle its own failures.
    void post(std::function<void()> work);

    // Runs `work` on the queue and returns its result (or rethrows its
    // exception). Called from the queue's own thread it runs inline.
    template <class F> auto sync(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (isCurrent())
            return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        std::future<R> result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // Waits until everything posted before this call has run.
    void flush();

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

// A value that several threads share, reachable only under its lock.
template <class T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    template <class F> auto withLock(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }
    template <class F> auto withLock(F&& f) const
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }
    T snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace veltor
