#include "Services/Process/ProcessDiagnosticRecord.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticErrorIdentity.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>

namespace veltor {
namespace {

const QString localFolder = QStringLiteral("<lokal>");

ProcessDiagnosticRecord baseRecord(ProcessDiagnosticRecord::Event event, const QStringList& arguments,
                                   const QDateTime& timestamp, const std::optional<QUuid>& processID)
{
    ProcessDiagnosticRecord record;
    record.schemaVersion = 1;
    record.event = event;
    record.timestamp = timestamp;
    record.command = ProcessDiagnosticRecord::redactedCommand(arguments);
    record.workingDirectory = localFolder;
    record.processID = processID;
    return record;
}

QString exitText(const std::optional<qint32>& exitCode)
{
    return exitCode ? QString::number(*exitCode) : QStringLiteral("unbekannt");
}

QString durationText(const std::optional<qint64>& milliseconds)
{
    return milliseconds ? QString::number(*milliseconds) + QStringLiteral(" ms") : QStringLiteral("Dauer unbekannt");
}

} // namespace

QString ProcessDiagnosticRecord::redactedCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return QStringLiteral("<leer>");
    return diagnostics::lastPathComponent(arguments.first()) + QStringLiteral(" (")
        + QString::number(arguments.size() - 1) + QStringLiteral(" Argumente redigiert)");
}

qint64 ProcessDiagnosticRecord::durationMillisecondsBetween(const QDateTime& start, const QDateTime& end)
{
    // Both times carry whole milliseconds, so the difference needs no rounding.
    const qint64 milliseconds = start.msecsTo(end);
    return milliseconds < 0 ? 0 : milliseconds;
}

bool ProcessDiagnosticRecord::acceptedExitFor(const ProcessRunner::Result& result,
                                              const QSet<qint32>& acceptedExitCodes,
                                              const QStringList& requiredOutputMarkers,
                                              const std::optional<QString>& requiredOutputPattern,
                                              bool acceptsAbortSignal)
{
    const QString combined = result.combined();
    if (!requiredOutputMarkers.isEmpty()) {
        const QString lowered = combined.toLower();
        for (const QString& marker : requiredOutputMarkers) {
            if (!lowered.contains(marker.toLower()))
                return false;
        }
    }
    if (requiredOutputPattern) {
        const QRegularExpression pattern(*requiredOutputPattern);
        if (!pattern.isValid() || !pattern.match(combined).hasMatch())
            return false;
    }
    if (result.wasCancelled)
        return false;
    if (result.terminatedBySignal && !(acceptsAbortSignal && result.exitCode == SIGABRT))
        return false;
    return acceptedExitCodes.contains(result.exitCode);
}

ProcessDiagnosticRecord ProcessDiagnosticRecord::started(const QStringList& arguments, const QString&,
                                                         const QDateTime& at, const std::optional<QUuid>& processID)
{
    return baseRecord(Event::started, arguments, at, processID);
}

ProcessDiagnosticRecord
ProcessDiagnosticRecord::finished(const QStringList& arguments, const QString&, const QDateTime& startedAt,
                                  const QDateTime& finishedAt, const ProcessRunner::Result& result,
                                  const QSet<qint32>& acceptedExitCodes, const QStringList& requiredOutputMarkers,
                                  const std::optional<QString>& requiredOutputPattern, bool acceptsAbortSignal,
                                  const std::optional<QUuid>& processID)
{
    ProcessDiagnosticRecord record = baseRecord(Event::finished, arguments, finishedAt, processID);
    record.durationMilliseconds = durationMillisecondsBetween(startedAt, finishedAt);
    record.exitCode = result.exitCode;
    record.signal = result.signalName();
    record.outputTruncated = result.outputTruncated;
    record.acceptedExit =
        acceptedExitFor(result, acceptedExitCodes, requiredOutputMarkers, requiredOutputPattern, acceptsAbortSignal);
    if (!result.outputFiles.isEmpty())
        record.outputFiles = result.outputFiles;
    record.outputCaptureError = result.outputCaptureError;
    record.wasCancelled = result.wasCancelled;
    return record;
}

ProcessDiagnosticRecord ProcessDiagnosticRecord::launchFailed(const QStringList& arguments, const QString&,
                                                              const QDateTime& startedAt, const QDateTime& failedAt,
                                                              const std::exception_ptr& error,
                                                              const std::optional<QUuid>& processID)
{
    ProcessDiagnosticRecord record = baseRecord(Event::launchFailed, arguments, failedAt, processID);
    record.durationMilliseconds = durationMillisecondsBetween(startedAt, failedAt);
    record.launchError = DiagnosticErrorIdentity::of(error).typeName;
    return record;
}

ProcessDiagnosticRecord ProcessDiagnosticRecord::launchFailed(const QStringList& arguments,
                                                              const QString& workingDirectory,
                                                              const QDateTime& startedAt, const QDateTime& failedAt,
                                                              const std::exception& error,
                                                              const std::optional<QUuid>& processID)
{
    ProcessDiagnosticRecord record =
        launchFailed(arguments, workingDirectory, startedAt, failedAt, std::exception_ptr(), processID);
    record.launchError = DiagnosticErrorIdentity::of(error).typeName;
    return record;
}

QByteArray ProcessDiagnosticRecord::jsonLine() const
{
    if (!timestamp.isValid())
        return {};
    // QJsonObject keeps its keys sorted, which is the order the file wants.
    QJsonObject object;
    if (acceptedExit)
        object.insert(QStringLiteral("acceptedExit"), *acceptedExit);
    object.insert(QStringLiteral("command"), command);
    if (durationMilliseconds)
        object.insert(QStringLiteral("durationMilliseconds"), *durationMilliseconds);
    object.insert(QStringLiteral("event"), toRaw(event));
    if (exitCode)
        object.insert(QStringLiteral("exitCode"), *exitCode);
    if (launchError)
        object.insert(QStringLiteral("launchError"), *launchError);
    if (outputCaptureError)
        object.insert(QStringLiteral("outputCaptureError"), *outputCaptureError);
    if (outputFiles) {
        QJsonObject files;
        for (auto it = outputFiles->cbegin(); it != outputFiles->cend(); ++it)
            files.insert(it.key(), it.value());
        object.insert(QStringLiteral("outputFiles"), files);
    }
    object.insert(QStringLiteral("outputTruncated"), outputTruncated);
    if (processID)
        object.insert(QStringLiteral("processID"), json::uuidText(*processID));
    object.insert(QStringLiteral("schemaVersion"), schemaVersion);
    if (signal)
        object.insert(QStringLiteral("signal"), *signal);
    if (stderrTail)
        object.insert(QStringLiteral("stderrTail"), *stderrTail);
    if (stdoutTail)
        object.insert(QStringLiteral("stdoutTail"), *stdoutTail);
    object.insert(QStringLiteral("timestamp"), json::toReferenceSeconds(timestamp));
    if (wasCancelled)
        object.insert(QStringLiteral("wasCancelled"), *wasCancelled);
    object.insert(QStringLiteral("workingDirectory"), workingDirectory);

    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Outside strings JSON has no '/', so escaping every one escapes exactly
    // the slashes inside strings, as the log's established format has them.
    line.replace("/", "\\/");
    return line;
}

ProcessDiagnosticRecord::VisibleMessage ProcessDiagnosticRecord::visibleLogMessage() const
{
    VisibleMessage message;
    const bool accepted = acceptedExit.value_or(false);
    switch (event) {
    case Event::started: message = {QStringLiteral("▶ Prozess gestartet: ") + command, LogLevel::info}; break;
    case Event::launchFailed:
        message = {QStringLiteral("❌ Prozessstart fehlgeschlagen: ") + command + QStringLiteral(" (")
                       + launchError.value_or(QStringLiteral("unbekannter Startfehler")) + u')',
                   LogLevel::error};
        break;
    case Event::finished:
        if (wasCancelled.value_or(false)) {
            message = {QStringLiteral("⏹ Prozess abgebrochen: ") + command + QStringLiteral(" (Exit ")
                           + exitText(exitCode) + QStringLiteral(", ") + durationText(durationMilliseconds) + u')',
                       LogLevel::info};
        } else if (signal && !accepted) {
            message = {QStringLiteral("❌ Prozess fehlgeschlagen: ") + command + QStringLiteral(" (") + *signal
                           + QStringLiteral(", Exit ") + exitText(exitCode) + QStringLiteral(", ")
                           + durationText(durationMilliseconds) + u')',
                       LogLevel::error};
        } else if (signal) {
            message = {QStringLiteral("✓ Prozess beendet: ") + command + QStringLiteral(" (Probe, ") + *signal
                           + QStringLiteral(" akzeptiert, ") + durationText(durationMilliseconds) + u')',
                       LogLevel::info};
        } else if (!accepted) {
            message = {QStringLiteral("❌ Prozess fehlgeschlagen: ") + command + QStringLiteral(" (Exit ")
                           + exitText(exitCode) + QStringLiteral(", ") + durationText(durationMilliseconds) + u')',
                       LogLevel::error};
        } else if (exitText(exitCode) == u"0") {
            message = {QStringLiteral("✓ Prozess beendet: ") + command + QStringLiteral(" (Exit 0, ")
                           + durationText(durationMilliseconds) + u')',
                       LogLevel::info};
        } else {
            message = {QStringLiteral("✓ Prozess beendet: ") + command + QStringLiteral(" (Probe, Exit ")
                           + exitText(exitCode) + QStringLiteral(" akzeptiert, ") + durationText(durationMilliseconds)
                           + u')',
                       LogLevel::info};
        }
        break;
    }
    if (processID)
        message.text += QStringLiteral(" [Prozess ") + json::uuidText(*processID) + u']';
    return message;
}

QList<ProcessDiagnosticRecord::VisibleMessage> ProcessDiagnosticRecord::visibleDetailMessages() const
{
    const QString subject = processID ? QStringLiteral("Prozess ") + json::uuidText(*processID) : command;
    QList<VisibleMessage> messages;
    if (outputTruncated) {
        messages.append({QStringLiteral("⚠ ") + subject
                             + QStringLiteral(": Ausgabepuffer gekürzt. Die angezeigte Ausgabe ist unvollständig."),
                         LogLevel::warn});
    }
    if (outputCaptureError) {
        messages.append({QStringLiteral("⚠ ") + subject + QStringLiteral(": Ausgabeaufzeichnung unvollständig. ")
                             + *outputCaptureError,
                         LogLevel::warn});
    }
    if (outputFiles && !outputFiles->isEmpty()) {
        QString text = outputCaptureError ? QStringLiteral("Teilweise gespeicherte Prozessausgaben")
                                          : QStringLiteral("Gespeicherte Prozessausgaben");
        text += QStringLiteral(", ") + subject + QStringLiteral(":\n");
        QStringList lines;
        // QMap iterates its stream names in ascending order.
        for (auto it = outputFiles->cbegin(); it != outputFiles->cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value());
        text += lines.join(u'\n');
        messages.append({text, LogLevel::info});
    }
    return messages;
}

} // namespace veltor
