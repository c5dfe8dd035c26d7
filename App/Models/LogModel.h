#pragma once

#include "App/Models/LogFileWriteState.h"
#include "Services/Core/Async.h"
#include "Services/Diagnostics/LogLevel.h"
#include "Services/Diagnostics/LogSinks.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

// The application's activity log (GUI thread). Every subsystem reports through
// log(); each message becomes one time-stamped line for the console (newest
// 500), the session log file of this process (appended on a serial writer
// queue, rotated into numbered segments) and the run capture (newest 2000).
//
// The model does not know the application model: an error that should be shown
// to the user is announced with errorAlertRequested(), which the application
// wiring connects to its alert queue. Dialogues and the file manager are not
// part of the engine either: the shell installs them with setInteraction().
class LogModel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 defaultRotationBytes = 52'428'800; // 50 MiB
    static constexpr int consoleCapacity = 500;
    static constexpr int runCaptureCapacity = 2000;
    // The web address in the credit line of run summaries.
    static constexpr const char* makerWebAddress = "https://kestrix.dev";

    // One console entry.
    struct LogEntry {
        qint64 id = 0;
        QString text; // the whole line, time prefix included
        LogLevel level = LogLevel::info;

        // The text without its "[HH:mm:ss.SSS]" prefix, trimmed.
        QString message() const;
        // Level error, or a message beginning "[fehler]", "❌", "error:" or
        // "[error]" (ignoring case).
        bool isError() const;
        // Never together with isError(): level warn, or a message beginning
        // "⚠", "[warnung]", "warning:", "[warning]" or "[w::" (ignoring case).
        bool isWarning() const;

        bool operator==(const LogEntry&) const = default;
    };

    // One line of the settings block of a run summary.
    struct RunSummaryEntry {
        RunSummaryEntry(QString label, QString value) : label(std::move(label)), value(std::move(value)) {}
        QString label;
        QString value;
    };

    // What the log needs of the interface. Every hook is optional; a missing
    // dialogue counts as cancelled, a missing revealer does nothing.
    struct Interaction {
        enum class SaveChoice { visibleEntries, fullSession, cancel };
        // The save prompt: title, message and the three buttons (view, full, cancel).
        std::function<SaveChoice(const QString& title, const QString& message, const QStringList& buttons)>
            askSaveChoice;
        // A save panel for plain text with `defaultName`; allows creating folders and
        // accepts only paths without white space. Empty when cancelled.
        std::function<QString(const QString& defaultName)> chooseSaveFile;
        // An open panel for one folder (creating folders allowed) whose confirm
        // button reads `confirmLabel`. Empty when cancelled.
        std::function<QString(const QString& confirmLabel)> chooseFolder;
        // Shows and selects `path` in the file manager.
        std::function<void(const QString& path)> reveal;
    };

    // `logFileURL` empty: a new session file "veltor_<yyyy-MM-dd_HH-mm-ss>_<8 hex>.log"
    // in "<application support>/Veltor/logs" (the temporary folder when there is
    // no application-support folder). `rotationBytes` below 1 counts as 1.
    explicit LogModel(const QString& logFileURL = {}, qint64 rotationBytes = defaultRotationBytes,
                      QObject* parent = nullptr);
    ~LogModel() override;

    // --- Logging ---------------------------------------------------------------
    // Never fails. `debugEnabled` is accepted for callers and changes nothing.
    void log(const QString& message, LogLevel level = LogLevel::info, bool debugEnabled = false,
             bool persistToFile = true);
    // Logs every non-empty line of tool output as "  <line>" (blanks and tabs trimmed).
    void logOutput(const QString& output);
    // Empties the console; the run capture, the file and the id sequence go on.
    void clearLog();

    const QList<LogEntry>& consoleLines() const { return m_consoleLines; }
    bool lastClearStoredLogsFailed() const { return m_lastClearStoredLogsFailed; }
    qint64 logsSinceLastClear() const { return m_logsSinceLastClear; }
    const QStringList& runLogBuffer() const { return m_runLogBuffer; }
    qint64 runLogDroppedLines() const { return m_runLogDroppedLines; }
    qint64 consoleClearGeneration() const { return m_consoleClearGeneration; }
    qint64 logIDCounter() const { return m_logIDCounter; }
    const QString& logFileURL() const { return m_logFileURL; }
    qint64 rotationBytes() const { return m_rotationBytes; }
    const std::shared_ptr<LogFileWriteState>& fileWriteState() const { return m_fileWriteState; }

    void setInteraction(Interaction interaction) { m_interaction = std::move(interaction); }

    // --- Session log file --------------------------------------------------------
    // Queues `text` and a line feed for the session file and returns at once.
    void appendToLogFile(const QString& text);
    // A file appender for any thread. It holds the file, the rotation size and the
    // write state itself and keeps working after the model is gone (only the
    // failure alert then stops).
    LogFileAppender makeFileAppender() const;
    // Waits until every append queued before it is written, then throws the first
    // recorded write failure, if any.
    void flushLogFile() const;
    // The whole session: every segment in order, then the current file. Waits for
    // the writer first; throws the recorded write failure, a listing or reading
    // error, or FileError(fileReadInapplicableStringEncoding) for bytes that are
    // not UTF-8.
    QString completeSessionLog() const;
    // The rotated segments of `sessionLog` ("<file>.<n>", n > 0), ascending by n.
    // Throws PosixError when the folder cannot be listed.
    static QStringList sessionSegments(const QString& sessionLog);

    // --- Run capture and run summary ------------------------------------------------
    void startRunCapture();
    // The captured lines (a truncation notice first when lines were dropped),
    // joined by line feeds; empties the capture. Never fails.
    QString captureRunLog();
    // Writes "<sample>_veltor_<yyyy-MM-dd_HH-mm>_<UUID>.txt" into `outputDir`
    // (which is not created) and logs one line about it. Never fails its caller.
    void writeRunSummary(const QString& title, const QString& sampleName, const QString& outputDir,
                         const QList<RunSummaryEntry>& settings, const QString& outcome, double durationSeconds);
    // The text of a run summary (what writeRunSummary() writes), at `now`.
    static QString runSummaryText(const QString& title, const QString& sampleName,
                                  const QList<RunSummaryEntry>& settings, const QString& outcome,
                                  double durationSeconds, const QDateTime& now);
    // The file name of a run summary for `sampleName` at `now`.
    static QString runSummaryFileName(const QString& sampleName, const QDateTime& now);
    // "2 min 5 s", "59 s"; the localised "unavailable" text for non-finite or huge values.
    static QString durationText(double seconds);
    // Writes `text` as UTF-8 atomically to `path`, replacing a file there. On failure
    // logs an "[Fehler]" line (which raises the alert) and returns false.
    bool writeDataFile(const QString& text, const QString& path);

    // --- Housekeeping and export ----------------------------------------------------
    // Deletes earlier sessions' log files (regular files only) from the logs folder;
    // the current file and its segments stay. Returns the deleted files.
    QStringList clearStoredLogFiles();
    // Deletes earlier sessions' log files older than the retention (days given, or
    // the "logRetentionDays" preference). Failures go to the system log only.
    void pruneOldLogFiles(std::optional<qint64> retentionDays = std::nullopt,
                          const QDateTime& now = QDateTime::currentDateTime());
    // The text to export: the whole session, or the entries' lines (the console
    // when none are given) joined by line feeds.
    QString logExportContent(bool fullSession, const std::optional<QList<LogEntry>>& visibleEntries = {}) const;
    // The save dialogue for the given entries (the console when none are given) or
    // the complete session.
    void saveLog(const std::optional<QList<LogEntry>>& visibleEntries = {});
    // Shows the current session file in the file manager.
    void revealLogInFinder();

    // --- Diagnostic bundle ---------------------------------------------------------
    // Asks for a folder and exports a diagnostic bundle into a new
    // "Veltor-Diagnostics-<UUID>" folder there, in the background; emits
    // diagnosticBundleExportFinished() when done (also when cancelled or failed).
    void exportDiagnosticBundle();
    // The background part: waits for the three log writers and runs the exporter.
    // Returns the bundle folder; throws what the exporter throws.
    static QString writeDiagnosticBundle(const QString& bundle, const QString& sessionLog,
                                         const std::shared_ptr<LogFileWriteState>& sessionState);

signals:
    // A text for the application's error alert.
    void errorAlertRequested(const QString& text);
    void diagnosticBundleExportFinished(const QString& bundleOrEmpty);

    void consoleLinesChanged();
    void lastClearStoredLogsFailedChanged();
    void logsSinceLastClearChanged();
    void runLogBufferChanged();
    void runLogDroppedLinesChanged();
    void consoleClearGenerationChanged();
    void logIDCounterChanged();

private:
    void setLastClearStoredLogsFailed(bool value);
    void setRunLogDroppedLines(qint64 value);

    QList<LogEntry> m_consoleLines;
    bool m_lastClearStoredLogsFailed = false;
    qint64 m_logsSinceLastClear = 0;
    QStringList m_runLogBuffer;
    qint64 m_runLogDroppedLines = 0;
    qint64 m_consoleClearGeneration = 0;
    qint64 m_logIDCounter = 0;
    QString m_logFileURL;
    qint64 m_rotationBytes;
    std::shared_ptr<LogFileWriteState> m_fileWriteState;
    Interaction m_interaction;
    LogFileAppender m_appender;
    BackgroundTask m_bundleTask;
};

// Connects the process diagnostic log to `model`: its messages go to the console
// and run capture on the model's thread (not to the file), and its file blocks go
// straight to the session file through the model's appender. Called once by the
// application wiring after the model is created.
void installProcessDiagnosticSinks(LogModel& model);

} // namespace veltor
