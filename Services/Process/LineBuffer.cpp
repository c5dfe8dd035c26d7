#include "Services/Process/LineBuffer.h"

namespace veltor {

QStringList LineBuffer::append(QByteArrayView chunk)
{
    std::lock_guard lock(m_mutex);
    if (chunk.size() >= maxBufferedBytes) {
        // Nothing held before survives a chunk this large; copy only its tail.
        m_buffer = chunk.last(maxBufferedBytes).toByteArray();
    } else {
        m_buffer.append(chunk);
        if (m_buffer.size() > maxBufferedBytes)
            m_buffer.remove(0, m_buffer.size() - maxBufferedBytes);
    }

    QStringList lines;
    const char* bytes = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(QString::fromUtf8(bytes + start, i - start));
        // CR LF is one line end when both have arrived; a CR at the very end of
        // the buffer ends its line now, and a LF opening the next chunk then
        // yields one empty line.
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start > 0)
        m_buffer.remove(0, start); // one move of the unfinished tail per chunk
    return lines;
}

QStringList LineBuffer::flushRecords()
{
    std::lock_guard lock(m_mutex);
    if (m_buffer.isEmpty())
        return {};
    QStringList rest{QString::fromUtf8(m_buffer)};
    m_buffer.clear();
    return rest;
}

QString LineBuffer::flush()
{
    const QStringList rest = flushRecords();
    return rest.isEmpty() ? QString() : rest.first();
}

} // namespace veltor
