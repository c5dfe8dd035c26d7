#pragma once

// Internal to the runners: the pipes of one run and the loop that reads them.

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace veltor {

class ChildProcess;

namespace detail {

enum class OutputStream { standardOutput, standardError };

// "stdout" or "stderr", the stream names of the archive and the diagnostics.
QString streamName(OutputStream stream);

// The two output pipes of one run and a wake-up descriptor, and the loop that
// reads them on the run's own thread. Reading on one thread is what keeps the
// line callbacks of both streams from ever overlapping, and it serves chunks
// in arrival order across the streams.
class ProcessOutputPump {
public:
    using ChunkHandler = std::function<void(OutputStream, QByteArrayView)>;

    // How long an abandoned drain goes on reading what is still arriving.
    static constexpr int abandonedDrainMilliseconds = 2000;

    // Creates both pipes (close-on-exec; read ends non-blocking) and the
    // wake-up descriptor. Throws PosixError.
    ProcessOutputPump();
    ~ProcessOutputPump();
    ProcessOutputPump(const ProcessOutputPump&) = delete;
    ProcessOutputPump& operator=(const ProcessOutputPump&) = delete;

    // The descriptor the child writes the stream into.
    int writeEnd(OutputStream stream) const;
    // Closes this process's copies of the write ends, so the end of the
    // stream is seen once every process of the run has closed its copy.
    void closeWriteEnds() noexcept;

    // Wakes drain() from any thread, so it notices an abandonment at once.
    void wake() noexcept;

    // Hands every chunk to `handler` until `process` has ended and been reaped.
    void pumpUntilExit(ChildProcess& process, const ChunkHandler& handler);

    // Reads both pipes to their end: until every process that inherited a
    // write end has closed it. Once `shouldAbandon` answers true it reads only
    // what is ready (for at most abandonedDrainMilliseconds) and then stops, so a
    // stray that holds a pipe cannot keep a cancelled run from ending. Returns
    // whether both streams reached their end.
    bool drain(const ChunkHandler& handler, const std::function<bool()>& shouldAbandon);

private:
    // Reads one chunk from the stream; marks its end.
    void readOnce(OutputStream stream, const ChunkHandler& handler);
    void clearWake() noexcept;
    void closeAll() noexcept;

    int m_read[2] = {-1, -1};
    int m_write[2] = {-1, -1};
    bool m_ended[2] = {false, false};
    int m_wake = -1;
};

// Trims control and format characters (Unicode Cc and Cf, which include tab,
// line feed and carriage return) at both ends of a line.
QString trimControlAndFormat(const QString& line);
// Trims line feed, vertical tab, form feed, carriage return, next line, line
// separator and paragraph separator at both ends.
QString trimLineBreaks(const QString& text);

} // namespace detail
} // namespace veltor
