#include "Models/BAMFile.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

using namespace veltor;

namespace {

BAMFile fileAt(const QString& path)
{
    return BAMFile(QUrl::fromLocalFile(path), false);
}

class LocaleGuard {
public:
    LocaleGuard() : m_saved(QLocale()) {}
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(BAMFile, DefaultsAreThoseOfAFreshlyLoadedFile)
{
    const BAMFile file(QUrl::fromLocalFile(QStringLiteral("/data/sample.cram")), true);
    EXPECT_TRUE(file.isCRAM);
    EXPECT_TRUE(file.useChrPrefix);
    EXPECT_TRUE(file.isAligned);
    EXPECT_FALSE(file.isIndexed);
    EXPECT_FALSE(file.isPaired);
    EXPECT_EQ(file.build, VeltorBuild::unknown);
    EXPECT_EQ(file.sequenceCount, 0);
    EXPECT_EQ(file.mappedReads, 0);
    EXPECT_FALSE(file.referenceFile.has_value());
    EXPECT_TRUE(file.chromosomeStats.isEmpty());
    EXPECT_EQ(file.displayName(), QStringLiteral("sample.cram"));
}

TEST(BAMFile, ContigNamesFollowThePrefixAndTheHeadersMitochondrialName)
{
    const struct {
        bool useChrPrefix;
        const char* mtName;
        const char* chrMT;
        const char* chrY;
    } table[] = {
        {true, "", "chrM", "chrY"},
        {false, "", "MT", "Y"},
        {true, "chrMT", "chrMT", "chrY"},
        // A header name wins even when the file has no such contig or the
        // prefix says otherwise.
        {false, "chrM", "chrM", "Y"},
    };
    for (const auto& row : table) {
        BAMFile file = fileAt(QStringLiteral("/data/x.bam"));
        file.useChrPrefix = row.useChrPrefix;
        file.mtName = QString::fromUtf8(row.mtName);
        EXPECT_EQ(file.chrMT(), QString::fromUtf8(row.chrMT)) << row.mtName;
        EXPECT_EQ(file.chrY(), QString::fromUtf8(row.chrY)) << row.useChrPrefix;
    }
}

TEST(BAMFile, EqualityCoversNestedRecords)
{
    BAMFile a = fileAt(QStringLiteral("/data/x.bam"));
    BAMFile b = a;
    EXPECT_EQ(a, b);
    b.chromosomeStats.append({QStringLiteral("chr1"), 248956422, 10});
    EXPECT_NE(a, b);
    a.chromosomeStats.append({QStringLiteral("chr1"), 248956422, 11});
    EXPECT_NE(a, b) << "mapped reads differ";
    a.chromosomeStats = b.chromosomeStats;
    b.mosdepthInputFingerprint = SNPFileFingerprint{QStringLiteral("/data/x.bam"), 5, {}, 1, 2};
    EXPECT_NE(a, b);
}

TEST(BAMFile, FileSizeIsGigabytesFromOneGibibyteElseWholeMegabytes)
{
    test::TestRoot root;
    LocaleGuard guard;
    // A German default locale must not turn the decimal point into a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const struct {
        qint64 bytes;
        const char* expected;
    } table[] = {
        {1610612736, "1.50 GB"},      {5242880, "5 MB"}, {0, "0 MB"},
        {(1LL << 30) - 1, "1024 MB"},                   // just under one GiB still counts in megabytes
        {1LL << 30, "1.00 GB"},       {786432, "1 MB"}, // 0.75 MB rounds up
    };
    for (const auto& row : table) {
        // Sparse files: the size is what counts, not the blocks on disk.
        const QString path = root.file(QStringLiteral("sizes/%1.bam").arg(row.bytes));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(row.bytes));
        out.close();
        EXPECT_EQ(fileAt(path).fileSizeFormatted(), QString::fromUtf8(row.expected)) << row.bytes;
    }
}

TEST(BAMFile, FileSizeIsADashWhenItCannotBeRead)
{
    test::TestRoot root;
    EXPECT_EQ(fileAt(root.file(QStringLiteral("missing.bam"))).fileSizeFormatted(), QStringLiteral("-"));
    EXPECT_EQ(fileAt(root.home()).fileSizeFormatted(), QStringLiteral("-")) << "a folder has no file size";
    EXPECT_EQ(BAMFile(QUrl(QStringLiteral("https://example.invalid/x.bam")), false).fileSizeFormatted(),
              QStringLiteral("-"));
}
