#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <mutex>
#include <optional>

namespace veltor {

// Gathers one stream's bytes up to an optional limit, keeping the head of the
// stream and remembering whether anything was refused. Thread-safe; callers read
// data() and truncated() once the process has ended and its pipes are drained.
class SharedPipeCollector {
public:
    // `limit`: the most bytes data() may hold; none for no limit.
    explicit SharedPipeCollector(std::optional<qint64> limit = std::nullopt) : m_limit(limit) {}

    // Accepts what the limit allows. An empty chunk changes nothing; a chunk that
    // exactly fills the limit does not count as truncation, the next one does.
    void append(QByteArrayView chunk);

    QByteArray data() const;
    bool truncated() const;
    std::optional<qint64> limit() const { return m_limit; }

private:
    const std::optional<qint64> m_limit;
    mutable std::mutex m_mutex;
    QByteArray m_data;
    bool m_truncated = false;
};

} // namespace veltor
