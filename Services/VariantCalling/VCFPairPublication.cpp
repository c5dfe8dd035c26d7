#include "Services/VariantCalling/VCFPairPublication.h"

#include "Platform/FileIdentity.h"
#include "Platform/FileQueries.h"
#include "Platform/UniqueFd.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Pipeline/VCFTextReader.h"

#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace veltor::VCFPairPublication {

QString PairError::errorDescription() const
{
    return m_kind == Kind::invalidVCF
        ? QStringLiteral("Die VCF-Datei ist unvollständig oder beschädigt: %1").arg(m_path)
        : QStringLiteral("Der VCF-Index ist unvollständig, beschädigt oder älter als die VCF: %1").arg(m_path);
}

QString indexPath(const QString& vcf)
{
    return vcf + QStringLiteral(".tbi");
}

bool isCompleteVCF(const QString& path, const CancellationToken& token)
{
    if (!BGZFValidator::isComplete(path, token))
        return false;
    try {
        VCFTextReader reader(path);
        const std::optional<QByteArrayView> first = reader.nextLine();
        if (!first || !first->startsWith("##fileformat=VCF"))
            return false;
        // The header is short; stop at its last line, never read the records.
        while (const std::optional<QByteArrayView> line = reader.nextLine()) {
            if (line->startsWith("#CHROM"))
                return true;
            if (!line->startsWith("#"))
                return false;
            if (token.isCancelled())
                return false;
        }
    } catch (const std::exception&) {}
    return false;
}

namespace {

// The inflated content of a chain of gzip members, read in order through a
// small window; a walk over a file of any size holds a few chunks only.
class InflatedStream {
public:
    explicit InflatedStream(int fd) : m_fd(fd)
    {
        std::memset(&m_zs, 0, sizeof m_zs);
        m_ready = inflateInit2(&m_zs, 16 + MAX_WBITS) == Z_OK;
    }
    ~InflatedStream()
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }
    InflatedStream(const InflatedStream&) = delete;
    InflatedStream& operator=(const InflatedStream&) = delete;

    // Exactly `size` bytes into `out` (none kept when `out` is null); false at
    // the end of the content or for damaged input.
    bool read(char* out, qint64 size, const CancellationToken& token)
    {
        while (size > 0) {
            if (m_outPos == m_outEnd && !fill(token))
                return false;
            const qint64 take = std::min<qint64>(size, m_outEnd - m_outPos);
            if (out) {
                std::memcpy(out, m_out.data() + m_outPos, size_t(take));
                out += take;
            }
            m_outPos += take;
            size -= take;
        }
        return true;
    }

    // True when the content ends here (no byte is left).
    bool atEnd(const CancellationToken& token) { return m_outPos == m_outEnd && !fill(token) && !m_failed; }

private:
    bool fill(const CancellationToken& token)
    {
        m_outPos = m_outEnd = 0;
        while (m_ready && !m_failed && !m_outEnd) {
            if (token.isCancelled())
                return fail();
            if (m_zs.avail_in == 0) {
                const ssize_t got = ::read(m_fd, m_in.data(), m_in.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return fail();
                if (got == 0)
                    return m_memberOpen ? fail() : false; // truncated member, or the end
                m_zs.next_in = reinterpret_cast<Bytef*>(m_in.data());
                m_zs.avail_in = uInt(got);
            }
            m_zs.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_zs.avail_out = uInt(m_out.size());
            m_memberOpen = true;
            const int status = inflate(&m_zs, Z_NO_FLUSH);
            m_outEnd = qint64(m_out.size() - m_zs.avail_out);
            if (status == Z_STREAM_END) {
                m_memberOpen = false;
                if (inflateReset(&m_zs) != Z_OK)
                    return fail();
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && m_outEnd > 0)) {
                return fail();
            }
        }
        return m_outEnd > 0;
    }
    bool fail()
    {
        m_failed = true;
        m_outPos = m_outEnd = 0;
        return false;
    }

    int m_fd;
    z_stream m_zs;
    bool m_ready = false;
    bool m_failed = false;
    bool m_memberOpen = false;
    std::array<char, 64 * 1024> m_in{};
    std::array<char, 64 * 1024> m_out{};
    qint64 m_outPos = 0;
    qint64 m_outEnd = 0;
};

bool readInt32(InflatedStream& stream, qint32& value, const CancellationToken& token)
{
    char bytes[4];
    if (!stream.read(bytes, 4, token))
        return false;
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

// A virtual offset whose block starts at or before the data file's
// end-of-file block (where the last chunk may end); any offset when the size
// is not known.
bool pointsInside(quint64 virtualOffset, qint64 dataFileSize)
{
    return dataFileSize < 0 || qint64(virtualOffset >> 16) <= dataFileSize - 28;
}

} // namespace

bool isCompleteTabixIndex(const QString& path, const CancellationToken& token, qint64 dataFileSize)
{
    if (!BGZFValidator::isComplete(path, token))
        return false;
    UniqueFd fd(FileQueries::openRegularFile(path));
    if (fd.get() < 0)
        return false;
    InflatedStream stream(fd.get());
    char magic[4];
    if (!stream.read(magic, 4, token) || std::memcmp(magic, "TBI\1", 4) != 0)
        return false;
    qint32 references = 0;
    qint32 header[6]; // format, sequence/begin/end columns, meta character, skipped lines
    qint32 namesLength = 0;
    if (!readInt32(stream, references, token) || references < 0)
        return false;
    for (qint32& field : header) {
        if (!readInt32(stream, field, token))
            return false;
    }
    if (!readInt32(stream, namesLength, token) || namesLength < 0)
        return false;
    // One NUL-terminated name per sequence.
    qint64 names = 0;
    char chunk[4096];
    for (qint64 left = namesLength; left > 0;) {
        const qint64 take = std::min<qint64>(left, qint64(sizeof chunk));
        if (!stream.read(chunk, take, token))
            return false;
        names += std::count(chunk, chunk + take, '\0');
        left -= take;
    }
    if (names != references || (namesLength > 0 && chunk[(namesLength - 1) % qint64(sizeof chunk)] != '\0'))
        return false;
    for (qint32 reference = 0; reference < references; ++reference) {
        qint32 bins = 0;
        if (!readInt32(stream, bins, token) || bins < 0)
            return false;
        for (qint32 bin = 0; bin < bins; ++bin) {
            qint32 binNumber = 0;
            qint32 chunks = 0;
            if (!readInt32(stream, binNumber, token) || !readInt32(stream, chunks, token) || chunks < 0)
                return false;
            for (qint32 piece = 0; piece < chunks; ++piece) {
                char offsets[16];
                if (!stream.read(offsets, 16, token)
                    || !pointsInside(qFromLittleEndian<quint64>(offsets), dataFileSize)
                    || !pointsInside(qFromLittleEndian<quint64>(offsets + 8), dataFileSize))
                    return false;
            }
        }
        qint32 intervals = 0;
        if (!readInt32(stream, intervals, token) || intervals < 0)
            return false;
        for (qint32 interval = 0; interval < intervals; ++interval) {
            char offset[8];
            if (!stream.read(offset, 8, token) || !pointsInside(qFromLittleEndian<quint64>(offset), dataFileSize))
                return false;
        }
    }
    if (stream.atEnd(token))
        return true;
    // The optional count of records without coordinates, and then the end.
    return stream.read(nullptr, 8, token) && stream.atEnd(token);
}

bool publish(const QString& workingVCF, const QString& workingIndex, const QString& destinationVCF,
             const std::function<bool()>& gateIsOpen, const CancellationToken& token)
{
    if (!isCompleteVCF(workingVCF, token)) {
        token.throwIfCancelled();
        throw PairError(PairError::Kind::invalidVCF, workingVCF);
    }
    const std::optional<FileIdentity> vcf = FileIdentity::of(workingVCF, true);
    const std::optional<FileIdentity> index = FileIdentity::of(workingIndex, true);
    // An index older than its VCF describes an earlier file.
    if (!vcf || !index || index->modificationSeconds < vcf->modificationSeconds
        || !isCompleteTabixIndex(workingIndex, token)) {
        token.throwIfCancelled();
        throw PairError(PairError::Kind::invalidIndex, workingIndex);
    }
    if (gateIsOpen && !gateIsOpen())
        return false;
    token.throwIfCancelled();
    ArtifactGroupPublisher::publish({workingVCF, workingIndex}, {destinationVCF, indexPath(destinationVCF)}, token);
    return true;
}

} // namespace veltor::VCFPairPublication
