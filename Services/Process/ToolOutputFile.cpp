#include "Services/Process/ToolOutputFile.h"

#include "Models/VeltorError.h"
#include "Services/Core/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace veltor {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (qsizetype k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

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
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()))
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
