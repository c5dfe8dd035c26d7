#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include "Services/Analysis/SampleQC/FASTQLaneSiblings.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Analysis/SampleQC/SampleIDEditingPolicy.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

struct TextCase {
    QString input;
    QString expected;
};

TEST(SampleIDResolver, SanitizeOverrideKeepsLettersOfAnyScriptAndCollapsesUnderscores)
{
    const QList<TextCase> cases{
        {QStringLiteral("  \n\t "), QString()},
        {QStringLiteral("  NA12878\n"), QStringLiteral("NA12878")},
        {QStringLiteral("Müller Probe#1"), QStringLiteral("Müller_Probe_1")},
        {QStringLiteral("Mu\u0308ller"), QStringLiteral("Mu\u0308ller")}, // decomposed umlaut stays with its letter
        {QStringLiteral("a  b"), QStringLiteral("a_b")},
        {QStringLiteral("a_ _b"), QStringLiteral("a_b")},
        {QStringLiteral("_lead trail_"), QStringLiteral("_lead_trail_")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QStringLiteral("***"), QStringLiteral("_")},
        {QStringLiteral("S-1.v2"), QStringLiteral("S-1.v2")},
        {QStringLiteral("日本語٣"), QStringLiteral("日本語٣")},
        {QString::fromUcs4(U"x\U0001D7D9y"), QString::fromUcs4(U"x\U0001D7D9y")}, // a numeral outside the BMP
        {QString::fromUcs4(U"a\U0001F600b"), QStringLiteral("a_b")},              // one symbol, one "_"
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::sanitizeOverride(c.input), c.expected) << c.input.toStdString();
}

TEST(SampleIDResolver, FromBAMStripsKnownSuffixesInOnePassWithoutCleaning)
{
    const QList<TextCase> cases{
        {QStringLiteral("/d/P1.sorted.markdup.bam"), QStringLiteral("P1")},
        {QStringLiteral("/d/P1.markdup.sorted.bam"), QStringLiteral("P1.markdup")},
        {QStringLiteral("/d/S.sorted.dedup.bam"), QStringLiteral("S.sorted")},
        {QStringLiteral("/d/S.dedup.sorted.bam"), QStringLiteral("S")},
        {QStringLiteral("/d/S.align.bam"), QStringLiteral("S")},
        {QStringLiteral("/d/S.sort.bwa.cram"), QStringLiteral("S.sort")},
        {QStringLiteral("/d/S.bwa.align.bam"), QStringLiteral("S.bwa")},
        {QStringLiteral("/d/S.align.bwa.bam"), QStringLiteral("S")},
        {QStringLiteral("/d/S_sorted.bam"), QStringLiteral("S_sorted")}, // only dotted suffixes count
        {QStringLiteral("/d/S.SORTED.bam"), QStringLiteral("S.SORTED")}, // and only in this case
        {QStringLiteral("/d/.markdup.bam"), QString()},
        {QStringLiteral("/d/My Sample #2.bam"), QStringLiteral("My Sample #2")},
        {QStringLiteral("relative.cram"), QStringLiteral("relative")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::fromBAM(c.input), c.expected) << c.input.toStdString();
}

TEST(SampleIDResolver, FromFASTQDropsReadAndLoneLaneTags)
{
    test::TestRoot test;
    // A lane-split run: lane 1 and 2 of NA12878 lie side by side.
    const QString lane1 = test.writeFile(QStringLiteral("split/NA12878_S1_L001_R1_001.fastq.gz"), "@r\n");
    test.writeFile(QStringLiteral("split/NA12878_S1_L002_R1_001.fastq.gz"), "@r\n");
    const QString alone = test.writeFile(QStringLiteral("single/NA12878_S1_L001_R1_001.fastq.gz"), "@r\n");

    const QList<TextCase> cases{
        {alone, QStringLiteral("NA12878_S1")},
        {lane1, QStringLiteral("NA12878_S1_L001")},
        {QStringLiteral("/d/sample_R2.fastq.gz"), QStringLiteral("sample_R2")},
        {QStringLiteral("/d/sample_L001.fastq"), QStringLiteral("sample_L001")},
        {QStringLiteral("/d/sample.1.fq"), QStringLiteral("sample")},
        {QStringLiteral("/d/sample_r1.FQ.GZ"), QStringLiteral("sample")},
        {QStringLiteral("/d/x.txt.gz"), QStringLiteral("x.txt")},
        {QStringLiteral("/d/_R1.fastq"), QStringLiteral("sample")},
        {QStringLiteral("/d/Probe Müller_R1.fastq.gz"), QStringLiteral("Probe_Müller")},
        {QStringLiteral("/d/***_R1.fastq.gz"), QStringLiteral("_")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::fromFASTQ(c.input), c.expected) << c.input.toStdString();
}

TEST(SampleIDResolver, FromSNPIsTheCleanedStem)
{
    const QList<TextCase> cases{
        {QStringLiteral("/d/genome_Max_Mustermann_v5_Full_20240101.txt"),
         QStringLiteral("genome_Max_Mustermann_v5_Full_20240101")},
        {QStringLiteral("/d/AncestryDNA raw (1).zip"), QStringLiteral("AncestryDNA_raw_1_")},
        {QStringLiteral("/d/data.csv.gz"), QStringLiteral("data.csv")},
        {QStringLiteral("/d/###.txt"), QStringLiteral("_")},
        {QStringLiteral("/d/ .txt"), QStringLiteral("sample")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::fromSNP(c.input), c.expected) << c.input.toStdString();
}

TEST(SampleIDResolver, FromHLATxtUsesNameMarkersThenFolders)
{
    const QList<TextCase> cases{
        {QStringLiteral("/x/NA12878_R1_bestguess.txt"), QStringLiteral("NA12878")},
        {QStringLiteral("/x/P7_hla_typing.txt"), QStringLiteral("P7")},
        {QStringLiteral("/x/P7_BESTGUESS.txt"), QStringLiteral("P7")},
        {QStringLiteral("/x/P7/hla/R1_bestguess.txt"), QStringLiteral("P7")},
        {QStringLiteral("/x/P7/HLA/r1_BestGuess.txt"), QStringLiteral("P7")},
        {QStringLiteral("/home/u/Downloads/R1_bestguess.txt"), QStringLiteral("R1_bestguess")},
        {QStringLiteral("/x/results/R1_BESTGUESS.txt"), QStringLiteral("R1_BESTGUESS")},
        {QStringLiteral("/x/P9/R1_bestguess.txt"), QStringLiteral("P9")},
        {QStringLiteral("/x/Probe A/typing.txt"), QStringLiteral("Probe A")},
        {QStringLiteral("/x/out/_hla.txt"), QStringLiteral("_hla")}, // nothing before the marker
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::fromHLATxt(c.input), c.expected) << c.input.toStdString();
}

TEST(SampleIDResolver, EffectiveTakesTheFirstUsableSource)
{
    test::TestRoot test;
    const QString lone = test.writeFile(QStringLiteral("f/S9_L001_R1_001.fastq.gz"), "@r\n");
    const std::optional<QString> none;
    const std::optional<QString> bam = QStringLiteral("/d/P1.sorted.markdup.bam");
    const std::optional<QString> fastq = lone;
    const std::optional<QString> snp = QStringLiteral("/d/kit raw.txt");
    struct Case {
        const char* what;
        std::optional<QString> override;
        std::optional<QString> bam;
        std::optional<QString> fastq;
        std::optional<QString> snp;
        QString fallback;
        QString expected;
    };
    const QList<Case> cases{
        {"override wins", QStringLiteral(" Probe 7 "), bam, fastq, snp, QStringLiteral("out"),
         QStringLiteral("Probe_7")},
        {"blank override ignored", QStringLiteral("  \n"), bam, fastq, snp, QStringLiteral("out"),
         QStringLiteral("P1")},
        {"empty override ignored", QString(), none, fastq, snp, QStringLiteral("out"), QStringLiteral("S9")},
        {"symbol override kept as _", QStringLiteral("#"), bam, none, none, QString(), QStringLiteral("_")},
        {"slashes cleaned", QStringLiteral("a/../b"), bam, none, none, QString(), QStringLiteral("a_.._b")},
        {"BAM before FASTQ", none, bam, fastq, snp, QStringLiteral("out"), QStringLiteral("P1")},
        {"BAM stays uncleaned", none, QStringLiteral("/d/my bam.bam"), none, none, QString(), QStringLiteral("my bam")},
        {"empty BAM path gives way", none, QString(), fastq, snp, QStringLiteral("out"), QStringLiteral("S9")},
        {"empty BAM path alone", none, QString(), none, none, QStringLiteral("out"), QStringLiteral("out")},
        {"FASTQ before SNP", none, none, fastq, snp, QStringLiteral("out"), QStringLiteral("S9")},
        {"SNP", none, none, none, snp, QStringLiteral("out"), QStringLiteral("kit_raw")},
        {"fallback cleaned", none, none, none, none, QStringLiteral("My Run"), QStringLiteral("My_Run")},
        {"symbol fallback", none, none, none, none, QStringLiteral("***"), QStringLiteral("_")},
        {"blank fallback", none, none, none, none, QStringLiteral("   "), QStringLiteral("sample")},
        {"nothing at all", none, none, none, none, QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SampleIDResolver::effective(c.override, c.bam, c.fastq, c.snp, c.fallback), c.expected) << c.what;
        EXPECT_EQ(PipelineRunIdentity::resolve(c.override, c.bam, c.fastq, c.snp, c.fallback).sampleID, c.expected)
            << c.what;
    }
}

TEST(SampleIDResolver, SanitizeForHLALAMakesOneUnderscorePerForeignRun)
{
    const QList<TextCase> cases{
        {QStringLiteral("__Sample 1__"), QStringLiteral("Sample_1")},
        {QStringLiteral("ÄÖÜ"), QStringLiteral("sample")},
        {QStringLiteral("a_.b"), QStringLiteral("a__b")},
        {QStringLiteral("a .-b"), QStringLiteral("a_-b")},
        {QStringLiteral("Müller"), QStringLiteral("M_ller")},
        {QString::fromUcs4(U"x\U0001F600\U0001F600y"), QStringLiteral("x_y")},
        {QString(), QStringLiteral("sample")},
        {QStringLiteral("NA12878-1"), QStringLiteral("NA12878-1")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SampleIDResolver::sanitizeForHLALA(c.input), c.expected) << c.input.toStdString();
    EXPECT_EQ(SampleIDResolver::hlaLaSampleID(QStringLiteral("/d/Probe 1.sorted.bam")), QStringLiteral("Probe_1"));
    EXPECT_EQ(SampleIDResolver::hlaLaSampleID(QStringLiteral("/d/.markdup.bam")), QStringLiteral("sample"));
}

TEST(FASTQLaneSiblings, FindsExistingLanesOneToEightInOrder)
{
    test::TestRoot test;
    const QString own = test.writeFile(QStringLiteral("r/X_L003_R2_001.fastq.gz"), "@r\n");
    const QString first = test.writeFile(QStringLiteral("r/X_L001_R2_001.fastq.gz"), "@r\n");
    const QString fourth = test.writeFile(QStringLiteral("r/X_L004_R2_001.fastq.gz"), "@r\n");
    test.writeFile(QStringLiteral("r/X_L009_R2_001.fastq.gz"), "@r\n"); // above lane 8: never a sibling
    test.writeFile(QStringLiteral("r/X_L002_R1_001.fastq.gz"), "@r\n"); // other read
    test.writeFile(QStringLiteral("r/X_l005_R2_001.fastq.gz"), "@r\n"); // other case of the L
    EXPECT_EQ(FASTQLaneSiblings::otherLanes(own), (QStringList{first, fourth}));

    const QString ninth = test.file(QStringLiteral("r/X_L009_R2_001.fastq.gz"));
    EXPECT_EQ(FASTQLaneSiblings::otherLanes(ninth), (QStringList{first, own, fourth}));

    // Lane 000 excludes no candidate; the case of the L and the read tag is kept.
    const QString zero = test.writeFile(QStringLiteral("z/y_l000_r1.fq"), "@r\n");
    const QString zeroOne = test.writeFile(QStringLiteral("z/y_l001_r1.fq"), "@r\n");
    EXPECT_EQ(FASTQLaneSiblings::otherLanes(zero), QStringList{zeroOne});

    // Endings outside the pattern find nothing.
    const QString bz2 = test.writeFile(QStringLiteral("b/X_L001_R1.fastq.bz2"), "@r\n");
    test.writeFile(QStringLiteral("b/X_L002_R1.fastq.bz2"), "@r\n");
    EXPECT_TRUE(FASTQLaneSiblings::otherLanes(bz2).isEmpty());
    EXPECT_TRUE(FASTQLaneSiblings::otherLanes(test.file(QStringLiteral("b/none.fastq"))).isEmpty());
}

TEST(SampleIDEditingPolicy, LockedWhileAnythingRuns)
{
    EXPECT_FALSE(SampleIDEditingPolicy::isLocked(false, false));
    EXPECT_TRUE(SampleIDEditingPolicy::isLocked(true, false));
    EXPECT_TRUE(SampleIDEditingPolicy::isLocked(false, true));
    EXPECT_TRUE(SampleIDEditingPolicy::isLocked(true, true));
}

} // namespace
} // namespace veltor
