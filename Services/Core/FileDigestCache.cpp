#include "Services/Core/FileDigestCache.h"

#include <chrono>

namespace veltor {

FileDigestCache::FileDigestCache(size_t capacity) : m_capacity(capacity > 0 ? capacity : 1)
{}

FileDigestCache& FileDigestCache::shared()
{
    static FileDigestCache cache(65536);
    return cache;
}

std::optional<QString> FileDigestCache::find(const FileContentIdentity& identity)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(identity);
    if (found == m_entries.end())
        return std::nullopt;
    m_ages.splice(m_ages.begin(), m_ages, found->second.age);
    return found->second.digest;
}

void FileDigestCache::insert(const FileContentIdentity& identity, const QString& digest)
{
    const std::lock_guard lock(m_mutex);
    insertLocked(identity, digest);
}

void FileDigestCache::insertLocked(const FileContentIdentity& identity, const QString& digest)
{
    if (const auto found = m_entries.find(identity); found != m_entries.end()) {
        found->second.digest = digest;
        m_ages.splice(m_ages.begin(), m_ages, found->second.age);
        return;
    }
    m_ages.push_front(identity);
    m_entries.emplace(identity, Entry{digest, m_ages.begin()});
    while (m_entries.size() > m_capacity) {
        m_entries.erase(m_ages.back());
        m_ages.pop_back();
    }
}

std::optional<QString> FileDigestCache::digest(const FileContentIdentity& identity, const CancellationToken& token,
                                               const std::function<std::optional<QString>()>& compute)
{
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (const auto found = m_entries.find(identity); found != m_entries.end()) {
                m_ages.splice(m_ages.begin(), m_ages, found->second.age);
                return found->second.digest;
            }
            if (!m_inFlight.contains(identity))
                break;
            // Another thread reads the same bytes: wait for its digest rather
            // than read them a second time. It may fail; then this one tries.
            m_computed.wait_for(lock, std::chrono::milliseconds(100));
            if (token.isCancelled()) {
                lock.unlock();
                token.throwIfCancelled();
            }
        }
        m_inFlight.emplace(identity, 1);
        ++m_computations;
    }
    const auto finish = [this, &identity](const std::optional<QString>& digest) {
        {
            const std::lock_guard lock(m_mutex);
            m_inFlight.erase(identity);
            if (digest)
                insertLocked(identity, *digest);
        }
        m_computed.notify_all();
    };
    std::optional<QString> computed;
    try {
        computed = compute();
    } catch (...) {
        finish(std::nullopt);
        throw;
    }
    finish(computed);
    return computed;
}

void FileDigestCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_ages.clear();
}

size_t FileDigestCache::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

quint64 FileDigestCache::computations() const
{
    const std::lock_guard lock(m_mutex);
    return m_computations;
}

} // namespace veltor
