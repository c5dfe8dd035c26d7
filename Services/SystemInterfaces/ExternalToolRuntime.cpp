#include "Services/SystemInterfaces/ExternalToolRuntime.h"

#include "Platform/FileQueries.h"

#include <QSet>

namespace veltor::ExternalToolRuntime {
namespace {

namespace fq = FileQueries;

constexpr int maximumChainLength = 4;

std::optional<quint16> hostMachine()
{
    static const std::optional<quint16> machine = elfMachine(QStringLiteral("/proc/self/exe"));
    return machine;
}

} // namespace

std::optional<quint16> elfMachine(const QString& path)
{
    const std::optional<QByteArray> head = fq::readFile(path, 20);
    if (!head || head->size() < 20
        || !head->startsWith("\x7f"
                             "ELF"))
        return std::nullopt;
    const auto low = static_cast<quint8>(head->at(18));
    const auto high = static_cast<quint8>(head->at(19));
    // EI_DATA: 1 little-endian, 2 big-endian.
    return head->at(5) == 2 ? quint16((low << 8) | high) : quint16((high << 8) | low);
}

std::optional<QString> scriptExecutionTarget(const QString& path)
{
    const std::optional<QByteArray> head = fq::readFile(path, 256);
    if (!head || !head->startsWith("#!"))
        return std::nullopt;
    QByteArray line = head->mid(2);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.isEmpty() || words.first().isEmpty() || !words.first().startsWith('/'))
        return std::nullopt;
    return QString::fromUtf8(words.first());
}

bool isHostNativeExecutionChain(const QString& path)
{
    QSet<QString> seen;
    QString current = path;
    for (int step = 0; step < maximumChainLength; ++step) {
        const QString resolved = fq::resolvingSymlinks(current);
        if (resolved.isEmpty() || seen.contains(resolved))
            return true;
        seen.insert(resolved);
        if (const std::optional<quint16> machine = elfMachine(resolved))
            return !hostMachine() || *machine == *hostMachine();
        const std::optional<QString> next = scriptExecutionTarget(resolved);
        if (!next)
            return true;
        current = *next;
    }
    return true;
}

std::optional<QString> javaExecutable(const QString& prefix)
{
    for (const char* relative : {"lib/jvm/bin/java", "bin/java"}) {
        const QString candidate = fq::appending(prefix, QString::fromLatin1(relative));
        if (fq::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace veltor::ExternalToolRuntime
