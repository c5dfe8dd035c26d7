#include "Services/Alignment/AlignmentPipelineDiagnostic.h"

#include "Platform/FileQueries.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

constexpr qint64 maxStatusFileBytes = 64 * 1024;
// Enough bytes for the character tail even when every character takes four.
constexpr qint64 maxTailBytes = AlignmentPipelineDiagnostic::stderrTailCharacters * 4;

std::optional<qint32> exitStatus(QStringView line)
{
    if (line.isEmpty())
        return std::nullopt;
    qsizetype start = 0;
    if (line.front() == u'+' || line.front() == u'-')
        start = 1;
    if (start == line.size())
        return std::nullopt;
    for (qsizetype i = start; i < line.size(); ++i)
        if (line[i] < u'0' || line[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = line.mid(start).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const qint64 signedValue = line.front() == u'-' ? -value : value;
    if (signedValue < std::numeric_limits<qint32>::min() || signedValue > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(signedValue);
}

// The last characters of a stage's error output. Only the file's end is read,
// so a tool that wrote gigabytes of warnings costs no more than one that wrote
// a line.
std::optional<QString> stderrTail(const QString& path)
{
    const int fd = FileQueries::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    QByteArray bytes;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const qint64 size = status.st_size;
        const qint64 offset = size > maxTailBytes ? size - maxTailBytes : 0;
        bytes.resize(size - offset);
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), offset + done);
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
        // A cut through a multi-byte character: skip its continuation bytes.
        if (offset > 0) {
            qsizetype skip = 0;
            while (skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
                ++skip;
            bytes.remove(0, skip);
        }
    }
    ::close(fd);
    if (bytes.isEmpty())
        return std::nullopt;
    QString text = QString::fromUtf8(bytes);
    // Count characters as code points, never splitting a surrogate pair.
    qsizetype cut = text.size();
    qsizetype characters = 0;
    while (cut > 0 && characters < AlignmentPipelineDiagnostic::stderrTailCharacters) {
        --cut;
        if (cut > 0 && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
            --cut;
        ++characters;
    }
    return text.mid(cut);
}

} // namespace

QJsonObject AlignmentPipelineDiagnosticStage::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name}};
    if (exitCode)
        object.insert(QStringLiteral("exitCode"), *exitCode);
    if (stderrTail)
        object.insert(QStringLiteral("stderrTail"), *stderrTail);
    return object;
}

AlignmentPipelineDiagnosticStage AlignmentPipelineDiagnosticStage::fromJson(const QJsonObject& object)
{
    AlignmentPipelineDiagnosticStage stage;
    stage.name = object.value(QStringLiteral("name")).toString();
    if (object.contains(QStringLiteral("exitCode")))
        stage.exitCode = object.value(QStringLiteral("exitCode")).toInt();
    if (object.contains(QStringLiteral("stderrTail")))
        stage.stderrTail = object.value(QStringLiteral("stderrTail")).toString();
    return stage;
}

QJsonObject AlignmentPipelineDiagnostic::toJson() const
{
    QJsonArray array;
    for (const AlignmentPipelineDiagnosticStage& stage : stages)
        array.append(stage.toJson());
    return {{QStringLiteral("schemaVersion"), schemaVersion}, {QStringLiteral("stages"), array}};
}

AlignmentPipelineDiagnostic AlignmentPipelineDiagnostic::fromJson(const QJsonObject& object)
{
    AlignmentPipelineDiagnostic diagnostic;
    diagnostic.schemaVersion = object.value(QStringLiteral("schemaVersion")).toInt();
    for (const QJsonValue& value : object.value(QStringLiteral("stages")).toArray())
        diagnostic.stages.append(AlignmentPipelineDiagnosticStage::fromJson(value.toObject()));
    return diagnostic;
}

QByteArray AlignmentPipelineDiagnostic::encoded() const
{
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

QList<std::optional<qint32>> AlignmentPipelineDiagnostic::parseExitStatuses(const QByteArray& text)
{
    QList<std::optional<qint32>> statuses;
    const QString decoded = QString::fromUtf8(text);
    qsizetype start = 0;
    const auto isNewline = [](QChar c) {
        return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028)
            || c == QChar(0x2029);
    };
    for (qsizetype i = 0; i <= decoded.size(); ++i) {
        if (i < decoded.size() && !isNewline(decoded[i]))
            continue;
        const QStringView piece = QStringView(decoded).mid(start, i - start);
        if (!piece.isEmpty())
            statuses.append(exitStatus(piece));
        start = i + 1;
    }
    return statuses;
}

std::optional<AlignmentPipelineDiagnostic> AlignmentPipelineDiagnostic::collect(const QString& folder,
                                                                                const QStringList& stageNames)
{
    const FileQueries::FileContent statusFile =
        FileQueries::readWholeFile(folder + QStringLiteral("/exit-statuses.txt"), maxStatusFileBytes);
    if (statusFile.error != 0)
        return std::nullopt;
    const QList<std::optional<qint32>> statuses = parseExitStatuses(statusFile.bytes);
    if (statuses.size() != stageNames.size())
        return std::nullopt;
    AlignmentPipelineDiagnostic diagnostic;
    for (qsizetype i = 0; i < stageNames.size(); ++i)
        diagnostic.stages.append(
            {stageNames[i], statuses[i],
             stderrTail(folder + QStringLiteral("/stage-") + QString::number(i) + QStringLiteral(".stderr"))});
    return diagnostic;
}

void AlignmentPipelineDiagnostic::persist(const QString& folder, const QStringList& stageNames)
{
    const std::optional<AlignmentPipelineDiagnostic> diagnostic = collect(folder, stageNames);
    if (!diagnostic)
        return;
    try {
        VeltorRuntime::writeAtomically(diagnostic->encoded(), folder + u'/' + QString::fromLatin1(fileName));
    } catch (...) {
        // The summary is advice for a failed run; its absence changes nothing.
    }
}

} // namespace veltor
