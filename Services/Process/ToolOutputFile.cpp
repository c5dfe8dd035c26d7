#include "Services/Process/ToolOutputFile.h"

#include "Models/VeltorError.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Utf8Validator.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace veltor {
namespace {

[[noreturn]] void throwFileError(const QFile& file, const QString& path)
{
    if (file.error() == QFileDevice::OpenError && !QFileInfo::exists(path))
        throw VeltorError(VeltorError::FileNotFound{path});
    throw VeltorError(VeltorError::FileReadError{path + QStringLiteral(" (") + file.errorString() + u')'});
}

void openForReading(QFile& file, const QString& path)
{
    if (!file.open(QIODevice::ReadOnly))
        throwFileError(file, path);
    // Qt opens folders without complaint; reading one must fail as it would in C.
    if (QFileInfo(path).isDir())
        throw VeltorError(VeltorError::FileReadError{path});
}

} // namespace

QString ToolOutputFile::ReadError::errorDescription() const
{
    return std::visit(
        [](const auto& c) -> QString {
            using Case = std::decay_t<decltype(c)>;
            const QString key = QStringLiteral("toolOutput.error.")
                + QLatin1StringView(Case::caseName.data(), qsizetype(Case::caseName.size()));
            if constexpr (std::is_same_v<Case, TruncatedStdout>)
                return l10n(key, c.tool);
            else
                return l10n(key, QFileInfo(c.path).fileName());
        },
        m_value);
}

QStringList ToolOutputFile::lines(const QString& path)
{
    QFile file(path);
    openForReading(file, path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwFileError(file, path);
    file.close();

    if (bytes.isEmpty())
        return {};
    if (bytes.back() != '\n')
        throw ReadError(ReadError::IncompleteLastLine{path});
    if (!Utf8Validator::isValid(bytes))
        throw ReadError(ReadError::NotUTF8{path});

    QStringList result;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        const auto* found = static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(size - start)));
        const qsizetype end = found ? found - data : size;
        qsizetype lineEnd = end;
        // Files written on other systems end lines with CR LF; the CR is part
        // of the line end, not of the record.
        if (lineEnd > start && data[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd > start)
            result.append(QString::fromUtf8(data + start, lineEnd - start));
        start = end + 1;
    }
    return result;
}

qint64 ToolOutputFile::lineCount(const QString& path)
{
    constexpr qsizetype chunkSize = 1024 * 1024;
    QFile file(path);
    openForReading(file, path);
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 count = 0;
    char previous = '\n'; // as if a line feed preceded the file
    for (;;) {
        const qint64 read = file.read(buffer.data(), chunkSize);
        if (read < 0)
            throwFileError(file, path);
        if (read == 0)
            break;
        const char* data = buffer.constData();
        qint64 position = 0;
        while (position < read) {
            const auto* found =
                static_cast<const char*>(std::memchr(data + position, '\n', std::size_t(read - position)));
            if (!found)
                break;
            const qint64 at = found - data;
            const char before = at > 0 ? data[at - 1] : previous;
            if (before != '\n')
                ++count;
            position = at + 1;
        }
        previous = data[read - 1];
    }
    if (previous != '\n')
        ++count;
    return count;
}

void ToolOutputFile::requireUntruncated(const ProcessRunner::Result& result, const QString& tool)
{
    if (result.outputTruncated)
        throw ReadError(ReadError::TruncatedStdout{tool});
}

} // namespace veltor
