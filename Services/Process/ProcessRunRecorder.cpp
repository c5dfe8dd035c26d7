#include "Services/Process/ProcessRunRecorder_p.h"

#include <mutex>

namespace veltor::detail {

// Until the diagnostics exist this records only the tails.
struct ProcessRunRecorder::Parts {
    mutable std::mutex lock;
    QString tails[2];
    bool truncated = false;
};

ProcessRunRecorder::ProcessRunRecorder(const QUuid& runID, const QStringList& command, const QString& workingDirectory)
    : m_runID(runID), m_command(command), m_workingDirectory(workingDirectory), m_parts(std::make_unique<Parts>())
{
}

ProcessRunRecorder::~ProcessRunRecorder() = default;

void ProcessRunRecorder::archive(QByteArrayView, OutputStream) noexcept {}

ProcessRunRecorder::Archived ProcessRunRecorder::finishArchive() noexcept { return {}; }

void ProcessRunRecorder::didStart(pid_t) noexcept {}
void ProcessRunRecorder::launchFailed(const std::exception_ptr&) noexcept {}
void ProcessRunRecorder::requestCancellation(const QString&) noexcept {}
void ProcessRunRecorder::terminated(pid_t, qint32, bool) noexcept {}
void ProcessRunRecorder::outputDrained(const ProcessRunner::Result&) noexcept {}
void ProcessRunRecorder::recordStarted(const QDateTime&) noexcept {}
void ProcessRunRecorder::recordFinished(const QDateTime&, const QDateTime&, const ProcessRunner::Result&,
                                        const RunAcceptance&) noexcept
{
}
void ProcessRunRecorder::recordLaunchFailed(const QDateTime&, const QDateTime&, const std::exception_ptr&) noexcept {}

void ProcessRunRecorder::appendTail(OutputStream stream, const QString& text) noexcept
{
    constexpr qsizetype maximum = 12'000;
    std::lock_guard lock(m_parts->lock);
    QString& tail = m_parts->tails[stream == OutputStream::standardOutput ? 0 : 1];
    tail += text;
    if (tail.size() > maximum) {
        tail = tail.right(maximum);
        m_parts->truncated = true;
    }
}

ProcessRunRecorder::Tails ProcessRunRecorder::tails() const
{
    std::lock_guard lock(m_parts->lock);
    return {m_parts->tails[0], m_parts->tails[1], m_parts->truncated};
}

} // namespace veltor::detail
