#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Diagnostics/LogLevel.h"
#include "Services/Process/ProcessRunner.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <optional>

namespace veltor {

// One line of the process diagnostic log: a tool run started, finished or failed
// to launch. Redacted by construction: the command is only the tool's file name
// and its argument count, the working folder is always "<lokal>", and no output
// text is ever filled in. The runners build records with the factories and hand
// them to ProcessDiagnosticLogger::record().
struct ProcessDiagnosticRecord {
    enum class Event { started, finished, launchFailed };

    // A message mirrored into the activity log.
    struct VisibleMessage {
        QString text;
        LogLevel level = LogLevel::info;
        bool operator==(const VisibleMessage&) const = default;
    };

    qint64 schemaVersion = 1;
    Event event = Event::started;
    // Start time ("started"), end time ("finished") or failure time ("launchFailed").
    QDateTime timestamp;
    QString command;
    QString workingDirectory = QStringLiteral("<lokal>");
    // Whole milliseconds from the start; none on "started".
    std::optional<qint64> durationMilliseconds;
    // The termination status ("finished" only); the signal number after a signal.
    std::optional<qint32> exitCode;
    std::optional<QString> signal;
    // Reserved: never filled, so never written.
    std::optional<QString> stdoutTail;
    std::optional<QString> stderrTail;
    bool outputTruncated = false;
    // The launch error's type name, never its message ("launchFailed" only).
    std::optional<QString> launchError;
    std::optional<bool> acceptedExit;
    // Stream name to archive file; absent rather than empty.
    std::optional<QMap<QString, QString>> outputFiles;
    std::optional<QString> outputCaptureError;
    std::optional<QUuid> processID;
    std::optional<bool> wasCancelled;

    // `arguments` is the tool's argument vector (tool path first); neither it
    // nor `workingDirectory` is written, only the redacted command.
    static ProcessDiagnosticRecord started(const QStringList& arguments, const QString& workingDirectory,
                                           const QDateTime& at, const std::optional<QUuid>& processID = std::nullopt);

    // Whether the run counts as accepted is decided from the result and the
    // acceptance options (see acceptedExit()).
    static ProcessDiagnosticRecord
    finished(const QStringList& arguments, const QString& workingDirectory, const QDateTime& startedAt,
             const QDateTime& finishedAt, const ProcessRunner::Result& result,
             const QSet<qint32>& acceptedExitCodes = {0}, const QStringList& requiredOutputMarkers = {},
             const std::optional<QString>& requiredOutputPattern = std::nullopt, bool acceptsAbortSignal = false,
             const std::optional<QUuid>& processID = std::nullopt);

    // `error` is the launch error after the runner's mapping; only its type name is kept.
    static ProcessDiagnosticRecord launchFailed(const QStringList& arguments, const QString& workingDirectory,
                                                const QDateTime& startedAt, const QDateTime& failedAt,
                                                const std::exception_ptr& error,
                                                const std::optional<QUuid>& processID = std::nullopt);
    static ProcessDiagnosticRecord launchFailed(const QStringList& arguments, const QString& workingDirectory,
                                                const QDateTime& startedAt, const QDateTime& failedAt,
                                                const std::exception& error,
                                                const std::optional<QUuid>& processID = std::nullopt);

    // "<leer>" for an empty vector, else "<tool file name> (<n> Argumente redigiert)".
    static QString redactedCommand(const QStringList& arguments);

    // Whole milliseconds from `start` to `end`, halves away from zero; 0 when negative.
    static qint64 durationMillisecondsBetween(const QDateTime& start, const QDateTime& end);

    // All must hold: every marker occurs in the combined output (ignoring case),
    // the pattern (case-sensitive) matches somewhere in it, the run was not
    // cancelled, it ended normally (or by SIGABRT when that is accepted), and its
    // status is among the accepted codes. An invalid pattern matches nothing.
    static bool acceptedExitFor(const ProcessRunner::Result& result, const QSet<qint32>& acceptedExitCodes,
                                const QStringList& requiredOutputMarkers,
                                const std::optional<QString>& requiredOutputPattern, bool acceptsAbortSignal);

    // The record as one compact JSON object with sorted keys, absent values left
    // out, the time stamp as seconds since 2001-01-01 and slashes escaped as
    // "\/"; without the line feed. Empty when it cannot be encoded.
    QByteArray jsonLine() const;
    // The German lifecycle message ("▶ Prozess gestartet: ..."), with
    // " [Prozess <ID>]" appended when the record has a process identifier.
    VisibleMessage visibleLogMessage() const;
    // Warnings about a cut or incompletely archived output and the list of
    // archived files; possibly empty.
    QList<VisibleMessage> visibleDetailMessages() const;

    bool operator==(const ProcessDiagnosticRecord&) const = default;
};

template <> struct EnumCases<ProcessDiagnosticRecord::Event> {
    static constexpr std::array values{
        std::pair{ProcessDiagnosticRecord::Event::started, std::string_view("started")},
        std::pair{ProcessDiagnosticRecord::Event::finished, std::string_view("finished")},
        std::pair{ProcessDiagnosticRecord::Event::launchFailed, std::string_view("launchFailed")},
    };
};

} // namespace veltor
