#pragma once

#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Process/ProcessRunner.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace veltor {

class DiagnosticEventStore;

// Turns one tool run's life into runtime events with the run's correlation:
// "process.launch_requested" at creation, then "process.started" (or
// "process.launch_failed"), a "process.resources" sample of the supervisor and
// of up to 32 processes below it every sampling interval while the tool runs,
// at most one "process.cancel_requested", "process.exited" and finally
// "process.output_drained". Every event carries "processID" and "executable"
// (the tool's file name); arguments, folders and output never appear.
//
// Once the run has ended (terminated() or launchFailed()) nothing but
// "process.output_drained" is emitted; repeated calls are ignored. Every member
// may be called from any thread and none throws. The sampling thread runs from
// didStart() until the run ends; the destructor stops it and waits for a
// sample in progress.
class ProcessTelemetry {
public:
    static constexpr std::chrono::milliseconds defaultSamplingInterval{5000};
    // At most this many descendants are sampled per tick (33 processes with the supervisor).
    static constexpr int maximumDescendants = 32;

    // Reasons callers pass to requestCancellation().
    static constexpr const char* taskCancelled = "task_cancelled";
    static constexpr const char* userRequested = "user_requested";
    static constexpr const char* streamCancelled = "stream_cancelled";

    // `arguments` is the tool's argument vector (tool path first, before the
    // supervisor is put in front), `workingDirectory` the run's effective
    // folder (only its volume's free space is reported), `context` the task's
    // correlation. Events go to `store`, the process-wide store when none.
    // Emits "process.launch_requested".
    ProcessTelemetry(const QUuid& processID, const QStringList& arguments, const QString& workingDirectory,
                     std::optional<DiagnosticCorrelation> context, DiagnosticEventStore* store = nullptr,
                     std::chrono::milliseconds samplingInterval = defaultSamplingInterval);
    ~ProcessTelemetry();
    ProcessTelemetry(const ProcessTelemetry&) = delete;
    ProcessTelemetry& operator=(const ProcessTelemetry&) = delete;

    // The launch succeeded; `pid` is the supervisor's. Starts sampling.
    void didStart(pid_t pid) noexcept;
    // The launch failed with `error` (only its domain and code are written).
    void launchFailed(const std::exception_ptr& error) noexcept;
    void launchFailed(const std::exception& error) noexcept;
    // Only the first request before the end is reported.
    void requestCancellation(const QString& reason) noexcept;
    // The supervisor ended; `signal` is true when by an uncaught signal. Emits
    // "process.started" first when didStart() was never called.
    void terminated(pid_t pid, qint32 exitCode, bool signal) noexcept;
    // The output has been fully read and archived.
    void outputDrained(const ProcessRunner::Result& result) noexcept;

    const QUuid& processID() const { return m_processID; }
    const QString& executable() const { return m_executable; }

private:
    struct ChildSample {
        quint64 startTicks = 0;
        quint64 cpu = 0;
        quint64 time = 0;
    };

    void emitEvent(const QString& event, QMap<QString, QString> fields) noexcept;
    QString durationMilliseconds() const;
    void launchFailed(const QString& domain, qint64 code) noexcept;
    // Caller holds m_lock; the thread is joined by the destructor.
    void stopTimerLocked();
    void timerLoop();
    void sample();
    void sampleDescendants(pid_t root);

    const QUuid m_processID;
    const QString m_executable;
    const std::optional<DiagnosticCorrelation> m_context;
    const QString m_workingDirectory;
    const quint64 m_origin;
    DiagnosticEventStore& m_store; // not owned; outlives the telemetry
    const std::chrono::milliseconds m_interval;

    // Guards the flags, the pid and the timer; the start, failure,
    // cancellation and exit events are emitted under it, so "process.exited"
    // never precedes "process.started".
    std::mutex m_lock;
    std::optional<pid_t> m_pid;
    bool m_started = false;
    bool m_finished = false;
    bool m_cancellationRequested = false;
    bool m_timerStopping = false;
    std::condition_variable m_timerWake;
    std::thread m_timer;

    // Lets one sample run at a time; taken before m_lock, never while holding it.
    std::mutex m_samplingLock;
    std::optional<quint64> m_previousCPU;
    std::optional<quint64> m_previousTime;
    std::map<pid_t, ChildSample> m_childSamples;
};

} // namespace veltor
