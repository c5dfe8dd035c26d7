#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace veltor {

// Runs small pieces of work at a later moment on one scheduler thread: the
// delayed stops of a process group and the timeouts of tool runs. Work must be
// short (a few signals, a /proc walk); anything longer belongs elsewhere.
// Thread-safe. The destructor drops what has not run yet and joins.
class DelayedWorkQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A scheduled piece of work that can be withdrawn.
    class Item {
    public:
        // A withdrawn item that has not started never runs; one that is running
        // finishes (cancel does not wait for it).
        void cancel();
        bool isCancelled() const;

    private:
        friend class DelayedWorkQueue;
        mutable std::mutex m_lock;
        bool m_cancelled = false;
        std::function<void()> m_work;
    };

    DelayedWorkQueue();
    ~DelayedWorkQueue();
    DelayedWorkQueue(const DelayedWorkQueue&) = delete;
    DelayedWorkQueue& operator=(const DelayedWorkQueue&) = delete;

    // The process-wide queue of the process runner, created on first use.
    static DelayedWorkQueue& shared();

    // Runs `work` once `delay` has passed (measured from now, on the monotonic
    // clock). An exception escaping `work` is logged and dropped.
    std::shared_ptr<Item> schedule(std::chrono::milliseconds delay, std::function<void()> work);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::shared_ptr<Item>> m_items;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace veltor
