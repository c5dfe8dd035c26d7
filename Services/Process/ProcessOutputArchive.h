#pragma once

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace veltor {

// The complete output of one tool run, byte for byte and without a size limit,
// in files beside the process diagnostic log: one file per stream that printed
// anything, "<UUID>-<tool>.<stream>.log" (mode 0600) in the launch's archive
// folder (the log file's path + ".outputs", mode 0700).
//
// The runner appends every chunk it reads before the chunk enters its capped
// in-memory copy, then calls finish() once after the pipes are drained. The
// first failure (folder, file, open, write, flush or close) becomes the capture
// error, is reported once through ProcessDiagnosticLogger::reportWriteFailure,
// and stops archiving of both streams; the run itself goes on.
//
// Thread-safe: both streams' handlers may append at the same time; one lock,
// held across the file calls, serialises them.
class ProcessOutputArchive {
public:
    static constexpr const char* stdoutStream = "stdout";
    static constexpr const char* stderrStream = "stderr";

    struct Finished {
        // Stream name to absolute path, for every stream that was opened (also
        // those only partly written).
        QMap<QString, QString> files;
        std::optional<QString> captureError;
    };

    // `command` is the tool's path (the argument vector's first element, before
    // the supervisor is put in front); `directory` the archive folder. Touches no file.
    ProcessOutputArchive(const QString& command, const QString& directory);
    // Closes what is still open, ignoring errors.
    ~ProcessOutputArchive();
    ProcessOutputArchive(const ProcessOutputArchive&) = delete;
    ProcessOutputArchive& operator=(const ProcessOutputArchive&) = delete;

    // The archive folder of this launch: ProcessDiagnosticLogger::fileURL() + ".outputs".
    static QString defaultDirectory();

    const QString& directory() const { return m_directory; }
    // "<UUID>-<tool file name>", every "/" replaced by "_".
    const QString& name() const { return m_name; }

    // Appends a chunk to the stream's file, opening it on the first non-empty
    // chunk. Never throws.
    void append(QByteArrayView chunk, const QString& stream) noexcept;

    // Synchronises and closes every file and returns the files and the capture
    // error. Call once, after the last append.
    Finished finish() noexcept;

private:
    // Caller holds m_lock.
    void report(const QString& description);

    std::mutex m_lock;
    const QString m_directory;
    const QString m_name;
    QMap<QString, int> m_handles;
    QMap<QString, QString> m_files;
    std::optional<QString> m_captureError;
};

} // namespace veltor
