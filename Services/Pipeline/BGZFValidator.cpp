#include "Services/Pipeline/BGZFValidator.h"

#include "Platform/FileQueries.h"

#include "Services/Core/FileContentIdentity.h"
#include "Services/Core/JsonCoding.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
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
// Large reads: a window holds many members, read with one system call.
constexpr size_t windowBytes = size_t(4) << 20;

quint16 le16(const unsigned char* p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// A read-only window over a file, filled with large pread(2) calls: walking
// block headers costs no system call per block, and a window is only read
// again from where the walk has got to.
class FileWindow {
public:
    FileWindow(const QString& path, size_t capacity) : m_capacity(capacity)
    {
        // Never waits: a FIFO or device in place of the file is refused at once.
        m_fd = FileQueries::openRegularFile(path);
        struct stat status {};
        if (m_fd >= 0 && ::fstat(m_fd, &status) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) {
            m_size = qint64(status.st_size);
            m_identity = FileContentIdentity::fromStatus(status);
            ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    }
    ~FileWindow()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }
    const FileContentIdentity& identity() const { return m_identity; }
    int descriptor() const { return m_fd; }

    // `length` bytes at `offset` (length at most the capacity), or null when
    // the file does not hold them or cannot be read. Valid until the next call
    // that needs bytes outside the current window.
    const unsigned char* bytes(qint64 offset, size_t length)
    {
        if (offset < 0 || length > m_capacity || m_size - offset < qint64(length))
            return nullptr;
        if (!holds(offset, length)) {
            if (m_buffer.size() < m_capacity)
                m_buffer.resize(m_capacity);
            const size_t wanted = size_t(std::min<qint64>(qint64(m_capacity), m_size - offset));
            size_t filled = 0;
            while (filled < wanted) {
                const ssize_t count = ::pread(m_fd, m_buffer.data() + filled, wanted - filled, offset + qint64(filled));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                filled += size_t(count);
            }
            m_start = offset;
            m_filled = filled;
            if (filled < length)
                return nullptr;
        }
        return m_buffer.data() + (offset - m_start);
    }

    // True when the bytes at `offset` lie in the window already read.
    bool holds(qint64 offset, size_t length) const
    {
        return offset >= m_start && offset + qint64(length) <= m_start + qint64(m_filled);
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    FileContentIdentity m_identity{};
    size_t m_capacity;
    std::vector<unsigned char> m_buffer;
    qint64 m_start = 0;
    size_t m_filled = 0;
};

// One member, framed from its header alone.
struct Member {
    const unsigned char* bytes = nullptr; // the whole member, inside the window
    qint64 size = 0;
    qint64 payloadOffset = 0; // from the member's start
};

// Checks the header of the member at `offset` and makes the whole member
// available; none on any framing defect: magic, deflate and exactly the
// extra-field flag, well-formed subfields with exactly one "BC" size, a size
// that holds header and trailer, fits a BGZF block and lies within the file.
std::optional<Member> frameAt(FileWindow& file, qint64 offset)
{
    const qint64 remaining = file.size() - offset;
    if (remaining < fixedHeaderBytes + trailerBytes)
        return std::nullopt;
    const unsigned char* header = file.bytes(offset, size_t(fixedHeaderBytes));
    if (!header || header[0] != 31 || header[1] != 139 || header[2] != 8 || header[3] != 4)
        return std::nullopt;
    const qint64 extraLength = le16(header + 10);
    if (extraLength < 4 || remaining < fixedHeaderBytes + extraLength + trailerBytes)
        return std::nullopt;
    const unsigned char* extra = file.bytes(offset + fixedHeaderBytes, size_t(extraLength));
    if (!extra)
        return std::nullopt;
    std::optional<qint64> blockSize;
    for (qint64 at = 0; at < extraLength;) {
        if (extraLength - at < 4)
            return std::nullopt;
        const qint64 fieldLength = le16(extra + at + 2);
        if (at + 4 + fieldLength > extraLength)
            return std::nullopt;
        if (extra[at] == 'B' && extra[at + 1] == 'C' && fieldLength == 2) {
            // Two size fields would make the member's length ambiguous.
            if (blockSize)
                return std::nullopt;
            blockSize = qint64(le16(extra + at + 4)) + 1;
        }
        at += 4 + fieldLength;
    }
    if (!blockSize || *blockSize < fixedHeaderBytes + extraLength + trailerBytes || *blockSize > maxBlockBytes
        || *blockSize > remaining)
        return std::nullopt;
    const unsigned char* whole = file.bytes(offset, size_t(*blockSize));
    if (!whole)
        return std::nullopt;
    return Member{whole, *blockSize, fixedHeaderBytes + extraLength};
}

// One thread's inflater and output buffer, reset rather than rebuilt per member.
class Inflater {
public:
    Inflater() { m_ready = inflateInit2(&m_stream, -15) == Z_OK; }
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    static Inflater& forThisThread()
    {
        thread_local Inflater inflater;
        return inflater;
    }

    // Inflates the member's payload: true when it is exactly one deflate
    // stream giving the recorded length and CRC-32. content() then holds it.
    bool verify(const Member& member)
    {
        if (!m_ready || inflateReset(&m_stream) != Z_OK)
            return false;
        const unsigned char* trailer = member.bytes + member.size - trailerBytes;
        const quint32 expectedCrc = le32(trailer);
        const quint32 expectedLength = le32(trailer + 4);
        if (expectedLength > quint32(maxBlockBytes))
            return false;
        // One spare byte so that content longer than recorded is noticed.
        m_content.resize(size_t(maxBlockBytes) + 1);
        m_stream.next_in = const_cast<Bytef*>(member.bytes + member.payloadOffset);
        m_stream.avail_in = uInt(member.size - member.payloadOffset - trailerBytes);
        m_stream.next_out = m_content.data();
        m_stream.avail_out = uInt(expectedLength) + 1;
        const int status = inflate(&m_stream, Z_FINISH);
        if (status != Z_STREAM_END || m_stream.avail_in != 0 || m_stream.total_out != expectedLength)
            return false;
        m_length = expectedLength;
        return quint32(crc32_z(crc32_z(0L, Z_NULL, 0), m_content.data(), m_length)) == expectedCrc;
    }

    const unsigned char* content() const { return m_content.data(); }
    size_t length() const { return m_length; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<unsigned char> m_content;
    size_t m_length = 0;
};

// Inflating is what costs: the members of one window are checked on a few
// threads at once (each member stands alone). A pool of its own, so a walk
// never waits behind other background work.
QThreadPool& verificationPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 8));
        return created;
    }();
    return *pool;
}

bool verifyAll(const std::vector<Member>& members)
{
    constexpr size_t perTask = 8;
    if (members.size() <= perTask) {
        Inflater& inflater = Inflater::forThisThread();
        return std::all_of(members.begin(), members.end(), [&](const Member& m) { return inflater.verify(m); });
    }
    std::vector<std::pair<size_t, size_t>> slices;
    for (size_t from = 0; from < members.size(); from += perTask)
        slices.emplace_back(from, std::min(members.size(), from + perTask));
    std::atomic<bool> intact{true};
    QtConcurrent::blockingMap(&verificationPool(), slices, [&](const std::pair<size_t, size_t>& slice) {
        Inflater& inflater = Inflater::forThisThread();
        for (size_t i = slice.first; i < slice.second && intact.load(std::memory_order_relaxed); ++i)
            if (!inflater.verify(members[i]))
                intact.store(false, std::memory_order_relaxed);
    });
    return intact.load();
}

// Files found complete in this process, by identity: the resume gate and the
// run's manifest then walk a genome's BAM once between them.
class CompleteFiles {
public:
    static CompleteFiles& shared()
    {
        static CompleteFiles files;
        return files;
    }
    bool contains(const FileContentIdentity& identity)
    {
        const std::lock_guard lock(m_mutex);
        return m_identities.contains(identity);
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_identities.clear();
    }
    void insert(const FileContentIdentity& identity)
    {
        const std::lock_guard lock(m_mutex);
        if (m_identities.size() >= 4096)
            m_identities.clear(); // a bound, not a policy: forgetting only costs a walk
        m_identities.insert(identity);
    }

private:
    std::mutex m_mutex;
    QSet<FileContentIdentity> m_identities;
};

bool endsWithEOFBlock(FileWindow& file)
{
    const qint64 size = file.size();
    if (size < qint64(endOfFileBlock.size()))
        return false;
    const unsigned char* tail = file.bytes(size - qint64(endOfFileBlock.size()), endOfFileBlock.size());
    return tail && std::equal(endOfFileBlock.begin(), endOfFileBlock.end(), tail);
}

bool walkComplete(FileWindow& file, const CancellationToken& token)
{
    // A cut-off file usually lacks the end block: found without walking.
    if (!endsWithEOFBlock(file))
        return false;
    const qint64 size = file.size();

    // Members inside the window wait to be inflated together; they are
    // checked before the window moves on.
    std::vector<Member> pending;
    bool sawData = false;
    for (qint64 offset = 0; offset < size;) {
        if (!pending.empty() && !file.holds(offset, size_t(std::min<qint64>(maxBlockBytes, size - offset)))) {
            if (token.isCancelled() || !verifyAll(pending))
                return false;
            pending.clear();
        }
        const std::optional<Member> member = frameAt(file, offset);
        if (!member)
            return false;
        if (member->size == qint64(endOfFileBlock.size())) {
            // An empty member anywhere but at the end would hide a cut-off file.
            if (!std::equal(endOfFileBlock.begin(), endOfFileBlock.end(), member->bytes)
                || offset + member->size != size || !sawData)
                return false;
            return !token.isCancelled() && verifyAll(pending);
        }
        sawData = true;
        pending.push_back(*member);
        offset += member->size;
    }
    return false; // the last member was not the end block
}

// Reads members one after another from the start, inflating each: for the
// beginning of a stream (a BAM header), never a whole file.
class SequentialReader {
public:
    explicit SequentialReader(const QString& path) : m_file(path, size_t(1) << 20) {}
    bool isOpen() const { return m_file.isOpen(); }
    bool atEnd() const { return m_offset == m_file.size(); }
    bool next()
    {
        const std::optional<Member> member = frameAt(m_file, m_offset);
        if (!member || !m_inflater.verify(*member))
            return false;
        m_offset += member->size;
        return true;
    }
    QByteArrayView content() const
    {
        return QByteArrayView(reinterpret_cast<const char*>(m_inflater.content()), qsizetype(m_inflater.length()));
    }

private:
    FileWindow m_file;
    Inflater m_inflater;
    qint64 m_offset = 0;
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
    SequentialReader reader(bamPath);
    if (!reader.isOpen())
        return std::nullopt;
    QByteArray buffer;
    while (buffer.size() < limit) {
        // A damaged member or the end of the stream before the header is whole.
        if (reader.atEnd() || !reader.next())
            return std::nullopt;
        const QByteArrayView content = reader.content();
        buffer.append(content.first(qsizetype(std::min<qint64>(content.size(), limit - buffer.size()))));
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
    if (token.isCancelled())
        return false;
    FileWindow file(path, windowBytes);
    if (!file.isOpen())
        return false;
    if (CompleteFiles::shared().contains(file.identity()))
        return true;
    if (!walkComplete(file, token))
        return false;
    // Remembered only when nothing changed the file during the walk.
    struct stat after {};
    if (file.identity().isSettled() && ::fstat(file.descriptor(), &after) == 0
        && FileContentIdentity::fromStatus(after) == file.identity())
        CompleteFiles::shared().insert(file.identity());
    return true;
}

bool BGZFValidator::endsWithEOFBlock(const QString& path)
{
    FileWindow file(path, endOfFileBlock.size());
    return file.isOpen() && veltor::endsWithEOFBlock(file);
}

void BGZFValidator::forgetCompleteFiles()
{
    CompleteFiles::shared().clear();
}

bool BGZFValidator::isValidBAMPair(const QString& bamPath, const QString& indexPath)
{
    const std::optional<qint32> references = bamHeaderReferenceCount(bamPath, bamHeaderReadLimit);
    if (!references)
        return false;

    // The index is walked, not loaded: only the counts are read, the chunk and
    // interval tables between them are stepped over.
    FileWindow index(indexPath, size_t(1) << 20);
    if (!index.isOpen())
        return false;
    const qint64 size = index.size();
    const auto int32At = [&index](qint64 offset) -> std::optional<qint32> {
        const unsigned char* bytes = index.bytes(offset, 4);
        if (!bytes)
            return std::nullopt;
        return qint32(le32(bytes));
    };
    const auto countAt = [&int32At](qint64 offset) -> std::optional<qint32> {
        const std::optional<qint32> value = int32At(offset);
        return value && *value >= 0 ? value : std::nullopt;
    };
    const unsigned char* magic = index.bytes(0, 4);
    if (size < 8 || !magic || std::memcmp(magic, "BAI\1", 4) != 0)
        return false;
    if (int32At(4) != *references)
        return false;
    qint64 at = 8;
    for (qint32 reference = 0; reference < *references; ++reference) {
        const std::optional<qint32> bins = countAt(at);
        if (!bins)
            return false;
        at += 4;
        for (qint32 bin = 0; bin < *bins; ++bin) {
            if (size - at < 8)
                return false;
            const std::optional<qint32> chunks = countAt(at + 4);
            if (!chunks || size - at - 8 < qint64(*chunks) * 16)
                return false;
            at += 8 + qint64(*chunks) * 16;
        }
        const std::optional<qint32> intervals = countAt(at);
        if (!intervals || size - at - 4 < qint64(*intervals) * 8)
            return false;
        at += 4 + qint64(*intervals) * 8;
    }
    return at == size || at == size - 8;
}

} // namespace veltor
