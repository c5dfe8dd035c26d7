#include "Services/Downloads/RemoteChecksumVerifier.h"

#include "Platform/FileQueries.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace veltor::RemoteChecksumVerifier {

namespace {

constexpr qsizetype digestLength = 32;
constexpr qsizetype chunkBytes = 1024 * 1024;

bool isAsciiHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isHex32(const QString& text)
{
    return text.size() == digestLength && std::all_of(text.begin(), text.end(), isAsciiHex);
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<QString> parseMD5(const QString& text)
{
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
            ++lineEnd;
        QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.sliced(1);
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        if (!line.isEmpty()) {
            qsizetype i = 0;
            while (i < line.size()) {
                while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t' || line.at(i) == u'='))
                    ++i;
                const qsizetype start = i;
                while (i < line.size() && line.at(i) != u' ' && line.at(i) != u'\t' && line.at(i) != u'=')
                    ++i;
                const QString token = line.sliced(start, i - start).toString();
                if (isHex32(token))
                    return token.toLower();
            }
            return std::nullopt; // only the first non-blank line counts
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

Outcome compare(const std::optional<QString>& expected, const std::optional<QString>& actual)
{
    if (!expected || !isHex32(*expected) || !actual || !isHex32(*actual))
        return Outcome::unavailable();
    const QString published = expected->toLower();
    const QString local = actual->toLower();
    if (published == local)
        return Outcome::match();
    return Outcome::mismatch(published, local);
}

std::optional<QString> md5Hex(const QString& path, const CancellationToken& cancellation)
{
    const int fd = FileQueries::openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    std::optional<QString> result;
    for (;;) {
        if (cancellation.isCancelled())
            break;
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0) {
            result = QString::fromLatin1(hash.result().toHex());
            break;
        }
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    ::close(fd);
    return result;
}

} // namespace veltor::RemoteChecksumVerifier
