#pragma once

#include "Services/Diagnostics/LogSinks.h"
#include "Services/Process/ProcessDiagnosticRecord.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace veltor {

// The process-wide process diagnostic log: one JSON-lines file per launch in the
// application's logs folder ("veltor_process_<local time>_<8 hex>.jsonl"), with
// the redacted "started", "finished" and "launchFailed" records of every tool
// run, and the same records mirrored as German messages into the activity log
// through two replaceable sinks.
//
// All file work runs on one serial queue, "dev.kestrix.veltor.process-diagnostics";
// callers never wait for the disk. Nothing here throws to a caller of record():
// a failed write is reported through reportWriteFailure() and the record is lost.
// Every member may be called from any thread.
class ProcessDiagnosticLogger {
public:
    ProcessDiagnosticLogger() = delete;

    static constexpr qint64 maximumFileBytes = 52'428'800;      // 50 MiB, then the file rotates
    static constexpr std::chrono::seconds retention{2'592'000}; // 30 days, whatever the user's setting

    // Replace the sinks at any time (an empty function removes one). The UI sink
    // receives each lifecycle and detail message as its own entry (wrap it with
    // LogSinks::onThreadOf so it runs on the GUI thread); the file sink receives
    // one time-stamped block per record. Both run on the recording thread,
    // outside the sink lock.
    static void installUILogger(LogMessageSink sink);
    static void installFileLogger(LogFileAppender appender);

    // Mirrors the record to the sinks and queues its JSON line for the file.
    // Never throws, never waits for file input or output.
    static void record(const ProcessDiagnosticRecord& record) noexcept;

    // Returns once every write queued before the call is done. Called at
    // termination and before a diagnostic bundle is exported. Must not be called
    // from a write on the queue itself.
    static void flush();

    // This launch's log file, fixed at first use: <application support>/Veltor/logs/
    // (the temporary folder when there is no application-support folder). The
    // first use also queues the creation of the folder and the sweep of entries
    // older than `retention`, both silent on failure.
    static QString fileURL();

    // Sends `text` to the UI sink at level error (when one is installed) and to
    // the system log as "[Veltor] <text>". Used for the log's own failures and by
    // the output archive.
    static void reportWriteFailure(const QString& text) noexcept;

    // When the file at `path` exists and its size plus `incomingBytes` exceeds
    // `maximumBytes`, moves it to the lowest free "<path>.<n>" (n = 1, 2, ...).
    // Throws PosixError.
    static void rotateIfNeeded(const QString& path, qint64 incomingBytes, qint64 maximumBytes);

    // Deletes every entry of `folder` whose name begins "veltor_process_" (log
    // files, their segments and output-archive folders, with their contents)
    // when `now` minus its modification time is strictly greater than
    // `retentionTime`. Throws PosixError for the first failure, which ends the sweep.
    static void removeExpiredLogs(const QString& folder, const QDateTime& now, std::chrono::seconds retentionTime);

    // The line a record leaves in the activity log's file: "[HH:mm:ss.SSS] "
    // (local time of the record), the lifecycle message, then each detail
    // message on its own line.
    static QString fileBlock(const ProcessDiagnosticRecord& record);
};

} // namespace veltor
