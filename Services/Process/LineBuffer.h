#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <mutex>

namespace veltor {

// Turns the byte chunks of one output pipe into complete text lines, holding
// back the unfinished tail for the next chunk. A line ends at a line feed, a
// carriage return, or a carriage return and line feed arriving together, so
// progress bars that redraw one line become a series of lines. Lines are decoded
// as UTF-8 only once complete, so a character split across chunks stays whole;
// invalid bytes become U+FFFD. Thread-safe: every operation holds the lock for
// its whole duration.
class LineBuffer {
public:
    // The most unfinished bytes held after append(); older bytes are dropped
    // without notice, which may cut the head of a very long line.
    static constexpr qsizetype maxBufferedBytes = 4 * 1024 * 1024;

    // Adds one chunk; returns the lines that are now complete, in order, without
    // separators. Empty lines are returned as they are.
    QStringList append(QByteArrayView chunk);
    // The unfinished remainder as a one-element list (empty when nothing is
    // held); empties the buffer.
    QStringList flushRecords();
    // The unfinished remainder, or the empty text; empties the buffer.
    QString flush();

private:
    std::mutex m_mutex;
    // Received bytes not yet returned; holds no CR or LF after append().
    QByteArray m_buffer;
};

} // namespace veltor
