#pragma once

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class CancellationToken;
class ChildProcess;
class OwnedProcessGroup;
class ProcessRunnerCancellationState;
class ProcessRunnerTimeoutGuard;
namespace detail {
class ProcessOutputPump;
class ProcessRunRecorder;
} // namespace detail

// The one way the application runs an external tool and waits for it: a
// namespace of static, blocking operations that start the tool behind the
// process-group supervisor, stream and capture its output, archive all of it,
// enforce an optional timeout, stop the whole process group when the caller's
// token is cancelled, record diagnostics and telemetry, and return one Result
// per run.
//
// The operations block the calling thread (a worker thread, never the GUI
// thread) until the tool has ended and its output has been drained. They may be
// called from any thread at the same time.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    struct Result;

    // Called once with the started process, right after its group is owned;
    // keep it to stop the run from outside (OwnedProcessGroup::terminate).
    using ProcessRef = std::function<void(const std::shared_ptr<ChildProcess>&)>;
    // Called for every non-empty output line of both streams, control and
    // format characters trimmed at both ends. Calls never overlap and come on
    // the running thread; lines of one stream arrive in order.
    using LineHandler = std::function<void(const QString&)>;

    // The standard-output cap of a run.
    static constexpr qint64 defaultMaxBufferedOutputBytes = 16 * 1024 * 1024;
    // The standard-error cap of a run.
    static constexpr qint64 defaultMaxBufferedErrorBytes = 16 * 1024 * 1024;

    // The options of the general run.
    struct Options {
        // The child's working folder; none: the runtime's home folder.
        std::optional<QString> workingDirectory;
        // Laid over the prepared environment; a name here replaces the base's.
        QMap<QString, QString> environment;
        ProcessRef processRef;
        LineHandler onLine;
        // The four acceptance options only decide whether the diagnostic
        // record counts the run as accepted; they never change the result.
        QSet<qint32> acceptedExitCodes{0};
        // Must all occur (ignoring case) in the combined output.
        QStringList requiredOutputMarkers;
        // A regular expression that must match somewhere in the combined output.
        std::optional<QString> requiredOutputPattern;
        // Accept a run ended by SIGABRT when its number is also accepted.
        bool acceptsAbortSignal = false;
        // At most this many bytes of standard output are kept in `stdoutText`;
        // the archive file always holds everything.
        qint64 maxBufferedOutputBytes = defaultMaxBufferedOutputBytes;
        // At most this many bytes of standard error are kept in `stderrText`:
        // its head and its tail (where a failing tool says why) with the line
        // "[…]" between them; the archive file always holds everything.
        qint64 maxBufferedErrorBytes = defaultMaxBufferedErrorBytes;
        // Seconds; a positive value arms the timeout, none, 0 or less do not.
        std::optional<double> timeout;
    };

    // The options of the checked runs.
    struct CheckedOptions {
        std::optional<QString> workingDirectory;
        QMap<QString, QString> environment;
        ProcessRef processRef;
        LineHandler onLine;
    };

    // Runs `command` (element 0: the tool's absolute path) and returns how it
    // ended; a non-zero exit, a signal or a timeout are results, not errors.
    // Throws CancellationError when `token` is cancelled (before the call, while
    // the tool runs or while it is being stopped: the group is stopped and the
    // result discarded); VeltorError::ValidationFailed "Kein Kommando übergeben"
    // for an empty command (nothing is started); the mapped launch error
    // (mapRunError) when the tool does not start. Under test isolation a working
    // folder outside the test root ends the process (requireContained).
    static Result run(const QStringList& command, const CancellationToken& token, const Options& options);
    // run() with every option at its default.
    static Result run(const QStringList& command, const CancellationToken& token);

    // run() with these options and the rest at their defaults; then
    // CancellationError when the token was cancelled meanwhile, else
    // validateExitCode().
    static Result runChecked(const QStringList& command, const CancellationToken& token, const CheckedOptions& options);
    static Result runChecked(const QStringList& command, const CancellationToken& token);

    // The result when it is a clean exit; throws, in this order of checks:
    // VeltorError::ProcessFailed with "Zeitüberschreitung" for a timeout,
    // VeltorError::Cancelled for a cancelled run or one ended by SIGINT or
    // SIGTERM (or exiting with -999), VeltorError::ProcessFailed with the exit
    // code (the signal number after a signal) and the combined output otherwise.
    static Result validateExitCode(const Result& result, const QString& command);

    // An argument vector for log lines and messages: arguments containing a
    // blank in double quotes (nothing escaped), joined by blanks.
    static QString commandString(const QStringList& command);
    // `text` quoted for a POSIX shell: in single quotes, each ' written as '\''.
    static QString shellEscape(const QString& text);

    // The launch error as the caller sees it: a missing or unreadable tool
    // (PosixError ENOENT or EACCES naming the tool) becomes
    // VeltorError::MissingTool with the tool's path; anything else stays.
    static std::exception_ptr mapRunError(const std::exception_ptr& error, const QString& toolPath);

    // Everything one captured run works with; run() prepares it, the core
    // fills in the rest.
    struct CapturedRun {
        std::shared_ptr<ChildProcess> process;
        QStringList command;
        QString workingDirectory;
        Options options;
        std::shared_ptr<ProcessRunnerCancellationState> cancellationState;
        std::shared_ptr<ProcessRunnerTimeoutGuard> timeoutGuard;
        std::shared_ptr<OwnedProcessGroup> processGroup;
        std::shared_ptr<detail::ProcessRunRecorder> recorder;
        // Created by prepareCapturedRun(): cancel paths wake it, so that a
        // cancelled run stops waiting for output a stray still holds.
        std::shared_ptr<detail::ProcessOutputPump> pump;
        QUuid runID;
        QDateTime startTime;
    };

    // The run's objects for `command` in `workingDirectory`, with a new run
    // identifier and the start time now. Throws PosixError when the pipes
    // cannot be created.
    static CapturedRun prepareCapturedRun(const QStringList& command, const QString& workingDirectory,
                                          const Options& options);

    // The launch-and-capture core behind every entry point: starts the tool
    // behind the supervisor, feeds its lines to onLine, captures standard
    // output and standard error (both capped), archives both in full, arms the
    // timeout, stops the group right after the start when a cancellation came
    // first, writes the diagnostic records and telemetry and returns one
    // result, or throws the mapped launch error.
    static Result runCapturedProcess(CapturedRun& run);

    // The record of one tool run. The runners build it; every caller decides
    // success from it.
    struct Result {
        Result() = default;
        Result(QString stdoutText, QString stderrText, qint32 exitCode, bool terminatedBySignal, bool outputTruncated);

        // Standard output, decoded as UTF-8 (invalid sequences become U+FFFD),
        // limited to the run's maxBufferedOutputBytes, line breaks trimmed.
        QString stdoutText;
        // Standard error, decoded and trimmed the same way, limited to the run's
        // maxBufferedErrorBytes (head and tail).
        QString stderrText;
        // The exit code after a normal exit; the signal number when terminatedBySignal.
        qint32 exitCode = 0;
        // The process (the supervisor) ended by an uncaught signal.
        bool terminatedBySignal = false;
        // Standard output exceeded its limit and was cut; standard error never sets it.
        bool outputTruncated = false;
        // Standard error exceeded its limit and its middle was left out.
        bool errorOutputTruncated = false;

        // Set afterwards by whoever builds the record.
        bool wasCancelled = false;
        bool timedOut = false;
        // "stdout"/"stderr" to the file that holds that stream's complete output.
        QMap<QString, QString> outputFiles;
        // Why the complete output was not archived in full.
        std::optional<QString> outputCaptureError;

        // Exit code 0 and neither ended by a signal, nor cancelled, nor timed out;
        // a truncated output does not count against it.
        bool isSuccess() const;
        // The non-empty ones of stdout and stderr, in that order, joined by one line feed.
        QString combined() const;
        // None unless ended by a signal; "SIGTERM" and the like for the common
        // ones, else "Signal " and the number.
        std::optional<QString> signalName() const;
    };
};

} // namespace veltor
