#pragma once

#include "Services/Process/RunnerEvent.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace veltor {

class CancellationToken;
class ChildProcess;
class OwnedProcessGroup;
class ProcessRunnerCancellationState;
namespace detail {
class ProcessOutputPump;
class ProcessRunRecorder;
struct RunnerEventQueue;
} // namespace detail

// The events of one streaming run, in order: output lines of both streams as
// they arrive, progress fractions right after the standard-output lines that
// reveal them, and the exit event last. The buffer is unbounded, so a slow
// consumer never holds the tool up.
//
// Thread-safety: one consumer thread calls next(); cancel() may come from any
// thread. Destroying the stream before its end abandons it (the run is stopped
// and its later events discarded) and waits for the run's thread to finish.
class RunnerEventStream {
public:
    ~RunnerEventStream();
    RunnerEventStream(const RunnerEventStream&) = delete;
    RunnerEventStream& operator=(const RunnerEventStream&) = delete;

    // Blocks until the next event; none once the exit event has been taken or
    // the stream was abandoned.
    std::optional<RunnerEvent> next();
    // The same, waiting at most `timeout`; none also when nothing came in time.
    std::optional<RunnerEvent> next(std::chrono::milliseconds timeout);

    // The consumer stops listening: when the stream has not ended yet, the run
    // is told ("stream_cancelled") and its process group stopped gracefully.
    void cancel();

private:
    friend class StreamingRunner;
    explicit RunnerEventStream(std::shared_ptr<detail::RunnerEventQueue> queue);
    std::shared_ptr<detail::RunnerEventQueue> m_queue;
};

// Runs one external command and hands its output over as a stream of events:
// every output line, a progress fraction whenever a standard-output line reveals
// one (ProgressParser, throttled), and finally the exit status. For long
// installations and index builds. It starts the command like the process
// runner does (behind the supervisor, in its own group, with the prepared
// environment, standard input from /dev/null, in the runtime's home folder),
// recorded in the diagnostic log, the output archive and the telemetry, but it
// has no timeout: it ends when the command ends, by terminate(), or when the
// consumer abandons the stream. One object serves one run.
//
// Thread-safety: events() and terminate() may be called from any thread.
class StreamingRunner {
public:
    StreamingRunner();
    ~StreamingRunner();
    StreamingRunner(const StreamingRunner&) = delete;
    StreamingRunner& operator=(const StreamingRunner&) = delete;

    // Starts `arguments` (element 0: the executable's absolute path) before it
    // returns and gives its events. Never throws for the run itself: an empty
    // vector gives the line "[Fehler] Kein Kommando übergeben" and exit -1; a
    // launch failure "[Fehler] " with the error's message and exit -1; an
    // already cancelled `token` only exit -999. A later cancellation of `token`
    // abandons the stream. Throws std::logic_error when called a second time.
    std::unique_ptr<RunnerEventStream> events(const QStringList& arguments, const CancellationToken& token);
    std::unique_ptr<RunnerEventStream> events(const QStringList& arguments);

    // Asks the run to stop ("user_requested"): its group is stopped gracefully,
    // and its exit event then says -999 whatever the process ended with. Safe at
    // any time and more than once; nothing before events() started a run.
    void terminate();

    // The run's objects; none before events() started a run.
    std::shared_ptr<ChildProcess> process() const;
    std::shared_ptr<OwnedProcessGroup> processGroup() const;
    std::shared_ptr<ProcessRunnerCancellationState> cancellationState() const;

private:
    mutable std::mutex m_lock;
    bool m_used = false;
    std::shared_ptr<ChildProcess> m_process;
    std::shared_ptr<OwnedProcessGroup> m_processGroup;
    std::shared_ptr<ProcessRunnerCancellationState> m_cancellationState;
    std::shared_ptr<detail::ProcessRunRecorder> m_recorder;
    std::shared_ptr<detail::ProcessOutputPump> m_pump;
    std::shared_ptr<detail::RunnerEventQueue> m_queue;
};

} // namespace veltor
