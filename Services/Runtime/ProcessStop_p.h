#pragma once

// Internal to the runtime: how an isolated process refuses to go on.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace veltor::detail {

// The exit status of a refused test-isolation set-up or containment check
// (EX_CONFIG of <sysexits.h>).
inline constexpr int isolationExitStatus = 78;

// Writes all of `text` to standard error with write(2): no buffer to flush, and
// safe on any thread while the process is about to end.
inline void writeToStandardError(const QByteArray& text)
{
    const char* data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// Ends the process at once with the isolation exit status. _Exit, not exit: the
// stop may come from any thread, and running static destructors while other
// threads still work could crash instead of stopping cleanly.
[[noreturn]] inline void endProcessRefused()
{
    std::_Exit(isolationExitStatus);
}

// "Veltor: <message>" and a line feed, then the end of the process.
[[noreturn]] inline void stopProcess(const char* message)
{
    writeToStandardError(QByteArray("Veltor: ") + message + '\n');
    endProcessRefused();
}

} // namespace veltor::detail
