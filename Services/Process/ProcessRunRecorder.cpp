#include "Services/Process/ProcessRunRecorder_p.h"

#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/ProcessTelemetry.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Process/ProcessDiagnosticOutputTails.h"
#include "Services/Process/ProcessDiagnosticRecord.h"
#include "Services/Process/ProcessOutputArchive.h"

namespace veltor::detail {

struct ProcessRunRecorder::Parts {
    Parts(const QUuid& runID, const QStringList& command, const QString& workingDirectory)
        : archive(command.value(0), ProcessOutputArchive::defaultDirectory())
        , telemetry(runID, command, workingDirectory, DiagnosticCorrelation::current())
    {}
    ProcessOutputArchive archive;
    ProcessTelemetry telemetry;
    ProcessDiagnosticOutputTails tails;
};

ProcessRunRecorder::ProcessRunRecorder(const QUuid& runID, const QStringList& command, const QString& workingDirectory)
    : m_runID(runID)
    , m_command(command)
    , m_workingDirectory(workingDirectory)
    , m_parts(std::make_unique<Parts>(runID, command, workingDirectory))
{}

ProcessRunRecorder::~ProcessRunRecorder() = default;

void ProcessRunRecorder::archive(QByteArrayView chunk, OutputStream stream) noexcept
{
    m_parts->archive.append(chunk, streamName(stream));
}

ProcessRunRecorder::Archived ProcessRunRecorder::finishArchive() noexcept
{
    auto finished = m_parts->archive.finish();
    return {std::move(finished.files), std::move(finished.captureError)};
}

void ProcessRunRecorder::didStart(pid_t pid) noexcept
{
    m_parts->telemetry.didStart(pid);
}

void ProcessRunRecorder::launchFailed(const std::exception_ptr& error) noexcept
{
    m_parts->telemetry.launchFailed(error);
}

void ProcessRunRecorder::requestCancellation(const QString& reason) noexcept
{
    m_parts->telemetry.requestCancellation(reason);
}

void ProcessRunRecorder::terminated(pid_t pid, qint32 exitCode, bool signal) noexcept
{
    m_parts->telemetry.terminated(pid, exitCode, signal);
}

void ProcessRunRecorder::outputDrained(const ProcessRunner::Result& result) noexcept
{
    m_parts->telemetry.outputDrained(result);
}

void ProcessRunRecorder::recordStarted(const QDateTime& at) noexcept
{
    try {
        ProcessDiagnosticLogger::record(ProcessDiagnosticRecord::started(m_command, m_workingDirectory, at, m_runID));
    } catch (...) {
        // Diagnostics never fail a run.
    }
}

void ProcessRunRecorder::recordFinished(const QDateTime& startedAt, const QDateTime& finishedAt,
                                        const ProcessRunner::Result& result, const RunAcceptance& acceptance) noexcept
{
    try {
        ProcessDiagnosticLogger::record(ProcessDiagnosticRecord::finished(
            m_command, m_workingDirectory, startedAt, finishedAt, result, acceptance.acceptedExitCodes,
            acceptance.requiredOutputMarkers, acceptance.requiredOutputPattern, acceptance.acceptsAbortSignal,
            m_runID));
    } catch (...) {}
}

void ProcessRunRecorder::recordLaunchFailed(const QDateTime& startedAt, const QDateTime& failedAt,
                                            const std::exception_ptr& error) noexcept
{
    try {
        ProcessDiagnosticLogger::record(
            ProcessDiagnosticRecord::launchFailed(m_command, m_workingDirectory, startedAt, failedAt, error, m_runID));
    } catch (...) {}
}

void ProcessRunRecorder::appendTail(OutputStream stream, const QString& text) noexcept
{
    try {
        if (stream == OutputStream::standardOutput)
            m_parts->tails.appendStdout(text);
        else
            m_parts->tails.appendStderr(text);
    } catch (...) {}
}

ProcessRunRecorder::Tails ProcessRunRecorder::tails() const
{
    const auto snapshot = m_parts->tails.snapshot();
    return {snapshot.stdoutText, snapshot.stderrText, snapshot.truncated};
}

} // namespace veltor::detail
