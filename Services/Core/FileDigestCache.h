#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Core/FileContentIdentity.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace veltor {

// Digests of file contents keyed by FileContentIdentity, so that a file is
// read for hashing at most once per identity however many records (step cache,
// checkpoint, manifest) need its digest. Bounded: the least recently used
// entry goes first. Thread-safe; when two threads ask for the same identity
// at once, one computes and the other waits for its result.
class FileDigestCache {
public:
    explicit FileDigestCache(size_t capacity);
    FileDigestCache(const FileDigestCache&) = delete;
    FileDigestCache& operator=(const FileDigestCache&) = delete;

    // The process-wide cache (65,536 entries).
    static FileDigestCache& shared();

    // The digest of `identity`: the cached one, else the result of `compute`
    // (run on the calling thread), which is kept when present. While another
    // thread computes the same identity this waits for it, waking on `token`.
    // Throws CancellationError when cancelled while waiting, and whatever
    // `compute` throws (nothing is cached then).
    std::optional<QString> digest(const FileContentIdentity& identity, const CancellationToken& token,
                                  const std::function<std::optional<QString>()>& compute);

    std::optional<QString> find(const FileContentIdentity& identity);
    void insert(const FileContentIdentity& identity, const QString& digest);
    void clear();
    size_t size() const;
    // How many times `compute` ran: what tests and benchmarks count reads by.
    quint64 computations() const;

private:
    struct Hasher {
        size_t operator()(const FileContentIdentity& identity) const noexcept { return qHash(identity); }
    };
    struct Entry {
        QString digest;
        std::list<FileContentIdentity>::iterator age;
    };
    void insertLocked(const FileContentIdentity& identity, const QString& digest);

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_computed;
    std::unordered_map<FileContentIdentity, Entry, Hasher> m_entries;
    std::list<FileContentIdentity> m_ages; // most recently used first
    std::unordered_map<FileContentIdentity, int, Hasher> m_inFlight;
    quint64 m_computations = 0;
};

} // namespace veltor
