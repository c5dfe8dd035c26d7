#pragma once

// Internal to the runners: what one run leaves behind besides its result, the
// complete output in the archive, the diagnostic records and the telemetry.

#include "Services/Process/ProcessOutputPump_p.h"
#include "Services/Process/ProcessRunner.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace veltor::detail {

// The acceptance options that only the diagnostic record looks at.
struct RunAcceptance {
    QSet<qint32> acceptedExitCodes{0};
    QStringList requiredOutputMarkers;
    std::optional<QString> requiredOutputPattern;
    bool acceptsAbortSignal = false;
};

// The archive, the diagnostic log and the telemetry of one run, behind one
// small interface so both runners call them at the same points. Nothing here
// throws; failures are reported by the diagnostics themselves.
class ProcessRunRecorder {
public:
    // `command` is the tool's argument vector (before the supervisor is put in
    // front). Emits the launch request.
    ProcessRunRecorder(const QUuid& runID, const QStringList& command, const QString& workingDirectory);
    ~ProcessRunRecorder();
    ProcessRunRecorder(const ProcessRunRecorder&) = delete;
    ProcessRunRecorder& operator=(const ProcessRunRecorder&) = delete;

    const QUuid& runID() const { return m_runID; }

    // Archive: every chunk, before it enters any capped copy; then finish once.
    void archive(QByteArrayView chunk, OutputStream stream) noexcept;
    struct Archived {
        QMap<QString, QString> files;
        std::optional<QString> captureError;
    };
    Archived finishArchive() noexcept;

    // Telemetry.
    void didStart(pid_t pid) noexcept;
    void launchFailed(const std::exception_ptr& error) noexcept;
    void requestCancellation(const QString& reason) noexcept;
    void terminated(pid_t pid, qint32 exitCode, bool signal) noexcept;
    void outputDrained(const ProcessRunner::Result& result) noexcept;

    // The process diagnostic log.
    void recordStarted(const QDateTime& at) noexcept;
    void recordFinished(const QDateTime& startedAt, const QDateTime& finishedAt, const ProcessRunner::Result& result,
                        const RunAcceptance& acceptance) noexcept;
    void recordLaunchFailed(const QDateTime& startedAt, const QDateTime& failedAt,
                            const std::exception_ptr& error) noexcept;

    // The bounded text tails a streaming run keeps for its result.
    void appendTail(OutputStream stream, const QString& text) noexcept;
    struct Tails {
        QString stdoutText;
        QString stderrText;
        bool truncated = false;
    };
    Tails tails() const;

private:
    struct Parts;
    const QUuid m_runID;
    const QStringList m_command;
    const QString m_workingDirectory;
    std::unique_ptr<Parts> m_parts;
};

} // namespace veltor::detail
