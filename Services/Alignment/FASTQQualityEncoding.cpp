#include "Services/Alignment/FASTQQualityEncoding.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/CancellationToken.h"

#include <zlib.h>

#include <cerrno>
#include <unistd.h>

namespace veltor::FASTQQualitySample {

QByteArray read(const QString& path, int records, qint64 maxBytes, const CancellationToken& token)
{
    token.throwIfCancelled();
    const int fd = FileQueries::openRegularFile(path);
    if (fd < 0)
        throw PosixError(errno, path);
    // gzdopen owns the descriptor from here; it reads a file without the gzip
    // magic unchanged, so a misnamed plain or compressed file is still sampled.
    gzFile file = gzdopen(fd, "rb");
    if (!file) {
        const int error = errno ? errno : ENOMEM;
        ::close(fd);
        throw PosixError(error, path);
    }
    struct Closer {
        gzFile file;
        ~Closer() { gzclose(file); }
    } closer{file};
    gzbuffer(file, 128 * 1024);

    const qint64 wantedLines = qint64(std::max(records, 0)) * 4;
    QByteArray sample;
    qint64 lines = 0;
    constexpr int chunkSize = 64 * 1024;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    char* chunk = buffer.data();
    while (lines < wantedLines && sample.size() < maxBytes) {
        token.throwIfCancelled();
        const int want = int(std::min<qint64>(chunkSize, maxBytes - sample.size()));
        const int got = gzread(file, chunk, unsigned(want));
        if (got <= 0)
            break; // end of data, or a damaged stream: what arrived is the sample
        for (int i = 0; i < got; ++i) {
            if (chunk[i] != '\n')
                continue;
            if (++lines == wantedLines) {
                sample.append(chunk, i + 1);
                return sample;
            }
        }
        sample.append(chunk, got);
    }
    return sample;
}

QList<QByteArray> qualityLines(QByteArrayView text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    qint64 index = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        if (last && start == end)
            break; // nothing after the final line feed
        ++index;
        if (index % 4 == 0) {
            QByteArrayView line = text.sliced(start, end - start);
            // A file converted to Windows line ends twice ends its lines "\r\r\n".
            while (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                lines.append(line.toByteArray());
        }
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

FASTQQualityEncoding classify(const QList<QByteArray>& qualityLines)
{
    int smallest = 256;
    int largest = -1;
    for (const QByteArray& line : qualityLines) {
        for (const char c : line) {
            const int value = static_cast<unsigned char>(c);
            smallest = std::min(smallest, value);
            largest = std::max(largest, value);
        }
    }
    if (largest < 0)
        return FASTQQualityEncoding::undetermined;
    if (smallest <= 58)
        return FASTQQualityEncoding::phred33;
    if (smallest >= 64 && largest > 74)
        return FASTQQualityEncoding::phred64;
    return FASTQQualityEncoding::undetermined;
}

} // namespace veltor::FASTQQualitySample
