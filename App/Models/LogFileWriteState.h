#pragma once

#include <exception>
#include <mutex>

namespace veltor {

// The first write failure of a session log, shared by the log model and every
// queued write (also by the file appender, which outlives the model). Once a
// failure is recorded it stays for the life of the process, so every later
// flush or read of the session reports it. Thread-safe.
class LogFileWriteState {
public:
    // Keeps `error` unless a failure is stored already.
    void record(std::exception_ptr error)
    {
        std::lock_guard lock(m_lock);
        if (!m_failure)
            m_failure = std::move(error);
    }

    // Rethrows the stored failure, if any.
    void check() const
    {
        std::lock_guard lock(m_lock);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    bool hasFailure() const
    {
        std::lock_guard lock(m_lock);
        return bool(m_failure);
    }

private:
    mutable std::mutex m_lock;
    std::exception_ptr m_failure;
};

} // namespace veltor
