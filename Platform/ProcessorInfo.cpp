#include "Platform/ProcessorInfo.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <sched.h>
#include <unistd.h>

namespace veltor::ProcessorInfo {
namespace {

std::optional<int> parseIndex(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

int affinityCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

} // namespace

int processorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<int>(std::min<long>(count, 1 << 20)) : 1;
}

std::optional<int> countCpuList(QByteArrayView bytes)
{
    std::string_view text(bytes.data(), std::size_t(bytes.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    long total = 0;
    for (bool more = true; more;) {
        const std::size_t comma = text.find(',');
        const std::string_view range = text.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more)
            text.remove_prefix(comma + 1);
        const std::size_t dash = range.find('-');
        const auto first = parseIndex(range.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parseIndex(range.substr(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        total += *last - *first + 1;
        if (total > (1 << 20))
            return std::nullopt;
    }
    return static_cast<int>(total);
}

int activeProcessorCount(const QString& sysCpuFolder)
{
    std::optional<int> online;
    QFile file(sysCpuFolder + QStringLiteral("/online"));
    if (file.open(QIODevice::ReadOnly))
        online = countCpuList(file.read(4096));
    if (!online) {
        const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
        online = count > 0 ? static_cast<int>(std::min<long>(count, 1 << 20)) : 1;
    }
    const int allowed = affinityCount();
    return std::max(1, allowed > 0 ? std::min(*online, allowed) : *online);
}

} // namespace veltor::ProcessorInfo
