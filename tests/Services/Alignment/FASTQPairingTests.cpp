#include "Services/Alignment/FASTQPairing.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

using FASTQPairing::InputRefusal;
using FASTQPairing::Read;

TEST(FASTQPairing, CandidateMateNames)
{
    struct Case {
        const char* name;
        Read read;
        QStringList expected;
    };
    const Case cases[] = {
        {"S_L001_R1_001.fastq.gz", Read::r1, {"S_L001_R2_001.fastq.gz"}},
        {"S_L001_R2_001.fastq.gz", Read::r2, {"S_L001_R1_001.fastq.gz"}},
        {"reads_1.fq", Read::r1, {"reads_2.fq"}},
        {"reads.2.fastq", Read::r2, {"reads.1.fastq"}},
        {"reads-1.FASTQ.GZ", Read::r1, {"reads-2.FASTQ.GZ"}},
        // The tag keeps its letter case; only the digit changes.
        {"x.r1.FQ.GZ", Read::r1, {"x.r2.FQ.GZ"}},
        {"R1_sample.fq", Read::r1, {"R2_sample.fq"}},
        // Both patterns: the read tag first, then the digit before the extension.
        {"A_R1_1.fastq", Read::r1, {"A_R2_1.fastq", "A_R1_2.fastq"}},
        // Two read tags give one candidate each.
        {"A_R1_R1.fq", Read::r1, {"A_R2_R1.fq", "A_R1_R2.fq"}},
        // A tag must stand between separators.
        {"AR1_x.fq", Read::r1, {}},
        {"A_R12.fq", Read::r1, {}},
        {"A_R1.fq", Read::r1, {"A_R2.fq"}},
        {"A_R1fq", Read::r1, {}},
        {"A_11.fq", Read::r1, {}},
        // The lone digit must sit right before an accepted extension at the end.
        {"reads_1.fastq.bz2", Read::r1, {}},
        {"reads_1.bam", Read::r1, {}},
        {"reads_1.fq.gz.tmp", Read::r1, {}},
        {"reads.fastq", Read::r1, {}},
        {"reads_R2.fastq", Read::r1, {}},
        {"", Read::r1, {}},
        // Letters beyond ASCII before the tag stay as they are.
        {"Probe_\u00e4_R1.fq", Read::r1, {"Probe_\u00e4_R2.fq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList candidates = FASTQPairing::candidateNames(QString::fromUtf8(c.name), c.read);
        EXPECT_EQ(candidates, c.expected);
        for (const QString& candidate : candidates) {
            ASSERT_EQ(candidate.size(), QString::fromUtf8(c.name).size());
            int differences = 0;
            for (qsizetype i = 0; i < candidate.size(); ++i)
                differences += candidate[i] != QString::fromUtf8(c.name)[i];
            EXPECT_EQ(differences, 1);
        }
    }
}

TEST(FASTQPairing, InfersTheReadFromTheName)
{
    struct Case {
        const char* name;
        std::optional<Read> expected;
    };
    const Case cases[] = {
        {"S_R1_001.fastq.gz", Read::r1},
        {"S_R2_001.fastq.gz", Read::r2},
        {"reads_2.fq", Read::r2},
        {"x.r1.FQ.GZ", Read::r1},
        {"reads.fastq", std::nullopt},
        // Names of both reads decide nothing.
        {"A_R1_2.fastq", std::nullopt},
        {"A_R2_R1.fq", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FASTQPairing::inferredRead(QString::fromUtf8(c.name)), c.expected);
    }
}

TEST(FASTQPairing, AcceptsOnlyFASTQExtensionsInAnyCase)
{
    for (const char* name : {"a.fastq", "a.fq", "a.fastq.gz", "a.fq.gz", "a.FQ.GZ", "A.FastQ"})
        EXPECT_TRUE(FASTQPairing::hasAcceptedExtension(QString::fromUtf8(name))) << name;
    for (const char* name : {"a.bam", "a.txt", "a.fastq.bz2", "fastq", "a.gz", "a.fastqgz", "a_fq", ""})
        EXPECT_FALSE(FASTQPairing::hasAcceptedExtension(QString::fromUtf8(name))) << name;
}

class FASTQPairingFiles : public ::testing::Test {
protected:
    QString write(const QString& relative) { return root.writeFile(relative, "@r\nACGT\n+\nIIII\n"); }
    test::TestRoot root;
};

TEST_F(FASTQPairingFiles, FindsOnlyUsableMates)
{
    const QString r1 = write(QStringLiteral("run/A_R1_1.fastq"));
    EXPECT_TRUE(FASTQPairing::availableMates(r1, Read::r1).isEmpty());

    const QString byTag = write(QStringLiteral("run/A_R2_1.fastq"));
    EXPECT_EQ(FASTQPairing::availableMates(r1, Read::r1), QStringList{byTag});

    const QString byDigit = write(QStringLiteral("run/A_R1_2.fastq"));
    EXPECT_EQ(FASTQPairing::availableMates(r1, Read::r1), (QStringList{byTag, byDigit}));
}

TEST_F(FASTQPairingFiles, LeavesOutMatesThatAreNoUsableFile)
{
    const QString r1 = write(QStringLiteral("run/s_R1.fq"));
    const QString mate = root.file(QStringLiteral("run/s_R2.fq"));
    const auto mates = [&] { return FASTQPairing::availableMates(r1, Read::r1); };

    ASSERT_EQ(::symlink("s_R1.fq", QFile::encodeName(mate).constData()), 0); // a link to the chosen file
    EXPECT_TRUE(mates().isEmpty());
    QFile::remove(mate);

    ASSERT_EQ(::link(QFile::encodeName(r1).constData(), QFile::encodeName(mate).constData()), 0); // a hard link
    EXPECT_TRUE(mates().isEmpty());
    QFile::remove(mate);

    ASSERT_EQ(::mkfifo(QFile::encodeName(mate).constData(), 0600), 0);
    EXPECT_TRUE(mates().isEmpty());
    QFile::remove(mate);

    ASSERT_TRUE(QDir().mkpath(mate));
    EXPECT_TRUE(mates().isEmpty());
    QDir(mate).removeRecursively();

    ASSERT_EQ(::symlink("missing_R2.fq", QFile::encodeName(mate).constData()), 0); // dangling
    EXPECT_TRUE(mates().isEmpty());
    QFile::remove(mate);

    // A link into a folder with a blank: the resolved path carries whitespace.
    const QString spaced = write(QStringLiteral("with blank/s_R2.fq"));
    ASSERT_EQ(::symlink(QFile::encodeName(spaced).constData(), QFile::encodeName(mate).constData()), 0);
    EXPECT_TRUE(mates().isEmpty());
    QFile::remove(mate);

    // A link to another regular file is a usable mate.
    const QString elsewhere = write(QStringLiteral("store/s_R2.fq"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(mate).constData()), 0);
    EXPECT_EQ(mates(), QStringList{mate});
    QFile::remove(mate);

    if (::geteuid() != 0) {
        write(QStringLiteral("run/s_R2.fq"));
        ASSERT_EQ(::chmod(QFile::encodeName(mate).constData(), 0), 0);
        EXPECT_TRUE(mates().isEmpty());
    }
}

TEST_F(FASTQPairingFiles, MatesInAFolderWithABlankAreRefused)
{
    const QString r1 = write(QStringLiteral("a b/s_R1.fq"));
    write(QStringLiteral("a b/s_R2.fq"));
    EXPECT_TRUE(FASTQPairing::availableMates(r1, Read::r1).isEmpty());
}

TEST_F(FASTQPairingFiles, ChecksAChosenInput)
{
    const QString good = write(QStringLiteral("in/s_R1.fastq.gz"));
    const QString folder = root.file(QStringLiteral("in/folder.fastq"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = root.file(QStringLiteral("in/pipe.fq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = root.file(QStringLiteral("in/dangling.fq"));
    ASSERT_EQ(::symlink("nowhere.fq", QFile::encodeName(dangling).constData()), 0);
    const QString spaced = write(QStringLiteral("in/a b.fq"));
    const QString linkToSpaced = root.file(QStringLiteral("in/link.fq"));
    ASSERT_EQ(::symlink(QFile::encodeName(spaced).constData(), QFile::encodeName(linkToSpaced).constData()), 0);

    struct Case {
        QString path;
        std::optional<InputRefusal> expected;
    };
    const Case cases[] = {
        {good, std::nullopt},
        {root.file(QStringLiteral("in/s_R1.bam")), InputRefusal::wrongExtension},
        {root.file(QStringLiteral("in/missing.fq")), InputRefusal::missing},
        {dangling, InputRefusal::missing},
        {folder, InputRefusal::notRegularFile},
        {fifo, InputRefusal::notRegularFile}, // answered at once, never opened
        {QStringLiteral("/dev/null.fq"), InputRefusal::missing},
        {spaced, InputRefusal::whitespace},
        {linkToSpaced, InputRefusal::whitespace},
        {root.file(QStringLiteral("in/a\tb.txt")), InputRefusal::whitespace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FASTQPairing::checkInput(c.path), c.expected);
    }

    // A device behind a link with a FASTQ name.
    const QString device = root.file(QStringLiteral("in/device.fq"));
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(device).constData()), 0);
    EXPECT_EQ(FASTQPairing::checkInput(device), InputRefusal::notRegularFile);

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(good).constData(), 0), 0);
        EXPECT_EQ(FASTQPairing::checkInput(good), InputRefusal::unreadable);
    }
}

} // namespace
} // namespace veltor
