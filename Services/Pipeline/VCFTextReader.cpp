#include "Services/Pipeline/VCFTextReader.h"

#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineFileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace veltor {

QString VCFTextReadError::errorDescription() const
{
    if (const auto* failed = std::get_if<DecompressionFailed>(&m_value)) {
        return failed->message.isEmpty()
                   ? l10n(QStringLiteral("vcfText.decompressionFailed"), failed->path)
                   : l10n(QStringLiteral("vcfText.decompressionFailedWithMessage"), failed->path, failed->message);
    }
    return l10n(QStringLiteral("vcfText.decodingFailed"), std::get<DecodingFailed>(m_value).path);
}

namespace VCFTextReader {
namespace {

// A gzip stream may be followed by zero padding (tape-style blocks); gzip
// accepts that, so do we.
bool onlyZeros(const char* data, qsizetype size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

[[noreturn]] void fail(const QString& path, const QString& message)
{
    throw VCFTextReadError(VCFTextReadError::DecompressionFailed{path, message});
}

} // namespace

bool isGzip(const QString& path)
{
    if (QFileInfo(path).suffix().toLower() == QStringLiteral("gz"))
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char magic[2] = {0, 0};
    qsizetype got = 0;
    while (got < 2) {
        const ssize_t count = ::read(fd, magic + got, size_t(2 - got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += count;
    }
    ::close(fd);
    return got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

QByteArray gunzip(const QByteArray& compressed, const QString& path)
{
    z_stream stream{};
    // 16 + MAX_WBITS: gzip wrapper only.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        fail(path, QStringLiteral("zlib could not be initialised"));
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    QByteArray output;
    char buffer[256 * 1024];
    qsizetype offset = 0;
    const qsizetype total = compressed.size();
    if (total == 0)
        fail(path, QStringLiteral("unexpected end of file"));
    const auto feed = [&] {
        const qsizetype chunk = std::min<qsizetype>(total - offset, std::numeric_limits<uInt>::max());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData() + offset));
        stream.avail_in = uInt(chunk);
    };
    feed();
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const uInt before = stream.avail_in;
        const int status = inflate(&stream, Z_NO_FLUSH);
        output.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        offset += before - stream.avail_in;
        if (status == Z_STREAM_END) {
            // Another member (BGZF is a chain of them) or the end.
            const qsizetype rest = total - offset;
            if (rest == 0)
                return output;
            if (onlyZeros(compressed.constData() + offset, rest))
                return output;
            if (rest < 2 || uchar(compressed[offset]) != 0x1F || uchar(compressed[offset + 1]) != 0x8B)
                fail(path, QStringLiteral("trailing garbage after the compressed data"));
            if (inflateReset(&stream) != Z_OK)
                fail(path, QStringLiteral("zlib could not be reset"));
            feed();
            continue;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && offset == total)
            fail(path, QStringLiteral("unexpected end of file"));
        if (status != Z_OK && status != Z_BUF_ERROR)
            fail(path, stream.msg ? QString::fromUtf8(stream.msg) : QStringLiteral("invalid compressed data"));
        if (stream.avail_in == 0) {
            if (offset == total) {
                // All input consumed; drain what inflate still holds, else the stream is cut short.
                if (stream.avail_out != 0)
                    fail(path, QStringLiteral("unexpected end of file"));
                continue;
            }
            feed();
        }
    }
}

QString read(const QString& path)
{
    QByteArray bytes = pipelinetext::readFileBytes(path);
    if (isGzip(path))
        bytes = gunzip(bytes, path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw VCFTextReadError(VCFTextReadError::DecodingFailed{path});
    return text;
}

} // namespace VCFTextReader
} // namespace veltor
