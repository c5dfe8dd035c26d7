#include "Services/HLA/HLALAAdapter.h"

#include "Platform/FileQueries.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace veltor {
namespace {

// Trimmed of blanks, tabs and the other Unicode spaces, but not of line breaks
// (a line has none left after the split).
QString trimmedOfSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isSpace = [](QChar c) {
        return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f' && c != QChar(0x85)
            && c != QChar(0x2028) && c != QChar(0x2029);
    };
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

// "paths.ini" is a handful of lines; a file far larger was not written by us.
constexpr qint64 maximumPathsIniBytes = 1024 * 1024;

} // namespace

QString HLALAAdapter::installRoot(const QString& executablePath)
{
    const QString folder = FileQueries::parentPath(executablePath);
    return FileQueries::lastComponent(folder) == u"bin" ? FileQueries::parentPath(folder) : folder;
}

std::optional<QHash<QString, QString>> HLALAAdapter::pathsIniEntries() const
{
    const std::optional<QByteArray> bytes = FileQueries::readFile(pathsIniPath(), maximumPathsIniBytes);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    static const QRegularExpression newlines(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QHash<QString, QString> entries;
    for (const QString& line : text.split(newlines)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = trimmedOfSpaces(QStringView(line).first(equals));
        const QString value = trimmedOfSpaces(QStringView(line).sliced(equals + 1));
        if (!key.isEmpty() && !value.isEmpty())
            entries.insert(key, value);
    }
    return entries;
}

QStringList HLALAAdapter::runtimeReadinessIssues() const
{
    QStringList issues = validateInstalled();
    const std::optional<QHash<QString, QString>> entries = pathsIniEntries();
    if (!entries) {
        if (issues.isEmpty())
            issues.append(QStringLiteral("HLA*LA paths.ini unreadable: ") + pathsIniPath());
        return issues;
    }
    const auto entry = [&](const char* key) -> std::optional<QString> {
        const auto found = entries->constFind(QString::fromLatin1(key));
        return found == entries->cend() ? std::nullopt : std::optional<QString>(*found);
    };
    const std::optional<QString> java = entry("java_bin");
    const std::optional<QString> picard = entry("picard_sam2fastq_bin");
    const HLALAHealthReport report = healthCheck(entry("samtools_bin"), entry("bwa_bin"), java, picard, std::nullopt);
    const QStringList installProblems = issues;
    for (const QString& problem : report.issues) {
        // No graph folder is passed, so its problem says nothing here.
        if (problem.contains(QStringLiteral("graph directory")) || installProblems.contains(problem))
            continue;
        issues.append(problem);
    }
    if (picard && picard->endsWith(QStringLiteral(".jar")) && (!java || java->isEmpty()))
        issues.append(QStringLiteral("HLA*LA java_bin missing for Picard JAR"));
    return issues;
}

} // namespace veltor
