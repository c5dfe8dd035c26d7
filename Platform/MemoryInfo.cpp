#include "Platform/MemoryInfo.h"

#include <QByteArray>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace veltor::MemoryInfo {
namespace {

// /proc files report a size of 0, so read until end of file. Both files are a
// few kilobytes; anything longer than the cap is not the file we expect.
std::optional<QByteArray> readSmallFile(const char* path, qsizetype cap = 64 * 1024)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || content.size() + n > cap) {
            ::close(fd);
            return std::nullopt; // e.g. EOPNOTSUPP from a PSI file under psi=0
        }
        if (n == 0)
            break;
        content.append(buffer, n);
    }
    ::close(fd);
    return content;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Calls `line` for every line of `text` (without its line feed).
template <class F> void forEachLine(QByteArrayView text, F&& line)
{
    std::string_view rest(text.data(), std::size_t(text.size()));
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        line(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}

// "  24680224 kB" -> bytes; none on any other form or on overflow.
std::optional<quint64> kilobytes(std::string_view value)
{
    value = trimmed(value);
    constexpr std::string_view unit = " kB";
    if (value.size() <= unit.size() || value.substr(value.size() - unit.size()) != unit)
        return std::nullopt;
    value = trimmed(value.substr(0, value.size() - unit.size()));
    quint64 number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    if (number > std::numeric_limits<quint64>::max() / 1024)
        return std::nullopt;
    return number * 1024;
}

// "avg10=1.25 avg60=0.50 avg300=0.10 total=12345" -> the three shares.
std::optional<PressureStall::Shares> shares(std::string_view fields)
{
    PressureStall::Shares result;
    bool seen10 = false, seen60 = false, seen300 = false;
    while (!fields.empty()) {
        fields = trimmed(fields);
        const std::size_t end = fields.find(' ');
        const std::string_view field = fields.substr(0, end);
        fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = field.substr(0, equals);
        const std::string_view text = field.substr(equals + 1);
        double* target = key == "avg10" ? &result.avg10
            : key == "avg60"            ? &result.avg60
            : key == "avg300"           ? &result.avg300
                                        : nullptr;
        if (!target)
            continue; // "total" (microseconds) and anything a later kernel adds
        double number = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || stop != text.data() + text.size() || !std::isfinite(number) || number < 0
            || number > 100)
            return std::nullopt;
        *target = number;
        (key == "avg10" ? seen10 : key == "avg60" ? seen60 : seen300) = true;
    }
    if (!seen10 || !seen60 || !seen300)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<Totals> parseMeminfo(QByteArrayView text)
{
    std::optional<quint64> total;
    std::optional<quint64> available;
    bool malformed = false;
    forEachLine(text, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view key = line.substr(0, colon);
        std::optional<quint64>* target = key == "MemTotal" ? &total : key == "MemAvailable" ? &available : nullptr;
        if (!target)
            return;
        *target = kilobytes(line.substr(colon + 1));
        malformed = malformed || !*target;
    });
    if (malformed || !total || !available || *total == 0)
        return std::nullopt;
    return Totals{*total, *available};
}

std::optional<Totals> readMeminfo(const char* path)
{
    const std::optional<QByteArray> text = readSmallFile(path);
    return text ? parseMeminfo(*text) : std::nullopt;
}

std::optional<PressureStall> parsePressureStall(QByteArrayView text)
{
    std::optional<PressureStall::Shares> some;
    std::optional<PressureStall::Shares> full;
    bool malformed = false;
    forEachLine(text, [&](std::string_view line) {
        line = trimmed(line);
        const std::size_t space = line.find(' ');
        const std::string_view kind = line.substr(0, space);
        if (kind != "some" && kind != "full")
            return;
        const auto parsed = space == std::string_view::npos ? std::nullopt : shares(line.substr(space + 1));
        malformed = malformed || !parsed;
        (kind == "some" ? some : full) = parsed;
    });
    if (malformed || !some)
        return std::nullopt;
    return PressureStall{*some, full};
}

std::optional<PressureStall> readMemoryPressureStall(const char* path)
{
    const std::optional<QByteArray> text = readSmallFile(path);
    return text ? parsePressureStall(*text) : std::nullopt;
}

} // namespace veltor::MemoryInfo
