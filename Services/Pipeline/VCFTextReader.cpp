#include "Services/Pipeline/VCFTextReader.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Utf8Validator.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace veltor {

QString VCFTextReadError::errorDescription() const
{
    if (const auto* failed = std::get_if<DecompressionFailed>(&m_value)) {
        return failed->message.isEmpty()
            ? l10n(QStringLiteral("vcfText.decompressionFailed"), failed->path)
            : l10n(QStringLiteral("vcfText.decompressionFailedWithMessage"), failed->path, failed->message);
    }
    if (const auto* special = std::get_if<NotARegularFile>(&m_value))
        return l10n(QStringLiteral("vcfText.notARegularFile"), special->path);
    if (const auto* tooLong = std::get_if<LineTooLong>(&m_value))
        return l10n(QStringLiteral("vcfText.lineTooLong"), tooLong->path, QString::number(tooLong->lineNumber));
    return l10n(QStringLiteral("vcfText.decodingFailed"), std::get<DecodingFailed>(m_value).path);
}

namespace {

constexpr qsizetype chunkBytes = 256 * 1024;

bool hasGzipSuffix(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("gz"), Qt::CaseInsensitive) == 0;
}

} // namespace

struct VCFTextReader::State {
    QString path;
    qsizetype maximumLineBytes = defaultMaximumLineBytes;
    bool compressed = false;

    // Source: a descriptor, or bytes in memory.
    int fd = -1;
    QByteArrayView memory;
    qsizetype memoryOffset = 0;
    bool sourceEnded = false;

    // Compressed input not yet inflated: input[inputStart, inputEnd).
    QByteArray input;
    qsizetype inputStart = 0;
    qsizetype inputEnd = 0;

    // gzip state.
    z_stream stream{};
    bool streamReady = false;
    bool betweenMembers = false; // a member ended; another may follow
    bool inPadding = false;      // only zero bytes may follow
    bool outputPending = false;  // the last inflate filled its output: zlib may hold more

    // Decoded text: text[textStart, size()) is not yet returned; lines are
    // searched from scanFrom on.
    QByteArray text;
    qsizetype textStart = 0;
    qsizetype scanFrom = 0;
    bool finished = false; // no more decoded text will come
    bool spent = false;
    qint64 lineNumber = 0;

    ~State()
    {
        if (streamReady)
            inflateEnd(&stream);
        if (fd >= 0)
            ::close(fd);
    }

    [[noreturn]] void failDecompression(const QString& message)
    {
        spent = true;
        throw VCFTextReadError(VCFTextReadError::DecompressionFailed{path, message});
    }

    // Reads more raw bytes into `input` (after dropping what was consumed);
    // false at the end of the source.
    bool readInput()
    {
        if (sourceEnded)
            return false;
        if (fd < 0) {
            // Memory: view the bytes in place, one chunk at a time.
            const qsizetype count = std::min(chunkBytes, memory.size() - memoryOffset);
            if (count <= 0) {
                sourceEnded = true;
                return false;
            }
            input = QByteArray::fromRawData(memory.data() + memoryOffset, count);
            inputStart = 0;
            inputEnd = count;
            memoryOffset += count;
            return true;
        }
        if (input.size() != chunkBytes)
            input = QByteArray(chunkBytes, Qt::Uninitialized);
        inputStart = 0;
        inputEnd = 0;
        for (;;) {
            const ssize_t count = ::read(fd, input.data(), size_t(chunkBytes));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                spent = true;
                throw PosixError(errno, path);
            }
            if (count == 0) {
                sourceEnded = true;
                return false;
            }
            inputEnd = qsizetype(count);
            return true;
        }
    }

    qsizetype inputAvailable() const { return inputEnd - inputStart; }

    // Appends decoded text; false when nothing more will come.
    bool decodeMore()
    {
        if (!compressed) {
            if (inputAvailable() == 0 && !readInput())
                return false;
            text.append(input.constData() + inputStart, inputAvailable());
            inputStart = inputEnd;
            return true;
        }
        return inflateMore();
    }

    bool inflateMore()
    {
        for (;;) {
            if (!outputPending && inputAvailable() == 0 && !readInput()) {
                if (betweenMembers || inPadding)
                    return false;
                failDecompression(QStringLiteral("unexpected end of file"));
            }
            if (inPadding) {
                const char* begin = input.constData() + inputStart;
                if (!std::all_of(begin, begin + inputAvailable(), [](char c) { return c == 0; }))
                    failDecompression(QStringLiteral("trailing garbage after the compressed data"));
                inputStart = inputEnd;
                continue;
            }
            if (betweenMembers) {
                // A gzip stream may be followed by zero padding (tape-style
                // blocks); gzip accepts that, so do we. Otherwise only another
                // member may follow, beginning with the two magic bytes.
                const uchar first = uchar(input[inputStart]);
                if (first == 0) {
                    inPadding = true;
                    continue;
                }
                if (first != 0x1F)
                    failDecompression(QStringLiteral("trailing garbage after the compressed data"));
                if (inflateReset(&stream) != Z_OK)
                    failDecompression(QStringLiteral("zlib could not be reset"));
                betweenMembers = false;
                if (inputAvailable() < 2) {
                    // The second magic byte lies in the next chunk: inflate
                    // the first one on its own (no output comes of it).
                    const char kept = input[inputStart];
                    inputStart = inputEnd;
                    if (!readInput() || uchar(input[inputStart]) != 0x8B)
                        failDecompression(QStringLiteral("trailing garbage after the compressed data"));
                    inflateChunk(&kept, 1);
                    continue;
                }
                if (uchar(input[inputStart + 1]) != 0x8B)
                    failDecompression(QStringLiteral("trailing garbage after the compressed data"));
            }
            const qsizetype before = text.size();
            inputStart += inflateChunk(input.constData() + inputStart, inputAvailable());
            if (text.size() > before)
                return true;
        }
    }

    // One inflate call from `data` (at most `size` bytes) into at most one
    // chunk of new text; returns the bytes of input consumed. Output that did
    // not fit stays inside zlib (outputPending) for the next call, so a small
    // input that inflates hugely never grows the buffer past one chunk a call.
    qsizetype inflateChunk(const char* data, qsizetype size)
    {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = uInt(size);
        const qsizetype end = text.size();
        text.resize(end + chunkBytes);
        stream.next_out = reinterpret_cast<Bytef*>(text.data() + end);
        stream.avail_out = uInt(chunkBytes);
        const int status = inflate(&stream, Z_NO_FLUSH);
        text.resize(end + (chunkBytes - qsizetype(stream.avail_out)));
        outputPending = status == Z_OK && stream.avail_out == 0;
        if (status == Z_STREAM_END)
            betweenMembers = true;
        else if (status != Z_OK && status != Z_BUF_ERROR) // Z_BUF_ERROR: needs more input
            failDecompression(stream.msg ? QString::fromUtf8(stream.msg) : QStringLiteral("invalid compressed data"));
        return size - qsizetype(stream.avail_in);
    }
};

VCFTextReader::VCFTextReader(const QString& path, qsizetype maximumLineBytes) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.path = path;
    s.maximumLineBytes = maximumLineBytes;
    // Never waits: a FIFO, device or folder is refused at once.
    s.fd = FileQueries::openRegularFile(path);
    if (s.fd < 0) {
        if (errno == EINVAL || errno == EISDIR)
            throw VCFTextReadError(VCFTextReadError::NotARegularFile{path});
        throw PosixError(errno, path);
    }
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) & ~O_NONBLOCK);
    s.readInput();
    s.compressed =
        hasGzipSuffix(path) || (s.inputAvailable() >= 2 && uchar(s.input[0]) == 0x1F && uchar(s.input[1]) == 0x8B);
    if (s.compressed) {
        // 16 + MAX_WBITS: gzip wrapper only.
        if (inflateInit2(&s.stream, 16 + MAX_WBITS) != Z_OK)
            s.failDecompression(QStringLiteral("zlib could not be initialised"));
        s.streamReady = true;
    }
}

VCFTextReader::VCFTextReader(QByteArrayView bytes, const QString& name, bool compressed, qsizetype maximumLineBytes)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.path = name;
    s.maximumLineBytes = maximumLineBytes;
    s.memory = bytes;
    s.compressed = compressed;
    if (compressed) {
        if (inflateInit2(&s.stream, 16 + MAX_WBITS) != Z_OK)
            s.failDecompression(QStringLiteral("zlib could not be initialised"));
        s.streamReady = true;
    }
}

VCFTextReader::~VCFTextReader() = default;

bool VCFTextReader::isCompressed() const
{
    return m_state->compressed;
}

qint64 VCFTextReader::lineNumber() const
{
    return m_state->lineNumber;
}

std::optional<QByteArrayView> VCFTextReader::nextLine()
{
    State& s = *m_state;
    if (s.spent)
        return std::nullopt;
    for (;;) {
        const qsizetype newline = s.text.indexOf('\n', s.scanFrom);
        qsizetype lineEnd = -1;
        qsizetype next = -1;
        if (newline >= 0) {
            lineEnd = newline;
            next = newline + 1;
        } else if (s.finished) {
            if (s.textStart == s.text.size()) {
                s.spent = true;
                return std::nullopt;
            }
            lineEnd = s.text.size();
            next = lineEnd;
        }
        if (lineEnd >= 0) {
            qsizetype begin = s.textStart;
            s.textStart = next;
            s.scanFrom = next;
            ++s.lineNumber;
            if (newline >= 0 && lineEnd > begin && s.text[lineEnd - 1] == '\r')
                --lineEnd;
            if (lineEnd - begin > s.maximumLineBytes) {
                s.spent = true;
                throw VCFTextReadError(VCFTextReadError::LineTooLong{s.path, s.lineNumber});
            }
            QByteArrayView line(s.text.constData() + begin, lineEnd - begin);
            if (s.lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
                line = line.sliced(3);
            if (!Utf8Validator::isValid(line)) {
                s.spent = true;
                throw VCFTextReadError(VCFTextReadError::DecodingFailed{s.path});
            }
            return line;
        }
        // No complete line: drop what was returned, then decode more.
        if (s.text.size() - s.textStart > s.maximumLineBytes + 1) {
            s.spent = true;
            throw VCFTextReadError(VCFTextReadError::LineTooLong{s.path, s.lineNumber + 1});
        }
        if (s.textStart > 0) {
            s.text.remove(0, s.textStart);
            s.textStart = 0;
        }
        s.scanFrom = s.text.size();
        if (!s.decodeMore())
            s.finished = true;
    }
}

bool VCFTextReader::isGzip(const QString& path)
{
    if (hasGzipSuffix(path))
        return true;
    const int fd = FileQueries::openRegularFile(path);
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

} // namespace veltor
