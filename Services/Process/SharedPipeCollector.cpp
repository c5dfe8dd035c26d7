#include "Services/Process/SharedPipeCollector.h"

namespace veltor {
namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a lead byte starts; 1 for anything else.
qsizetype sequenceLength(char byte)
{
    const auto lead = static_cast<unsigned char>(byte);
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// `head` without a sequence that the cut left incomplete at its end.
QByteArrayView wholeHead(QByteArrayView head)
{
    qsizetype start = head.size();
    while (start > 0 && head.size() - start < 4 && isContinuation(head[start - 1]))
        --start;
    if (start == 0 || head.size() - start >= 4)
        return head;
    const qsizetype lead = start - 1;
    return sequenceLength(head[lead]) > head.size() - lead ? head.first(lead) : head;
}

// `tail` without the continuation bytes of a sequence cut at its start.
QByteArrayView wholeTail(QByteArrayView tail)
{
    qsizetype skip = 0;
    while (skip < tail.size() && skip < 3 && isContinuation(tail[skip]))
        ++skip;
    return tail.sliced(skip);
}

} // namespace

SharedPipeCollector::SharedPipeCollector(std::optional<qint64> limit, Keep keep) : m_limit(limit)
{
    if (!limit)
        return;
    m_headLimit = *limit;
    const qint64 half = *limit / 2;
    if (keep == Keep::headAndTail && half - omissionMarker.size() > 0) {
        m_headLimit = *limit - half;
        m_tailLimit = half - omissionMarker.size();
    }
}

void SharedPipeCollector::append(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_limit) {
        m_data.append(chunk);
        return;
    }
    const qint64 room = m_headLimit - qint64(m_data.size());
    if (room > 0) {
        const qsizetype taken = qsizetype(std::min<qint64>(room, chunk.size()));
        m_data.append(chunk.first(taken));
        chunk = chunk.sliced(taken);
        if (chunk.isEmpty())
            return;
    }
    if (m_tailLimit == 0) {
        m_truncated = true;
        return;
    }
    m_tail.append(chunk);
    // Trimmed in batches, so a stream of small chunks is not copied per chunk.
    // What stays is enough to tell whether the whole stream fits after all.
    const qint64 kept = m_tailLimit + omissionMarker.size();
    if (m_tail.size() > 2 * kept) {
        m_tail.remove(0, m_tail.size() - qsizetype(kept));
        m_truncated = true;
    }
}

QByteArray SharedPipeCollector::data() const
{
    std::lock_guard lock(m_mutex);
    if (m_tail.isEmpty())
        return m_data;
    if (!m_truncated && m_tail.size() <= m_tailLimit + omissionMarker.size())
        return m_data + m_tail; // everything fits: nothing was left out
    QByteArray result = wholeHead(m_data).toByteArray();
    result += omissionMarker;
    result += wholeTail(QByteArrayView(m_tail).last(std::min<qsizetype>(m_tail.size(), m_tailLimit)));
    return result;
}

bool SharedPipeCollector::truncated() const
{
    std::lock_guard lock(m_mutex);
    return m_truncated || m_tail.size() > m_tailLimit + omissionMarker.size();
}

} // namespace veltor
