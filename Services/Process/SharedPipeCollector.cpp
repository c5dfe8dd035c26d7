#include "Services/Process/SharedPipeCollector.h"

namespace veltor {

void SharedPipeCollector::append(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_limit) {
        m_data.append(chunk);
        return;
    }
    const qint64 room = *m_limit - qint64(m_data.size());
    if (room <= 0) {
        m_truncated = true;
    } else if (room < qint64(chunk.size())) {
        m_data.append(chunk.first(qsizetype(room)));
        m_truncated = true;
    } else {
        m_data.append(chunk);
    }
}

QByteArray SharedPipeCollector::data() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

bool SharedPipeCollector::truncated() const
{
    std::lock_guard lock(m_mutex);
    return m_truncated;
}

} // namespace veltor
