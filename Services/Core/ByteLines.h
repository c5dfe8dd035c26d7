#pragma once

#include <QByteArrayView>

#include <array>

#include <optional>
#include <string_view>

namespace veltor {

// The '\n'-separated lines of a byte text, for the byte-level parsers of tool
// output: each without its '\n', a last line without one included, nothing
// after a final '\n' and nothing for an empty text. A carriage return stays
// in the line (the caller's rule). Views into the text, which must outlive it.
class ByteLines {
public:
    explicit ByteLines(std::string_view text) : m_rest(text) {}
    explicit ByteLines(QByteArrayView bytes) : m_rest(bytes.data(), size_t(bytes.size())) {}

    std::optional<std::string_view> next()
    {
        if (m_rest.empty())
            return std::nullopt;
        const size_t end = m_rest.find('\n');
        const std::string_view line = m_rest.substr(0, end);
        m_rest = end == std::string_view::npos ? std::string_view() : m_rest.substr(end + 1);
        return line;
    }

private:
    std::string_view m_rest;
};

// The first N fields of a line split at `separator` into `fields` (views into
// the line); returns how many were found. The last field stored runs to the
// next separator, so fields after the N-th are ignored.
template <size_t N> qsizetype leadingFields(QByteArrayView line, char separator, std::array<QByteArrayView, N>& fields)
{
    qsizetype count = 0;
    qsizetype start = 0;
    while (count < qsizetype(N)) {
        qsizetype end = line.indexOf(separator, start);
        const bool last = end < 0;
        if (last)
            end = line.size();
        fields[size_t(count++)] = line.sliced(start, end - start);
        if (last)
            break;
        start = end + 1;
    }
    return count;
}

} // namespace veltor
