#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace veltor {

// Exports a diagnostic bundle that a user can hand to somebody else: a new
// folder with "manifest.json" and cleaned copies of the session (activity) log,
// the process diagnostic log and the runtime event log, each with its rotated
// segments ("session-0.log", "process-0.jsonl", "runtime-0.jsonl", ...).
//
// Nothing is copied verbatim: JSON-lines records keep only allow-listed keys
// whose values have the expected shape (sanitized()), and session-log lines
// keep only their time stamp and whether they were errors. Raw tool output,
// free-form messages, sample identifiers, paths and secrets never reach the
// bundle. Sources are read without following links and never changed; the
// bundle is assembled in a private staging folder beside the destination and
// published by one rename, so a failed export leaves nothing at the destination.
//
// Stateless; blocking (reads and writes files), so call it off the GUI thread.
class DiagnosticBundleExporter {
public:
    DiagnosticBundleExporter() = delete;

    // One log to copy: `role` is "session", "process" or "runtime"; `url` the
    // live file, beside which its rotated segments "<name>.<n>" lie.
    struct Input {
        QString role;
        QString url;
    };

    static constexpr int maximumSegments = 32;
    static constexpr qint64 maximumSegmentBytes = 134'217'728; // 128 MiB read per segment
    static constexpr qint64 maximumLineBytes = 1'048'576;

    // Builds the bundle at `destination`, which must not exist, and returns it.
    // `flushErrors` start the manifest's error list. Problems with single
    // sources or lines are recorded in the manifest; throws FileError
    // (fileWriteFileExists, fileReadNoPermission for a linked parent folder,
    // fileReadInvalidFileName for an unknown role) or PosixError when the
    // bundle itself cannot be made.
    static QString exportTo(const QString& destination, const QList<Input>& inputs, const QStringList& flushErrors);

    // The usual bundle folder name: "Veltor-Diagnostics-" and a new UUID.
    static QString newBundleName();

    // Gets the diagnostic logs on disk before a snapshot: waits for the process
    // diagnostic log's queue and the runtime events, and returns the flush
    // errors for the manifest ("runtime: <n> events dropped", "runtime: write
    // failure before snapshot").
    static QStringList flushDiagnosticLogs();

    // The inputs of an export of this process's logs: the given session log,
    // the process diagnostic log and the runtime event log, in that order.
    static QList<Input> standardInputs(const QString& sessionLog);

    // The record as it may leave the machine: numeric keys with numbers,
    // Booleans or number-like texts; "timestamp" texts cut to 40 characters;
    // token keys with short identifier-like texts; "context", "resources",
    // "metrics" and "fields" objects cleaned the same way; every other key dropped.
    static QJsonObject sanitized(const QJsonObject& record);
};

} // namespace veltor
