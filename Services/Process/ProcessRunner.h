#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The one way the application runs an external tool and waits for it: a
// namespace of static, blocking operations that start the tool behind the
// process-group supervisor and return one Result per run.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    // The record of one tool run. The runners build it; every caller decides
    // success from it.
    struct Result {
        Result() = default;
        Result(QString stdoutText, QString stderrText, qint32 exitCode, bool terminatedBySignal,
               bool outputTruncated);

        // Standard output, decoded as UTF-8 (invalid sequences become U+FFFD),
        // limited to the run's maxBufferedOutputBytes, line breaks trimmed.
        QString stdoutText;
        // Standard error, decoded and trimmed the same way, never limited.
        QString stderrText;
        // The exit code after a normal exit; the signal number when terminatedBySignal.
        qint32 exitCode = 0;
        // The process (the supervisor) ended by an uncaught signal.
        bool terminatedBySignal = false;
        // Standard output exceeded its limit and was cut; standard error never sets it.
        bool outputTruncated = false;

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
