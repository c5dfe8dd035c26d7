#include "Services/Analysis/SampleQC/SequencerDetector.h"

#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

namespace veltor::test {
namespace {

TEST(SequencerDetector, FamiliesFromReadNames)
{
    struct Case {
        const char* name;
        SequencerFamily family;
        qint64 distance;
    };
    const Case cases[] = {
        {"@A00123:8:HXXX:1:1101:10000:1000 1:N:0:ACGT", SequencerFamily::novaseq, 2500},
        {"@NB501234:12:HYYY:1:11101:2000:1000", SequencerFamily::nextseq, 100},
        {"@M01234:5:000000000-ABCDE:1:1101:15589:1333", SequencerFamily::miseq, 100},
        {"@D00123:1:C0:1:1101:1:1", SequencerFamily::hiseq, 100},
        {"@V300012345L1C001R0010000001/1", SequencerFamily::mgiDNB, 0},
        {"@0a1b2c3d-0000-4444-8888-123456789abc runid=abc", SequencerFamily::longRead, 0},
        {"@m64011_190830_220126/1/ccs", SequencerFamily::longRead, 0},
        {"@synth12", SequencerFamily::unknown, 0},
        {"", SequencerFamily::unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SequencerInfo info = SequencerDetector::fromReadName(c.name);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.opticalDistance, c.distance);
        EXPECT_FALSE(info.displayName.isEmpty());
    }
    EXPECT_EQ(SequencerDetector::fromReadName("@x").displayName, QStringLiteral("Unbekannt"));
}

TEST(SequencerDetector, ReadsPlainAndGzipFilesAndRefusesSpecialFiles)
{
    TestRoot root;
    const QString plain = root.writeFile(QStringLiteral("r1.fastq"), "@A00123:8:H:1:1101:1:1\nACGT\n+\nIIII\n");
    EXPECT_EQ(SequencerDetector::detect(plain).family, SequencerFamily::novaseq);
    const QString gz = root.file(QStringLiteral("r1.fastq.gz"));
    gzFile file = gzopen(QFile::encodeName(gz).constData(), "wb");
    ASSERT_TRUE(file);
    gzputs(file, "@M01234:5:X:1:1101:1:1\nACGT\n+\nIIII\n");
    gzclose(file);
    EXPECT_EQ(SequencerDetector::detect(gz).family, SequencerFamily::miseq);
    EXPECT_EQ(SequencerDetector::detect(root.file(QStringLiteral("missing.fq"))).family, SequencerFamily::unknown);
    const QString fifo = root.file(QStringLiteral("fifo.fq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(SequencerDetector::detect(fifo).family, SequencerFamily::unknown); // at once, never waiting
}

TEST(SequencerDetector, Minimap2Preset)
{
    SequencerInfo info;
    info.family = SequencerFamily::novaseq;
    EXPECT_EQ(SequencerDetector::minimap2Preset(info, false), QStringLiteral("sr"));
    info.family = SequencerFamily::longRead;
    EXPECT_FALSE(SequencerDetector::minimap2Preset(info, true));
    info.family = SequencerFamily::unknown;
    EXPECT_EQ(SequencerDetector::minimap2Preset(info, true), QStringLiteral("sr"));
    EXPECT_FALSE(SequencerDetector::minimap2Preset(info, false));
}

} // namespace
} // namespace veltor::test
