#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <variant>

namespace veltor {

// The result of background work: its value, or the exception it threw.
template <class T> class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return m_value.index() == 0; }
    bool cancelled() const { return !ok() && isCancellation(error()); }
    // The value; rethrows the work's exception when it failed.
    T& value()
    {
        if (!ok())
            std::rethrow_exception(error());
        return std::get<0>(m_value);
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(m_value); }
    QString errorText() const { return describeError(error()); }

private:
    explicit Outcome(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : m_value(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, std::exception_ptr> m_value;
};

template <> class Outcome<void> {
public:
    static Outcome success() { return Outcome(nullptr); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }
    bool ok() const { return !m_error; }
    bool cancelled() const { return isCancellation(m_error); }
    void value() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }
    std::exception_ptr error() const { return m_error; }
    QString errorText() const { return describeError(m_error); }

private:
    explicit Outcome(std::exception_ptr error) : m_error(std::move(error)) {}
    std::exception_ptr m_error;
};

namespace detail {
template <class Work> auto runCapturing(Work& work, const CancellationToken& token)
{
    using R = std::invoke_result_t<Work&, const CancellationToken&>;
    try {
        if constexpr (std::is_void_v<R>) {
            work(token);
            return Outcome<void>::success();
        } else {
            return Outcome<R>::success(work(token));
        }
    } catch (...) {
        return Outcome<R>::failure(std::current_exception());
    }
}
} // namespace detail

// Runs `work(token)` on `pool` (the global pool when none) and hands its
// Outcome to `done` on `receiver`'s thread. `done` is never called once the
// receiver is destroyed. This is how observable models (living on the GUI
// thread) run the blocking engine functions.
template <class Work, class Done>
QFuture<void> runInBackground(QObject* receiver, CancellationToken token, Work work, Done done,
                              QThreadPool* pool = nullptr)
{
    QPointer<QObject> guard(receiver);
    return QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(),
        [guard, token = std::move(token), work = std::move(work), done = std::move(done)]() mutable {
            auto outcome = detail::runCapturing(work, token);
            if (!guard)
                return;
            QMetaObject::invokeMethod(
                guard.data(),
                [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
                Qt::QueuedConnection);
        });
}

// Owns one piece of background work: cancel() stops it cooperatively, and the
// destructor cancels and waits, so the work never outlives its owner.
class BackgroundTask {
public:
    BackgroundTask() = default;
    ~BackgroundTask() { cancelAndWait(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts new work; any earlier work is cancelled and waited for first.
    template <class Work, class Done> void start(QObject* receiver, Work work, Done done, QThreadPool* pool = nullptr)
    {
        cancelAndWait();
        m_token = CancellationToken();
        m_future = runInBackground(receiver, m_token, std::move(work), std::move(done), pool);
    }

    void cancel() { m_token.cancel(); }
    bool isRunning() const { return m_future.isRunning(); }
    void cancelAndWait()
    {
        m_token.cancel();
        m_future.waitForFinished();
    }
    const CancellationToken& token() const { return m_token; }

private:
    CancellationToken m_token;
    QFuture<void> m_future;
};

} // namespace veltor
