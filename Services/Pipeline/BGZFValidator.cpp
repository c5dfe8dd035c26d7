#include "Services/Pipeline/BGZFValidator.h"

#include "Services/Core/JsonCoding.h"

#include <QFile>

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace veltor {

namespace {

constexpr std::array<unsigned char, 28> endOfFileBlock{
    0x1f, 0x8b, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x06, 0x00, 0x42, 0x43,
    0x02, 0x00, 0x1b, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr qint64 fixedHeaderBytes = 12;
constexpr qint64 trailerBytes = 8;
constexpr qint64 maxBlockBytes = 65536;

quint16 le16(const unsigned char* p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Reads a BGZF file block by block, checking each block's framing and
// inflating it against its recorded CRC-32 and length.
class BlockReader {
public:
    explicit BlockReader(const QString& path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = m_file.size();
        return true;
    }
    qint64 size() const { return m_size; }
    qint64 offset() const { return m_offset; }
    bool atEnd() const { return m_offset == m_size; }

    // The raw bytes of the block last read.
    const std::vector<unsigned char>& rawBlock() const { return m_block; }
    // Its inflated content.
    const std::vector<unsigned char>& content() const { return m_content; }

    // Reads, checks and inflates the next block; false on any defect.
    bool next()
    {
        if (m_size - m_offset < fixedHeaderBytes + trailerBytes)
            return false;
        unsigned char header[fixedHeaderBytes];
        if (!readAt(m_offset, header, fixedHeaderBytes))
            return false;
        // Magic, deflate, and exactly the extra-field flag.
        if (header[0] != 31 || header[1] != 139 || header[2] != 8 || header[3] != 4)
            return false;
        const qint64 extraLength = le16(header + 10);
        if (extraLength < 4 || m_size - m_offset < fixedHeaderBytes + extraLength + trailerBytes)
            return false;
        std::vector<unsigned char> extra(static_cast<size_t>(extraLength));
        if (extraLength > 0 && !readAt(m_offset + fixedHeaderBytes, extra.data(), extraLength))
            return false;
        std::optional<qint64> blockSize;
        qint64 at = 0;
        while (at < extraLength) {
            if (extraLength - at < 4)
                return false;
            const qint64 fieldLength = le16(extra.data() + at + 2);
            if (at + 4 + fieldLength > extraLength)
                return false;
            if (extra[size_t(at)] == 'B' && extra[size_t(at + 1)] == 'C' && fieldLength == 2) {
                // Two size fields would make the member's length ambiguous.
                if (blockSize)
                    return false;
                blockSize = qint64(le16(extra.data() + at + 4)) + 1;
            }
            at += 4 + fieldLength;
        }
        if (!blockSize || *blockSize < fixedHeaderBytes + extraLength + trailerBytes || *blockSize > maxBlockBytes
            || *blockSize > m_size - m_offset)
            return false;

        m_block.resize(size_t(*blockSize));
        if (!readAt(m_offset, m_block.data(), *blockSize))
            return false;
        const unsigned char* payload = m_block.data() + fixedHeaderBytes + extraLength;
        const qint64 payloadLength = *blockSize - fixedHeaderBytes - extraLength - trailerBytes;
        const quint32 expectedCrc = le32(m_block.data() + *blockSize - 8);
        const quint32 expectedLength = le32(m_block.data() + *blockSize - 4);
        if (expectedLength > quint32(maxBlockBytes) || !inflateBlock(payload, payloadLength, expectedLength))
            return false;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), m_content.data(), uInt(m_content.size()));
        if (quint32(crc) != expectedCrc)
            return false;
        m_offset += *blockSize;
        return true;
    }

private:
    bool readAt(qint64 offset, unsigned char* into, qint64 length)
    {
        return m_file.seek(offset) && m_file.read(reinterpret_cast<char*>(into), length) == length;
    }

    bool inflateBlock(const unsigned char* payload, qint64 payloadLength, quint32 expectedLength)
    {
        m_content.resize(expectedLength);
        z_stream stream{};
        if (inflateInit2(&stream, -15) != Z_OK)
            return false;
        stream.next_in = const_cast<Bytef*>(payload);
        stream.avail_in = uInt(payloadLength);
        // One spare byte so that content longer than recorded is noticed.
        unsigned char spare = 0;
        stream.next_out = expectedLength > 0 ? m_content.data() : &spare;
        stream.avail_out = expectedLength > 0 ? uInt(expectedLength) : 1;
        int status = inflate(&stream, Z_FINISH);
        if (status != Z_STREAM_END && expectedLength > 0 && stream.avail_out == 0) {
            stream.next_out = &spare;
            stream.avail_out = 1;
            status = inflate(&stream, Z_FINISH);
        }
        const bool ok = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == expectedLength;
        inflateEnd(&stream);
        return ok;
    }

    QFile m_file;
    qint64 m_size = 0;
    qint64 m_offset = 0;
    std::vector<unsigned char> m_block;
    std::vector<unsigned char> m_content;
};

} // namespace

QJsonObject BGZFValidator::BAMHeaderComplete::toJson() const
{
    return {{QStringLiteral("referenceCount"), referenceCount}};
}

BGZFValidator::BAMHeaderComplete BGZFValidator::BAMHeaderComplete::fromJson(const QJsonObject& object)
{
    return {qint32(json::integer(object, QStringLiteral("referenceCount")))};
}

std::optional<qint32> BGZFValidator::littleEndianInt32(QByteArrayView bytes, qint64 offset)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return std::nullopt;
    return qint32(le32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset));
}

std::optional<qint32> BGZFValidator::nonNegativeInt32(QByteArrayView bytes, qint64 offset)
{
    const std::optional<qint32> value = littleEndianInt32(bytes, offset);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

BGZFValidator::BAMHeaderParse BGZFValidator::parseBAMHeader(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return BAMHeaderNeedsMoreData{};
    if (std::memcmp(bytes.data(), "BAM\1", 4) != 0)
        return BAMHeaderInvalid{};
    const std::optional<qint32> textLength = littleEndianInt32(bytes, 4);
    if (!textLength)
        return BAMHeaderNeedsMoreData{};
    if (*textLength < 0)
        return BAMHeaderInvalid{};
    const std::optional<qint32> references = littleEndianInt32(bytes, qint64(*textLength) + 8);
    if (!references)
        return BAMHeaderNeedsMoreData{};
    if (*references < 0)
        return BAMHeaderInvalid{};
    qint64 at = qint64(*textLength) + 12;
    for (qint32 reference = 0; reference < *references; ++reference) {
        const std::optional<qint32> nameLength = littleEndianInt32(bytes, at);
        if (!nameLength)
            return BAMHeaderNeedsMoreData{};
        if (*nameLength <= 0)
            return BAMHeaderInvalid{};
        at += 4 + qint64(*nameLength); // in 64 bits: a length near 2^31 must not wrap
        const std::optional<qint32> length = littleEndianInt32(bytes, at);
        if (!length)
            return BAMHeaderNeedsMoreData{};
        if (*length <= 0)
            return BAMHeaderInvalid{};
        at += 4;
    }
    return BAMHeaderComplete{*references};
}

std::optional<qint32> BGZFValidator::bamHeaderReferenceCount(const QString& bamPath, qint64 limit)
{
    BlockReader reader(bamPath);
    if (!reader.open())
        return std::nullopt;
    QByteArray buffer;
    while (buffer.size() < limit) {
        // A damaged member or the end of the stream before the header is whole.
        if (reader.atEnd() || !reader.next())
            return std::nullopt;
        const auto& content = reader.content();
        buffer.append(reinterpret_cast<const char*>(content.data()),
                      qsizetype(std::min<qint64>(qint64(content.size()), limit - buffer.size())));
        const BAMHeaderParse parsed = parseBAMHeader(buffer);
        if (const auto* complete = std::get_if<BAMHeaderComplete>(&parsed))
            return complete->referenceCount;
        if (std::holds_alternative<BAMHeaderInvalid>(parsed))
            return std::nullopt;
    }
    return std::nullopt;
}

bool BGZFValidator::isComplete(const QString& path, const CancellationToken& token)
{
    BlockReader reader(path);
    if (!reader.open() || reader.size() < qint64(endOfFileBlock.size()))
        return false;
    bool sawData = false;
    while (!reader.atEnd()) {
        if (token.isCancelled() || !reader.next())
            return false;
        const auto& raw = reader.rawBlock();
        if (raw.size() == endOfFileBlock.size()) {
            // An empty member anywhere but at the end would hide a cut-off file.
            return std::equal(raw.begin(), raw.end(), endOfFileBlock.begin()) && reader.atEnd() && sawData;
        }
        sawData = true;
    }
    return false;
}

bool BGZFValidator::isValidBAMPair(const QString& bamPath, const QString& indexPath)
{
    const std::optional<qint32> references = bamHeaderReferenceCount(bamPath, bamHeaderReadLimit);
    if (!references)
        return false;

    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray index = file.readAll();
    if (index.size() != file.size() || index.size() < 8 || std::memcmp(index.constData(), "BAI\1", 4) != 0)
        return false;
    const qint64 size = index.size();
    if (littleEndianInt32(index, 4) != *references)
        return false;
    qint64 at = 8;
    for (qint32 reference = 0; reference < *references; ++reference) {
        const std::optional<qint32> bins = nonNegativeInt32(index, at);
        if (!bins)
            return false;
        at += 4;
        for (qint32 bin = 0; bin < *bins; ++bin) {
            if (size - at < 8)
                return false;
            const std::optional<qint32> chunks = nonNegativeInt32(index, at + 4);
            if (!chunks || size - at - 8 < qint64(*chunks) * 16)
                return false;
            at += 8 + qint64(*chunks) * 16;
        }
        const std::optional<qint32> intervals = nonNegativeInt32(index, at);
        if (!intervals || size - at - 4 < qint64(*intervals) * 8)
            return false;
        at += 4 + qint64(*intervals) * 8;
    }
    return at == size || at == size - 8;
}

} // namespace veltor
