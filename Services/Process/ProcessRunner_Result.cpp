#include "Services/Process/ProcessRunner.h"

#include <csignal>

namespace veltor {

ProcessRunner::Result::Result(QString stdoutText, QString stderrText, qint32 exitCode, bool terminatedBySignal,
                              bool outputTruncated)
    : stdoutText(std::move(stdoutText))
    , stderrText(std::move(stderrText))
    , exitCode(exitCode)
    , terminatedBySignal(terminatedBySignal)
    , outputTruncated(outputTruncated)
{}

bool ProcessRunner::Result::isSuccess() const
{
    return exitCode == 0 && !terminatedBySignal && !wasCancelled && !timedOut;
}

QString ProcessRunner::Result::combined() const
{
    if (stdoutText.isEmpty())
        return stderrText;
    if (stderrText.isEmpty())
        return stdoutText;
    return stdoutText + u'\n' + stderrText;
}

std::optional<QString> ProcessRunner::Result::signalName() const
{
    if (!terminatedBySignal)
        return std::nullopt;
    // By the host's signal numbers, not by fixed values from another system.
    switch (exitCode) {
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGKILL: return QStringLiteral("SIGKILL");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGPIPE: return QStringLiteral("SIGPIPE");
    case SIGTERM: return QStringLiteral("SIGTERM");
    default: return QStringLiteral("Signal ") + QString::number(exitCode);
    }
}

} // namespace veltor
