#include "Services/Pipeline/BGZFValidator.h"

#include "PipelineTestFiles.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/stat.h>

namespace veltor {
namespace {

QByteArray le16(int value)
{
    return QByteArray(1, char(value & 0xff)) + char((value >> 8) & 0xff);
}

QByteArray le32(qint64 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((value >> shift) & 0xff);
    return bytes;
}

// One BGZF member around `content`, with `bcFields` size subfields and the
// given other subfields before and after them.
QByteArray member(const QByteArray& content, int bcFields = 1, const QByteArray& before = {},
                  const QByteArray& after = {})
{
    QByteArray deflated(int(compressBound(uLong(content.size()))) + 64, '\0');
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = uInt(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    const qsizetype extraLength = before.size() + after.size() + 6 * bcFields;
    const qsizetype total = 12 + extraLength + deflated.size() + 8;
    QByteArray extra = before;
    for (int i = 0; i < bcFields; ++i)
        extra += QByteArray("BC") + le16(2) + le16(int(total - 1));
    extra += after;
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size()));
    return QByteArray::fromHex("1f8b08040000000000ff") + le16(int(extraLength)) + extra + deflated + le32(qint64(crc))
        + le32(content.size());
}

const QByteArray endOfFile = QByteArray::fromHex("1f8b08040000000000ff0600424302001b0003000000000000000000");

// A BAM header with the given text and reference names.
QByteArray bamHeader(const QByteArray& text, const QList<QByteArray>& names)
{
    QByteArray bytes = QByteArray("BAM\1") + le32(text.size()) + text + le32(names.size());
    for (const QByteArray& name : names)
        bytes += le32(name.size() + 1) + name + '\0' + le32(1000);
    return bytes;
}

TEST(BGZFValidator, MemberFraming)
{
    test::ScratchFolder root;
    const QByteArray data = member("some data");
    const QByteArray subfield = QByteArray("XY") + le16(3) + "abc";
    struct Case {
        const char* name;
        QByteArray content;
        bool complete;
    };
    const Case cases[] = {
        {"data then end block", data + endOfFile, true},
        {"other subfields around the size", member("x", 1, subfield, subfield) + endOfFile, true},
        {"only the end block", endOfFile, false},
        {"end block in the middle", data + endOfFile + data + endOfFile, false},
        {"two size subfields", member("x", 2) + endOfFile, false},
        {"no size subfield", member("x", 0, subfield) + endOfFile, false},
        {"last member not the end block", data + data, false},
        {"a 28-byte member other than the end block", data + member({}).replace(9, 1, "\x03"), false},
        {"bytes after the end block", data + endOfFile + "\x1f\x8b", false},
        {"FTEXT flag besides FEXTRA", data.left(3) + char(5) + data.mid(4) + endOfFile, false},
    };
    for (const Case& c : cases) {
        const QString path = root.writeFile(QStringLiteral("case.gz"), c.content);
        EXPECT_EQ(BGZFValidator::isComplete(path), c.complete) << c.name;
    }
}

TEST(BGZFValidator, BAMHeaderParsing)
{
    const QByteArray header = bamHeader("@HD\tVN:1.6\n", {"chr1", "chrM"});
    for (qsizetype length = 0; length < header.size(); ++length)
        EXPECT_EQ(BGZFValidator::parseBAMHeader(header.left(length)),
                  BGZFValidator::BAMHeaderParse(BGZFValidator::BAMHeaderNeedsMoreData{}))
            << length;
    EXPECT_EQ(BGZFValidator::parseBAMHeader(header),
              BGZFValidator::BAMHeaderParse(BGZFValidator::BAMHeaderComplete{2}));
    EXPECT_EQ(BGZFValidator::parseBAMHeader(bamHeader({}, {})),
              BGZFValidator::BAMHeaderParse(BGZFValidator::BAMHeaderComplete{0}));

    const BGZFValidator::BAMHeaderParse invalid = BGZFValidator::BAMHeaderInvalid{};
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\2") + header.mid(4)), invalid);
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\1") + le32(-1)), invalid);
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\1") + le32(0) + le32(-3)), invalid);
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\1") + le32(0) + le32(1) + le32(0)), invalid);
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\1") + le32(0) + le32(1) + le32(2) + "a" + '\0' + le32(0)),
              invalid);
    // A name length near 2^31 points past the data (found by fuzzing: the
    // offset once overflowed 32 bits).
    EXPECT_EQ(BGZFValidator::parseBAMHeader(QByteArray("BAM\1") + le32(0) + le32(1) + le32(0x7FFFFFFF) + "a"),
              BGZFValidator::BAMHeaderParse(BGZFValidator::BAMHeaderNeedsMoreData{}));

    EXPECT_EQ(BGZFValidator::littleEndianInt32(le32(-2), 0), -2);
    EXPECT_EQ(BGZFValidator::nonNegativeInt32(le32(-2), 0), std::nullopt);
    EXPECT_EQ(BGZFValidator::littleEndianInt32(QByteArray("x") + le32(7), 1), 7);
    EXPECT_EQ(BGZFValidator::littleEndianInt32(le32(7), 1), std::nullopt);
    EXPECT_EQ(BGZFValidator::littleEndianInt32(le32(7), -1), std::nullopt);
}

TEST(BGZFValidator, IndexLayoutAndHeaderLimit)
{
    test::ScratchFolder root;
    const QString empty =
        root.writeFile(QStringLiteral("empty.bam"), member(bamHeader("@HD\tVN:1.6\n", {})) + endOfFile);
    const QByteArray emptyIndex = QByteArray("BAI\1") + le32(0);
    const auto pair = [&](const QString& bam, const QByteArray& index) {
        return BGZFValidator::isValidBAMPair(bam, root.writeFile(QStringLiteral("index.bai"), index));
    };
    EXPECT_TRUE(pair(empty, emptyIndex));
    EXPECT_TRUE(pair(empty, emptyIndex + le32(0) + le32(0)));
    EXPECT_FALSE(pair(empty, emptyIndex + le32(0)));
    EXPECT_FALSE(pair(empty, emptyIndex + QByteArray(16, '\0')));
    EXPECT_FALSE(pair(empty, QByteArray("CSI\1") + le32(0)));

    // One reference: one bin with one chunk, two linear offsets.
    const QString one = root.writeFile(QStringLiteral("one.bam"), member(bamHeader({}, {"chr1"})) + endOfFile);
    const QByteArray table = le32(1) + le32(4681) + le32(1) + QByteArray(16, '\1') + le32(2) + QByteArray(16, '\2');
    const QByteArray index = QByteArray("BAI\1") + le32(1) + table;
    EXPECT_TRUE(pair(one, index));
    EXPECT_TRUE(pair(one, index + QByteArray(8, '\0')));
    EXPECT_FALSE(pair(one, index.chopped(1)));
    EXPECT_FALSE(pair(one, index + QByteArray(4, '\0')));
    EXPECT_FALSE(pair(one, QByteArray("BAI\1") + le32(2) + table + table.left(4) + le32(-1)));
    EXPECT_FALSE(pair(empty, index));

    // A header that does not end within the limit is refused; so is one whose
    // stream ends before the header does.
    const QString longText =
        root.writeFile(QStringLiteral("long.bam"), member(bamHeader(QByteArray(60000, 'x'), {"chr1"})) + endOfFile);
    EXPECT_EQ(BGZFValidator::bamHeaderReferenceCount(longText, 70000), 1);
    EXPECT_EQ(BGZFValidator::bamHeaderReferenceCount(longText, 50000), std::nullopt);
    const QString cut =
        root.writeFile(QStringLiteral("cut.bam"), member(bamHeader({}, {"chr1"}).chopped(2)) + endOfFile);
    EXPECT_EQ(BGZFValidator::bamHeaderReferenceCount(cut, 1 << 20), std::nullopt);
}

TEST(BGZFValidator, CompleteOnlyWithEveryBlockIntactAndTheEndOfFileBlock)
{
    test::ScratchFolder root;
    const QString bam = root.file(QStringLiteral("sample.bam"));
    test::makeIndexedBAM(bam);
    const QString vcf = root.file(QStringLiteral("calls.vcf.gz"));
    QByteArray text = "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    for (int i = 1; i <= 20000; ++i) // several blocks
        text += "chr1\t" + QByteArray::number(i * 10) + "\t.\tA\tG\t50\tPASS\tDP=" + QByteArray::number(i) + "\n";
    test::makeBGZF(vcf, text);
    EXPECT_TRUE(BGZFValidator::isComplete(bam));
    EXPECT_TRUE(BGZFValidator::isComplete(vcf));

    const QByteArray whole = test::readAll(vcf);
    ASSERT_GT(whole.size(), 28 * 3);
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x55);
    QByteArray onlyEndBlock = whole.right(28);
    QByteArray gzip = test::runTool(QStringLiteral("/usr/bin/gzip"), {QStringLiteral("-c"), bam}).toLatin1();

    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case broken[] = {
        {"end-of-file block cut off", whole.chopped(28)},
        {"cut inside the end-of-file block", whole.chopped(5)},
        {"cut inside a data block", whole.left(whole.size() / 2)},
        {"a flipped byte", flipped},
        {"trailing garbage", whole + "x"},
        {"only the end-of-file block", onlyEndBlock},
        {"shorter than 28 bytes", whole.left(20)},
        {"empty", {}},
        {"plain text", QByteArray(200, 'a')},
    };
    for (const Case& c : broken) {
        const QString path = root.file(QStringLiteral("broken.vcf.gz"));
        test::writeAll(path, c.content);
        EXPECT_FALSE(BGZFValidator::isComplete(path)) << c.name;
    }
    EXPECT_FALSE(BGZFValidator::isComplete(root.file(QStringLiteral("absent.bam"))));

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(BGZFValidator::isComplete(vcf, cancelled));
}

TEST(BGZFValidator, BAMPairNeedsAMatchingIndex)
{
    test::ScratchFolder root;
    const QString bam = root.file(QStringLiteral("a.bam"));
    test::makeIndexedBAM(bam, 2);
    const QString other = root.file(QStringLiteral("b.bam"));
    test::makeIndexedBAM(other, 3);

    EXPECT_TRUE(BGZFValidator::isValidBAMPair(bam, bam + QStringLiteral(".bai")));
    EXPECT_TRUE(BGZFValidator::isValidBAMPair(other, other + QStringLiteral(".bai")));
    // An index of another BAM with a different number of references.
    EXPECT_FALSE(BGZFValidator::isValidBAMPair(bam, other + QStringLiteral(".bai")));

    const QByteArray index = test::readAll(bam + QStringLiteral(".bai"));
    const QString damaged = root.file(QStringLiteral("damaged.bai"));
    for (const QByteArray& content :
         {index.left(index.size() - 9), QByteArray("BAI"), QByteArray("XXXX") + index.mid(4)}) {
        test::writeAll(damaged, content);
        EXPECT_FALSE(BGZFValidator::isValidBAMPair(bam, damaged));
    }
    EXPECT_FALSE(BGZFValidator::isValidBAMPair(bam, root.file(QStringLiteral("none.bai"))));
    EXPECT_FALSE(BGZFValidator::isValidBAMPair(root.file(QStringLiteral("none.bam")), bam + QStringLiteral(".bai")));
}

// Damaged files of every shape must give a clean "no", never a crash or an
// out-of-bounds read (the sanitiser build watches this).
TEST(BGZFValidator, SurvivesEveryTruncationAndByteFlip)
{
    test::ScratchFolder scratch;
    const QString bam = scratch.file(QStringLiteral("s.bam"));
    test::makeIndexedBAM(bam, 3);
    const QByteArray bamBytes = test::readAll(bam);
    const QByteArray indexBytes = test::readAll(bam + QStringLiteral(".bai"));
    const QString damagedBAM = scratch.file(QStringLiteral("d.bam"));
    const QString damagedIndex = scratch.file(QStringLiteral("d.bai"));

    test::writeAll(damagedIndex, indexBytes);
    for (qsizetype length = 0; length < bamBytes.size(); ++length) {
        test::writeAll(damagedBAM, bamBytes.left(length));
        EXPECT_FALSE(BGZFValidator::isComplete(damagedBAM)) << length;
        BGZFValidator::isValidBAMPair(damagedBAM, damagedIndex);
    }
    for (qsizetype at = 0; at < bamBytes.size(); ++at) {
        QByteArray flipped = bamBytes;
        flipped[at] = char(flipped[at] ^ 0xff);
        test::writeAll(damagedBAM, flipped);
        BGZFValidator::isComplete(damagedBAM);
        BGZFValidator::isValidBAMPair(damagedBAM, damagedIndex);
    }
    for (qsizetype at = 0; at < indexBytes.size(); ++at) {
        QByteArray flipped = indexBytes;
        flipped[at] = char(flipped[at] ^ 0x80);
        test::writeAll(damagedIndex, flipped);
        BGZFValidator::isValidBAMPair(bam, damagedIndex);
        // Cut inside the per-reference tables (the last 8 bytes are the
        // optional count of unplaced reads).
        test::writeAll(damagedIndex, indexBytes.left(at));
        if (at < indexBytes.size() - 8) {
            EXPECT_FALSE(BGZFValidator::isValidBAMPair(bam, damagedIndex)) << at;
        }
    }
}

} // namespace
} // namespace veltor

namespace veltor {
namespace {

// A file of many read windows (the walk reads 4 MiB at a time and inflates a
// window's members on several threads): damage anywhere, also far from the
// first window and across a window's edge, is still found.
TEST(BGZFValidator, DamageIsFoundInEveryReadWindowOfALargeFile)
{
    test::ScratchFolder root;
    QByteArray text;
    quint32 state = 12345;
    text.reserve(24 << 20);
    while (text.size() < (24 << 20)) { // poorly compressible, so the file spans several windows
        state = state * 1664525u + 1013904223u;
        text += QByteArray::number(state, 36) + (state % 7 == 0 ? '\n' : '\t');
    }
    const QString path = root.file(QStringLiteral("large.txt.gz"));
    test::makeBGZF(path, text);
    const QByteArray whole = test::readAll(path);
    ASSERT_GT(whole.size(), 3 * (4 << 20));
    EXPECT_TRUE(BGZFValidator::isComplete(path));

    const QString damaged = root.file(QStringLiteral("damaged.txt.gz"));
    const qsizetype window = 4 << 20;
    for (const qsizetype at :
         {qsizetype(100), window - 1, window, window + 5, 2 * window + 77777, whole.size() - 100}) {
        QByteArray flipped = whole;
        flipped[at] = char(flipped[at] ^ 0x20);
        test::writeAll(damaged, flipped);
        EXPECT_FALSE(BGZFValidator::isComplete(damaged)) << "flipped at " << at;
    }
    // Cut inside the second window, then the end block put back.
    test::writeAll(damaged, whole.left(window + 1000) + whole.right(28));
    EXPECT_FALSE(BGZFValidator::isComplete(damaged));
}

TEST(BGZFValidator, WhatIsNoRegularFileIsRefusedAtOnce)
{
    test::ScratchFolder root;
    const QString bam = root.file(QStringLiteral("s.bam"));
    test::makeIndexedBAM(bam);
    const QString fifo = root.file(QStringLiteral("fifo.bam"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), root.path()}) {
        EXPECT_FALSE(BGZFValidator::isComplete(path)) << path.toStdString();
        EXPECT_FALSE(BGZFValidator::isValidBAMPair(path, bam + QStringLiteral(".bai"))) << path.toStdString();
        EXPECT_FALSE(BGZFValidator::isValidBAMPair(bam, path)) << path.toStdString();
    }
}

} // namespace
} // namespace veltor
