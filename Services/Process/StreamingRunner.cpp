#include "Services/Process/StreamingRunner.h"

#include "Platform/ChildProcess.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/Process/LineBuffer.h"
#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Process/ProcessOutputPump_p.h"
#include "Services/Process/ProcessRunRecorder_p.h"
#include "Services/Process/ProcessRunnerCancellationState.h"
#include "Services/Process/ProgressEventThrottler.h"
#include "Services/Process/ProgressParser.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDateTime>

#include <condition_variable>
#include <deque>
#include <functional>
#include <stdexcept>
#include <thread>

namespace veltor {

using detail::OutputStream;

namespace detail {

// The unbounded buffer between the run's thread and the consumer.
struct RunnerEventQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<RunnerEvent> events;
    bool finished = false;  // the producer ended the stream
    bool abandoned = false; // the consumer stopped listening first
    std::function<void()> onAbandon;
    CancellationToken::Registration tokenRegistration;
    std::thread worker;

    ~RunnerEventQueue()
    {
        if (worker.joinable())
            worker.detach(); // only when the run's own thread drops the last reference
    }

    void push(RunnerEvent::Value event)
    {
        {
            std::lock_guard guard(lock);
            if (finished || abandoned)
                return;
            events.push_back({std::move(event)});
        }
        changed.notify_all();
    }

    // The exit event, which ends the stream in the same step, so a consumer
    // that took it and leaves never counts as abandoning the run.
    void pushExit(qint32 status)
    {
        {
            std::lock_guard guard(lock);
            if (!finished && !abandoned)
                events.push_back({RunnerEvent::Exit{status}});
            finished = true;
        }
        changed.notify_all();
    }

    // Caller holds the lock.
    std::optional<RunnerEvent> takeFront()
    {
        std::optional<RunnerEvent> event;
        if (!events.empty()) {
            event.emplace(events.front());
            events.pop_front();
        }
        return event;
    }

    void abandon()
    {
        std::function<void()> callback;
        {
            std::lock_guard guard(lock);
            if (finished || abandoned)
                return; // a stream that ended normally changes nothing
            abandoned = true;
            events.clear();
            callback = std::move(onAbandon);
        }
        changed.notify_all();
        if (callback)
            callback();
    }
};

} // namespace detail

RunnerEventStream::RunnerEventStream(std::shared_ptr<detail::RunnerEventQueue> queue) : m_queue(std::move(queue))
{}

RunnerEventStream::~RunnerEventStream()
{
    m_queue->abandon();
    m_queue->tokenRegistration.reset();
    if (m_queue->worker.joinable() && m_queue->worker.get_id() != std::this_thread::get_id())
        m_queue->worker.join();
}

std::optional<RunnerEvent> RunnerEventStream::next()
{
    std::unique_lock guard(m_queue->lock);
    m_queue->changed.wait(guard, [&] { return !m_queue->events.empty() || m_queue->finished || m_queue->abandoned; });
    return m_queue->takeFront();
}

std::optional<RunnerEvent> RunnerEventStream::next(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_queue->lock);
    m_queue->changed.wait_for(guard, timeout,
                              [&] { return !m_queue->events.empty() || m_queue->finished || m_queue->abandoned; });
    return m_queue->takeFront();
}

void RunnerEventStream::cancel()
{
    m_queue->abandon();
}

StreamingRunner::StreamingRunner() = default;
StreamingRunner::~StreamingRunner() = default;

std::unique_ptr<RunnerEventStream> StreamingRunner::events(const QStringList& arguments)
{
    return events(arguments, CancellationToken::none());
}

std::unique_ptr<RunnerEventStream> StreamingRunner::events(const QStringList& arguments, const CancellationToken& token)
{
    {
        std::lock_guard lock(m_lock);
        if (m_used)
            throw std::logic_error("StreamingRunner serves one run");
        m_used = true;
    }
    auto queue = std::make_shared<detail::RunnerEventQueue>();
    std::unique_ptr<RunnerEventStream> stream(new RunnerEventStream(queue));

    if (token.isCancelled()) {
        queue->pushExit(RunnerEvent::cancelledStatus);
        return stream;
    }
    if (arguments.isEmpty()) {
        queue->push(RunnerEvent::Line{QStringLiteral("[Fehler] Kein Kommando übergeben")});
        queue->pushExit(RunnerEvent::failedStatus);
        return stream;
    }

    const QUuid runID = QUuid::createUuid();
    const QDateTime startTime = QDateTime::currentDateTimeUtc();
    const QString workingDirectory = VeltorRuntime::homeDirectory();
    auto recorder = std::make_shared<detail::ProcessRunRecorder>(runID, arguments, workingDirectory);
    auto state = std::make_shared<ProcessRunnerCancellationState>();
    auto group = std::make_shared<OwnedProcessGroup>();
    auto process = std::make_shared<ChildProcess>();
    {
        std::lock_guard lock(m_lock);
        m_recorder = recorder;
        m_cancellationState = state;
        m_processGroup = group;
        m_process = process;
        m_queue = queue;
    }

    const auto failLaunch = [&](const std::exception_ptr& error) {
        recorder->launchFailed(error);
        recorder->recordLaunchFailed(startTime, QDateTime::currentDateTimeUtc(), error);
        queue->push(RunnerEvent::Line{QStringLiteral("[Fehler] ") + describeError(error)});
        queue->pushExit(RunnerEvent::failedStatus);
    };

    std::shared_ptr<detail::ProcessOutputPump> pump;
    try {
        pump = std::make_shared<detail::ProcessOutputPump>();
    } catch (...) {
        failLaunch(std::current_exception());
        return stream;
    }
    {
        std::lock_guard lock(m_lock);
        m_pump = pump;
    }
    process->setExecutable(arguments.first());
    process->setArguments(arguments.mid(1));
    process->setWorkingDirectory(workingDirectory);
    process->setEnvironment(ProcessEnvironment::makeProcessEnvironment(std::nullopt));
    process->setStandardOutput(pump->writeEnd(OutputStream::standardOutput));
    process->setStandardError(pump->writeEnd(OutputStream::standardError));

    queue->onAbandon = [recorder, state, group, pump] {
        recorder->requestCancellation(QStringLiteral("stream_cancelled"));
        if (state->requestCancellation())
            group->terminate();
        pump->wake();
    };
    std::weak_ptr<detail::RunnerEventQueue> weakQueue = queue;
    queue->tokenRegistration = token.onCancel([weakQueue] {
        if (const auto strong = weakQueue.lock())
            strong->abandon();
    });

    try {
        ManagedProcessLaunch::prepare(*process);
        process->launch();
    } catch (...) {
        pump->closeWriteEnds();
        failLaunch(std::current_exception());
        return stream;
    }

    recorder->didStart(process->pid());
    pump->closeWriteEnds();
    if (!group->attach(process)) {
        group->terminate();
        queue->push(
            RunnerEvent::Line{QStringLiteral("[Fehler] Eigene Prozessgruppe konnte nicht eingerichtet werden")});
        queue->pushExit(RunnerEvent::failedStatus); // what the run's thread produces later is discarded
    } else {
        recorder->recordStarted(startTime);
        if (state->markStarted())
            group->terminate();
    }

    // The run's thread: reads both pipes in arrival order, so the line events
    // of one stream keep their order and the exit event comes after every line.
    queue->worker = std::thread([queue, process, pump, recorder, state, startTime] {
        std::array<LineBuffer, 2> lineBuffers;
        LockedProgressEventThrottler throttler;
        bool draining = false;
        const auto slot = [](OutputStream stream) { return stream == OutputStream::standardOutput ? 0 : 1; };
        const auto handler = [&](OutputStream stream, QByteArrayView chunk) {
            recorder->archive(chunk, stream);
            recorder->appendTail(stream, QString::fromUtf8(chunk));
            for (const QString& line : lineBuffers[slot(stream)].append(chunk)) {
                const QString trimmed = detail::trimControlAndFormat(line);
                if (trimmed.isEmpty())
                    continue;
                queue->push(RunnerEvent::Line{trimmed});
                if (draining || stream != OutputStream::standardOutput)
                    continue;
                if (const auto fraction = ProgressParser::parse(trimmed))
                    if (const auto admitted = throttler.admit(*fraction))
                        queue->push(RunnerEvent::Progress{*admitted});
            }
        };

        try {
            pump->pumpUntilExit(*process, handler);
        } catch (...) {
            OwnedProcessGroup::terminate(*process);
            process->waitForExit(std::chrono::seconds(10));
        }
        const qint32 status = process->terminationStatus();
        const bool bySignal = process->terminationReason() == ChildProcess::TerminationReason::uncaughtSignal;
        recorder->terminated(process->pid(), status, bySignal);

        draining = true;
        try {
            pump->drain(handler, [&] { return state->isCancelled(); });
        } catch (...) {}
        for (LineBuffer& buffer : lineBuffers) {
            const QString rest = buffer.flush();
            if (!rest.isEmpty())
                queue->push(RunnerEvent::Line{rest});
        }

        const auto tails = recorder->tails();
        const auto archived = recorder->finishArchive();
        const bool cancelled = state->isCancelled();
        ProcessRunner::Result result(tails.stdoutText, tails.stderrText, status, bySignal, tails.truncated);
        result.wasCancelled = cancelled;
        result.outputFiles = archived.files;
        result.outputCaptureError = archived.captureError;
        recorder->outputDrained(result);
        recorder->recordFinished(startTime, QDateTime::currentDateTimeUtc(), result, {});

        queue->pushExit(cancelled ? RunnerEvent::cancelledStatus : status);
    });
    return stream;
}

void StreamingRunner::terminate()
{
    std::shared_ptr<detail::ProcessRunRecorder> recorder;
    std::shared_ptr<ProcessRunnerCancellationState> state;
    std::shared_ptr<OwnedProcessGroup> group;
    std::shared_ptr<detail::ProcessOutputPump> pump;
    {
        std::lock_guard lock(m_lock);
        recorder = m_recorder;
        state = m_cancellationState;
        group = m_processGroup;
        pump = m_pump;
    }
    if (!state)
        return;
    recorder->requestCancellation(QStringLiteral("user_requested"));
    // Before the start the flag alone is enough: the start then stops the group.
    if (state->requestCancellation())
        group->terminate();
    // A stray holding the output must not keep the stopped run from ending.
    if (pump)
        pump->wake();
}

std::shared_ptr<ChildProcess> StreamingRunner::process() const
{
    std::lock_guard lock(m_lock);
    return m_process;
}

std::shared_ptr<OwnedProcessGroup> StreamingRunner::processGroup() const
{
    std::lock_guard lock(m_lock);
    return m_processGroup;
}

std::shared_ptr<ProcessRunnerCancellationState> StreamingRunner::cancellationState() const
{
    std::lock_guard lock(m_lock);
    return m_cancellationState;
}

} // namespace veltor
