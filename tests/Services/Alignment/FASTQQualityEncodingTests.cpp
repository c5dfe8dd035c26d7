#include "Services/Alignment/FASTQQualityEncoding.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>
#include <zlib.h>

namespace veltor {
namespace {

using namespace FASTQQualitySample;

// `records` FASTQ records whose qualities cycle through the bytes first..last.
QByteArray fastq(int records, char first, char last, const QByteArray& lineEnd = "\n")
{
    QByteArray text;
    for (int i = 0; i < records; ++i) {
        QByteArray quality;
        for (int j = 0; j < 20; ++j)
            quality.append(char(first + (i + j) % (last - first + 1)));
        text +=
            "@r" + QByteArray::number(i) + lineEnd + QByteArray(20, 'A') + lineEnd + "+" + lineEnd + quality + lineEnd;
    }
    return text;
}

void writeGzip(const QString& path, const QByteArray& bytes)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, bytes.constData(), unsigned(bytes.size())), bytes.size());
    ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(FASTQQualityEncoding, ClassifiesByTheRangeOfQualityBytes)
{
    const struct {
        char first, last;
        FASTQQualityEncoding expected;
    } cases[] = {
        {'#', 'J', FASTQQualityEncoding::phred33},      // 35..74
        {'@', 'h', FASTQQualityEncoding::phred64},      // 64..104
        {'@', 'J', FASTQQualityEncoding::undetermined}, // 64..74: both readings fit
        {';', 'h', FASTQQualityEncoding::undetermined}, // smallest 59
        {':', 'h', FASTQQualityEncoding::phred33},      // smallest 58
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(qualityLines(fastq(30, c.first, c.last))), c.expected) << c.first << c.last;
    EXPECT_EQ(classify({}), FASTQQualityEncoding::undetermined);
}

TEST(FASTQQualityEncoding, QualityLinesAreEveryFourthNonEmptyLine)
{
    EXPECT_EQ(qualityLines("@a\nAC\n+\nhh\n@b\nAC\n+\n\n@c\nAC\n+\nhi"), (QList<QByteArray>{"hh", "hi"}));
    // Carriage returns of Windows line ends are not qualities (byte 13 would read as Phred+33).
    EXPECT_EQ(classify(qualityLines(fastq(10, '@', 'h', "\r\n"))), FASTQQualityEncoding::phred64);
    // Nor those of line ends converted twice; a line of carriage returns only is empty.
    EXPECT_EQ(classify(qualityLines(fastq(10, '@', 'h', "\r\r\n"))), FASTQQualityEncoding::phred64);
    EXPECT_EQ(qualityLines("@a\nAC\n+\n\r\r\n@b\nAC\n+\nh\rh\r\r"), (QList<QByteArray>{"h\rh"}));
}

TEST(FASTQQualityEncoding, SamplesPlainCompressedAndMisnamedFilesBounded)
{
    test::TestRoot root;
    const QByteArray text = fastq(1500, '@', 'h');
    const QString plain = root.writeFile(QStringLiteral("reads.fastq"), text);
    const QString upper = root.file(QStringLiteral("reads.FASTQ.GZ"));
    writeGzip(upper, text);
    const QString misnamed = root.file(QStringLiteral("reads.fq")); // compressed without the extension
    writeGzip(misnamed, text);
    const QByteArray firstThousand = text.left(text.indexOf("@r1000\n"));
    for (const QString& path : {plain, upper, misnamed})
        EXPECT_EQ(read(path, 1000, maxSampleBytes, CancellationToken::none()), firstThousand) << qPrintable(path);

    // The byte bound holds even when the lines never end.
    const QString endless = root.writeFile(QStringLiteral("one-line.fastq"), QByteArray(1 << 20, 'A'));
    EXPECT_EQ(read(endless, 1000, 4096, CancellationToken::none()).size(), 4096);
}

TEST(FASTQQualityEncoding, DamagedCompressedStreamGivesWhatArrived)
{
    test::TestRoot root;
    const QString path = root.file(QStringLiteral("cut.fastq.gz"));
    writeGzip(path, fastq(2000, '@', 'h'));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2));
    const QByteArray sample = read(path, 1000, maxSampleBytes, CancellationToken::none());
    EXPECT_EQ(classify(qualityLines(sample)), FASTQQualityEncoding::phred64);
}

TEST(FASTQQualityEncoding, SpecialFilesAndCancellationFailAtOnce)
{
    test::TestRoot root;
    const QString fifo = root.file(QStringLiteral("reads.fastq"));
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, fifo));
    EXPECT_THROW(read(fifo, 1000, maxSampleBytes, CancellationToken::none()), Error);
    EXPECT_THROW(read(root.file(QStringLiteral("missing.fastq")), 1000, maxSampleBytes, CancellationToken::none()),
                 Error);

    const QString plain = root.writeFile(QStringLiteral("ok.fastq"), fastq(10, '#', 'J'));
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(read(plain, 1000, maxSampleBytes, cancelled), CancellationError);
}

} // namespace
} // namespace veltor
