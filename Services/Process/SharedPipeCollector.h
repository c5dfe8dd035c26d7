#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <mutex>
#include <optional>

namespace veltor {

// Gathers one stream's bytes up to an optional limit and remembers whether
// anything was left out. It keeps either the head of the stream, or (for
// diagnostics, whose last lines usually tell why a tool failed) the head and
// the tail with the line omissionMarker between them. Thread-safe; callers read
// data() and truncated() once the process has ended and its pipes are drained.
class SharedPipeCollector {
public:
    enum class Keep { head, headAndTail };

    // Stands where the middle of the stream was left out.
    static constexpr QByteArrayView omissionMarker{"\n[\u2026]\n"};

    // `limit`: the most bytes data() may hold (the marker included); none for
    // no limit. With headAndTail, half the limit goes to the head and the rest,
    // less the marker, to the tail; a limit too small for that keeps the head.
    explicit SharedPipeCollector(std::optional<qint64> limit = std::nullopt, Keep keep = Keep::head);

    // Accepts what the limit allows. An empty chunk changes nothing; a chunk that
    // exactly fills the limit does not count as truncation, the next one does.
    // Memory stays within about twice the limit.
    void append(QByteArrayView chunk);

    // The kept bytes. A cut never splits a UTF-8 sequence that was whole in the
    // stream.
    QByteArray data() const;
    bool truncated() const;
    std::optional<qint64> limit() const { return m_limit; }

private:
    const std::optional<qint64> m_limit;
    qint64 m_headLimit = 0;
    qint64 m_tailLimit = 0; // 0: no tail is kept
    mutable std::mutex m_mutex;
    QByteArray m_data;
    QByteArray m_tail;
    bool m_truncated = false;
};

} // namespace veltor
