#include "Services/Process/ProcessOutputPump_p.h"

#include "Services/Core/LineBreaks.h"

#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"

#include <QChar>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltor::detail {
namespace {

constexpr std::size_t chunkSize = 64 * 1024;

int index(OutputStream stream)
{
    return stream == OutputStream::standardOutput ? 0 : 1;
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool isControlOrFormat(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString streamName(OutputStream stream)
{
    return stream == OutputStream::standardOutput ? QStringLiteral("stdout") : QStringLiteral("stderr");
}

ProcessOutputPump::ProcessOutputPump()
{
    for (int i = 0; i < 2; ++i) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            const int error = errno;
            closeAll();
            throw PosixError(error, QStringLiteral("pipe"));
        }
        m_read[i] = fds[0];
        m_write[i] = fds[1];
        ::fcntl(m_read[i], F_SETFL, ::fcntl(m_read[i], F_GETFL) | O_NONBLOCK);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const int error = errno;
        closeAll();
        throw PosixError(error, QStringLiteral("eventfd"));
    }
}

ProcessOutputPump::~ProcessOutputPump()
{
    closeAll();
}

void ProcessOutputPump::closeAll() noexcept
{
    for (int i = 0; i < 2; ++i) {
        closeQuietly(m_read[i]);
        closeQuietly(m_write[i]);
    }
    closeQuietly(m_wake);
}

int ProcessOutputPump::writeEnd(OutputStream stream) const
{
    return m_write[index(stream)];
}

void ProcessOutputPump::closeWriteEnds() noexcept
{
    closeQuietly(m_write[0]);
    closeQuietly(m_write[1]);
}

void ProcessOutputPump::wake() noexcept
{
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

void ProcessOutputPump::clearWake() noexcept
{
    std::uint64_t count = 0;
    (void)!::read(m_wake, &count, sizeof count);
}

void ProcessOutputPump::readOnce(OutputStream stream, const ChunkHandler& handler)
{
    const int i = index(stream);
    char buffer[chunkSize];
    for (;;) {
        const ssize_t got = ::read(m_read[i], buffer, sizeof buffer);
        if (got > 0) {
            handler(stream, QByteArrayView(buffer, got));
            return;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        m_ended[i] = true; // end of stream, or an error that ends it
        return;
    }
}

void ProcessOutputPump::pumpUntilExit(ChildProcess& process, const ChunkHandler& handler)
{
    const int exitFd = process.exitDescriptor();
    for (;;) {
        pollfd fds[4] = {
            {m_ended[0] ? -1 : m_read[0], POLLIN, 0},
            {m_ended[1] ? -1 : m_read[1], POLLIN, 0},
            {exitFd, POLLIN, 0},
            {m_wake, POLLIN, 0},
        };
        // Without a pidfd the end is noticed by polling the child.
        const int ready = ::poll(fds, 4, exitFd >= 0 ? -1 : 10);
        if (ready < 0 && errno != EINTR)
            throw PosixError(errno, QStringLiteral("poll"));
        if (ready <= 0) {
            if (exitFd < 0 && process.tryReap())
                return;
            continue;
        }
        if (fds[3].revents)
            clearWake();
        if (fds[0].revents)
            readOnce(OutputStream::standardOutput, handler);
        if (fds[1].revents)
            readOnce(OutputStream::standardError, handler);
        if ((fds[2].revents || exitFd < 0) && process.tryReap())
            return;
    }
}

bool ProcessOutputPump::drain(const ChunkHandler& handler, const std::function<bool()>& shouldAbandon)
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> abandonDeadline;
    while (!m_ended[0] || !m_ended[1]) {
        if (!abandonDeadline && shouldAbandon && shouldAbandon())
            abandonDeadline = Clock::now() + std::chrono::milliseconds(abandonedDrainMilliseconds);
        if (abandonDeadline && Clock::now() >= *abandonDeadline)
            return false;
        pollfd fds[3] = {
            {m_ended[0] ? -1 : m_read[0], POLLIN, 0},
            {m_ended[1] ? -1 : m_read[1], POLLIN, 0},
            {m_wake, POLLIN, 0},
        };
        const int ready = ::poll(fds, 3, abandonDeadline ? 0 : -1);
        if (ready < 0 && errno != EINTR)
            throw PosixError(errno, QStringLiteral("poll"));
        if (ready < 0)
            continue;
        const bool output = fds[0].revents || fds[1].revents;
        if (fds[2].revents)
            clearWake();
        if (abandonDeadline && !output)
            return false; // nothing more is waiting; whatever holds the pipes may go on
        if (fds[0].revents)
            readOnce(OutputStream::standardOutput, handler);
        if (fds[1].revents)
            readOnce(OutputStream::standardError, handler);
    }
    return true;
}

QString trimControlAndFormat(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end) {
        const QChar c = line.at(begin);
        const bool pair = c.isHighSurrogate() && begin + 1 < end && line.at(begin + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(c, line.at(begin + 1)) : c.unicode();
        if (!isControlOrFormat(codePoint))
            break;
        begin += pair ? 2 : 1;
    }
    while (end > begin) {
        const QChar c = line.at(end - 1);
        const bool pair = c.isLowSurrogate() && end - 2 >= begin && line.at(end - 2).isHighSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(line.at(end - 2), c) : c.unicode();
        if (!isControlOrFormat(codePoint))
            break;
        end -= pair ? 2 : 1;
    }
    return begin == 0 && end == line.size() ? line : line.mid(begin, end - begin);
}

QString trimLineBreaks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && isLineBreak(text.at(end - 1)))
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace veltor::detail
