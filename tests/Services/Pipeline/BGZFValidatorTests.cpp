#include "Services/Pipeline/BGZFValidator.h"

#include "PipelineTestFiles.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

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
    for (const QByteArray& content : {index.left(index.size() - 9), QByteArray("BAI"), QByteArray("XXXX") + index.mid(4)}) {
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
