#include "Services/Pipeline/BGZFValidator.h"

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
        // Magic, deflate, and only the extra-field flag (FTEXT is harmless).
        if (header[0] != 31 || header[1] != 139 || header[2] != 8 || (header[3] & ~1) != 4)
            return false;
        const qint64 extraLength = le16(header + 10);
        if (m_size - m_offset < fixedHeaderBytes + extraLength + trailerBytes)
            return false;
        std::vector<unsigned char> extra(static_cast<size_t>(extraLength));
        if (extraLength > 0 && !readAt(m_offset + fixedHeaderBytes, extra.data(), extraLength))
            return false;
        std::optional<qint64> blockSize;
        for (qint64 at = 0; at + 4 <= extraLength;) {
            const qint64 fieldLength = le16(extra.data() + at + 2);
            if (at + 4 + fieldLength > extraLength)
                return false;
            if (extra[size_t(at)] == 'B' && extra[size_t(at + 1)] == 'C' && fieldLength == 2)
                blockSize = qint64(le16(extra.data() + at + 4)) + 1;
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

// The decompressed byte stream of a BGZF file, read on demand.
class DecompressedStream {
public:
    explicit DecompressedStream(const QString& path) : m_reader(path) {}

    bool open() { return m_reader.open(); }

    bool read(unsigned char* into, qint64 length)
    {
        while (length > 0) {
            if (m_position == m_reader.content().size()) {
                if (m_reader.atEnd() || !m_reader.next())
                    return false;
                m_position = 0;
                continue;
            }
            const qint64 take = std::min<qint64>(length, qint64(m_reader.content().size() - m_position));
            if (into) {
                std::memcpy(into, m_reader.content().data() + m_position, size_t(take));
                into += take;
            }
            m_position += size_t(take);
            length -= take;
        }
        return true;
    }

    std::optional<qint32> readInt32()
    {
        unsigned char bytes[4];
        if (!read(bytes, 4))
            return std::nullopt;
        return qint32(le32(bytes));
    }

private:
    BlockReader m_reader;
    size_t m_position = 0;
};

std::optional<qint64> bamReferenceCount(const QString& bamPath)
{
    DecompressedStream stream(bamPath);
    if (!stream.open())
        return std::nullopt;
    unsigned char magic[4];
    if (!stream.read(magic, 4) || std::memcmp(magic, "BAM\1", 4) != 0)
        return std::nullopt;
    const std::optional<qint32> textLength = stream.readInt32();
    if (!textLength || *textLength < 0 || !stream.read(nullptr, *textLength))
        return std::nullopt;
    const std::optional<qint32> references = stream.readInt32();
    if (!references || *references < 0)
        return std::nullopt;
    return *references;
}

// A bounds-checked cursor over an uncompressed index file.
class IndexCursor {
public:
    explicit IndexCursor(QFile& file) : m_file(file), m_size(file.size()) {}

    std::optional<qint64> int32()
    {
        unsigned char bytes[4];
        if (m_size - m_offset < 4 || !m_file.seek(m_offset) || m_file.read(reinterpret_cast<char*>(bytes), 4) != 4)
            return std::nullopt;
        m_offset += 4;
        return qint64(qint32(le32(bytes)));
    }
    bool skip(qint64 length)
    {
        if (length < 0 || m_size - m_offset < length)
            return false;
        m_offset += length;
        return true;
    }
    bool magic(const char* expected)
    {
        char bytes[4];
        if (m_size < 4 || !m_file.seek(0) || m_file.read(bytes, 4) != 4)
            return false;
        m_offset = 4;
        return std::memcmp(bytes, expected, 4) == 0;
    }

private:
    QFile& m_file;
    qint64 m_size;
    qint64 m_offset = 0;
};

} // namespace

bool BGZFValidator::isComplete(const QString& path, const CancellationToken& token)
{
    BlockReader reader(path);
    if (!reader.open() || reader.size() < qint64(endOfFileBlock.size()))
        return false;
    qint64 blocks = 0;
    bool lastWasEndOfFile = false;
    while (!reader.atEnd()) {
        if (token.isCancelled() || !reader.next())
            return false;
        ++blocks;
        const auto& raw = reader.rawBlock();
        lastWasEndOfFile = raw.size() == endOfFileBlock.size()
            && std::equal(raw.begin(), raw.end(), endOfFileBlock.begin());
    }
    return lastWasEndOfFile && blocks >= 2;
}

bool BGZFValidator::isValidBAMPair(const QString& bamPath, const QString& indexPath)
{
    const std::optional<qint64> references = bamReferenceCount(bamPath);
    if (!references)
        return false;

    QFile index(indexPath);
    if (!index.open(QIODevice::ReadOnly))
        return false;
    IndexCursor cursor(index);
    if (!cursor.magic("BAI\1"))
        return false;
    const std::optional<qint64> declared = cursor.int32();
    if (!declared || *declared != *references)
        return false;
    for (qint64 reference = 0; reference < *declared; ++reference) {
        const std::optional<qint64> bins = cursor.int32();
        if (!bins || *bins < 0)
            return false;
        for (qint64 bin = 0; bin < *bins; ++bin) {
            if (!cursor.skip(4))
                return false;
            const std::optional<qint64> chunks = cursor.int32();
            if (!chunks || *chunks < 0 || !cursor.skip(*chunks * 16))
                return false;
        }
        const std::optional<qint64> intervals = cursor.int32();
        if (!intervals || *intervals < 0 || !cursor.skip(*intervals * 8))
            return false;
    }
    return true;
}

} // namespace veltor
