// The alignment command builders: single commands, the streaming pipelines
// with their stages, scripts and log line.
#include "Services/Pipeline/AlignmentCommandBuilder.h"
#include "Services/Pipeline/AlignmentPipelineCommandBuilder.h"

#include "Services/Analysis/SampleQC/SequencerInfo.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

namespace A = AlignmentCommandBuilder;
namespace P = AlignmentPipelineCommandBuilder;

const QString samtools = QStringLiteral("/usr/bin/samtools");

P::Inputs inputs()
{
    P::Inputs in;
    in.fastp = QStringLiteral("/usr/bin/fastp");
    in.bwa = QStringLiteral("/usr/bin/bwa");
    in.samtools = samtools;
    in.r1 = QStringLiteral("/in/R1.fq.gz");
    in.r2 = QStringLiteral("/in/R2.fq.gz");
    in.htmlReport = QStringLiteral("/out/fastp.html");
    in.jsonReport = QStringLiteral("/out/fastp.json");
    in.reference = QStringLiteral("/ref/hg38.fa");
    in.readGroup = QStringLiteral("@RG\\tID:S1\\tSM:S1");
    in.outputBAM = QStringLiteral("/out/S1.markdup.bam");
    in.markdupReport = QStringLiteral("/out/markdup.txt");
    in.sortTempPrefix = QStringLiteral("/tmp/sort/S1");
    in.fastpThreads = 4;
    in.alignThreads = 12;
    in.fixmateThreads = 2;
    in.sortThreads = 3;
    in.sortMemoryMB = 768;
    return in;
}

TEST(AlignmentCommandBuilder, SingleCommands)
{
    struct Case {
        const char* name;
        PipelineCommand command;
        QStringList expected;
    };
    const QString bam = QStringLiteral("/data/my sample.bam");
    const QList<Case> cases{
        {"flagstat", A::samtoolsFlagstatCommand(samtools, bam, 0), {samtools, "flagstat", "-@", "1", bam}},
        {"flagstat plain", A::samtoolsFlagstatCommand(samtools, bam), {samtools, "flagstat", bam}},
        {"index", A::samtoolsIndexCommand(samtools, bam, 6, std::nullopt), {samtools, "index", "-@", "6", bam}},
        {"index to file",
         A::samtoolsIndexCommand(samtools, bam, -4, QStringLiteral("/x.bai")),
         {samtools, "index", "-@", "1", "-o", "/x.bai", bam}},
        {"fastp single end",
         A::fastpTrimCommand("/f", "/r1", QStringLiteral("/r2"), "/t1", std::nullopt, "/h", "/j", 3, false),
         {"/f", "-i", "/r1", "-o", "/t1", "-h", "/h", "-j", "/j", "--thread", "3", "--verbose"}},
        {"fastp pair phred64",
         A::fastpTrimCommand("/f", "/r1", QStringLiteral("/r2"), "/t1", QStringLiteral("/t2"), "/h", "/j", 0, true),
         {"/f", "-i", "/r1", "-o", "/t1", "-h", "/h", "-j", "/j", "--thread", "1", "--verbose", "-I", "/r2", "-O",
          "/t2", "--detect_adapter_for_pe", "--phred64"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.arguments, c.expected) << c.name;
    EXPECT_EQ(A::samtoolsFlagstatCommand(samtools, bam, 2).displayName, QStringLiteral("samtools flagstat BAM"));
    EXPECT_EQ(A::fastpThreadCount(0), 1);
    EXPECT_EQ(A::fastpThreadCount(5), 5);
    EXPECT_EQ(A::fastpThreadCount(32), 8);
}

TEST(AlignmentPipelineCommandBuilder, MarkdupStage)
{
    const QString report = QStringLiteral("/r.txt");
    const QString out = QStringLiteral("/o.bam");
    const std::optional<QString> pattern = QStringLiteral("([!-9;-?A-~]+):([0-9]+):([0-9]+):([0-9]+)$");
    const std::optional<QString> order = QStringLiteral("txy");
    struct Case {
        const char* name;
        QStringList stage;
        QStringList expected;
    };
    const QList<Case> cases{
        {"distance 0 ignores patterns",
         P::markdupStage(samtools, true, 0, pattern, order, report, out),
         {samtools, "markdup", "-f", report, "-", out}},
        {"distance with both patterns",
         P::markdupStage(samtools, true, 2500, pattern, order, report, out),
         {samtools, "markdup", "-d", "2500", "--read-coords", *pattern, "--coords-order", "txy", "-f", report, "-",
          out}},
        {"pattern without order",
         P::markdupStage(samtools, true, 2500, pattern, std::nullopt, report, out),
         {samtools, "markdup", "-d", "2500", "-f", report, "-", out}},
        {"empty patterns count as present",
         P::markdupStage(samtools, true, 100, QString(), QString(), report, out),
         {samtools, "markdup", "-d", "100", "--read-coords", "", "--coords-order", "", "-f", report, "-", out}},
        {"not marked",
         P::markdupStage(samtools, false, 2500, pattern, order, report, out),
         {samtools, "view", "-b", "-o", out, "-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stage, c.expected) << c.name;
}

TEST(AlignmentPipelineCommandBuilder, StreamingPipelineScript)
{
    P::Inputs in = inputs();
    const PipelineCommand plain = P::fastpStdoutBwaSamtoolsMarkdupPipeline(in);
    EXPECT_EQ(plain.displayName,
              QStringLiteral("fastp stdout | bwa mem -p | samtools fixmate | samtools sort | samtools markdup"));
    ASSERT_EQ(plain.arguments.size(), 3);
    EXPECT_EQ(plain.arguments[0], QStringLiteral("/bin/bash"));
    EXPECT_EQ(plain.arguments[1], QStringLiteral("-c"));
    EXPECT_EQ(plain.arguments[2],
              QStringLiteral("set -o pipefail; ulimit -n 8192; "
                             "'/usr/bin/fastp' '-i' '/in/R1.fq.gz' '-I' '/in/R2.fq.gz' '--stdout' '-h' "
                             "'/out/fastp.html' '-j' '/out/fastp.json' '--thread' '4' '--verbose' "
                             "'--detect_adapter_for_pe' | "
                             "'/usr/bin/bwa' 'mem' '-p' '-t' '12' '-R' '@RG\\tID:S1\\tSM:S1' '/ref/hg38.fa' '-' | "
                             "'/usr/bin/samtools' 'fixmate' '-m' '-u' '-@' '2' '-' '-' | "
                             "'/usr/bin/samtools' 'sort' '-@' '3' '-m' '768M' '-T' '/tmp/sort/S1' '-' | "
                             "'/usr/bin/samtools' 'markdup' '-f' '/out/markdup.txt' '-' '/out/S1.markdup.bam'"));

    // Count rule, -M after -p, -u after the memory, quotes in paths, not marked.
    in.fastpThreads = 0;
    in.alignThreads = -4;
    in.sortMemoryMB = 0;
    in.markSecondary = true;
    in.sortUnbuffered = true;
    in.markDuplicates = false;
    in.sortTempPrefix = QStringLiteral("/tmp/o'brien/S1");
    const QString script = P::fastpStdoutBwaSamtoolsMarkdupPipeline(in).arguments[2];
    EXPECT_TRUE(script.contains(QStringLiteral("'--thread' '1'")));
    EXPECT_TRUE(script.contains(QStringLiteral("'mem' '-p' '-M' '-t' '1' '-R'")));
    EXPECT_TRUE(script.contains(QStringLiteral("'-m' '1M' '-u' '-T' '/tmp/o'\\''brien/S1' '-'")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("'/usr/bin/samtools' 'view' '-b' '-o' '/out/S1.markdup.bam' '-'")));
    EXPECT_EQ(P::fastpStdoutBwaSamtoolsMarkdupPipeline(in).displayName, plain.displayName);

    in.diagnosticDirectory = QStringLiteral("/out/diag");
    const QString diagnostic = P::fastpStdoutBwaSamtoolsMarkdupPipeline(in).arguments[2];
    EXPECT_TRUE(diagnostic.startsWith(QStringLiteral(
        "set -o pipefail; ulimit -n 8192; set -o pipefail; mkdir -p -- '/out/diag'; { { '/usr/bin/fastp'")));
    EXPECT_TRUE(diagnostic.contains(QStringLiteral("'/out/diag/stage-4.stderr'")));
    EXPECT_TRUE(diagnostic.contains(QStringLiteral("'/out/diag/exit-statuses.txt'")));
}

TEST(AlignmentPipelineCommandBuilder, PipelineWithoutTrimming)
{
    P::Inputs in = inputs();
    in.markSecondary = true;
    const PipelineCommand command = P::bwaSamtoolsMarkdupPipeline(in);
    EXPECT_EQ(command.displayName, QStringLiteral("bwa mem | samtools fixmate | samtools sort | samtools markdup"));
    EXPECT_TRUE(command.arguments[2].startsWith(
        QStringLiteral("set -o pipefail; ulimit -n 8192; '/usr/bin/bwa' 'mem' '-M' '-t' '12' '-R' "
                       "'@RG\\tID:S1\\tSM:S1' '/ref/hg38.fa' '/in/R1.fq.gz' '/in/R2.fq.gz' | "
                       "'/usr/bin/samtools' 'fixmate'")));
    in.r2.clear();
    EXPECT_TRUE(
        P::bwaSamtoolsMarkdupPipeline(in).arguments[2].contains(QStringLiteral("'/ref/hg38.fa' '/in/R1.fq.gz' | ")));
}

TEST(AlignmentPipelineCommandBuilder, MarkdupLogLine)
{
    struct Case {
        SequencerInfo sequencer;
        QString expected;
    };
    const QList<Case> cases{
        {{SequencerFamily::longRead, QStringLiteral("ONT"), 2500, QStringLiteral("p"), std::nullopt},
         QStringLiteral("  Markdup: ÜBERSPRUNGEN (Sequenzer: ONT) | nur samtools view -b")},
        {{SequencerFamily::novaseq, QStringLiteral("NovaSeq"), 2500, QStringLiteral("p"), std::nullopt},
         QStringLiteral("  Markdup: samtools -d 2500 + read-coords")},
        {{SequencerFamily::miseq, QStringLiteral("MiSeq"), 100, std::nullopt, QStringLiteral("txy")},
         QStringLiteral("  Markdup: samtools -d 100")},
        {{SequencerFamily::unknown, QStringLiteral("Unbekannt"), 0, std::nullopt, std::nullopt},
         QStringLiteral("  Markdup: samtools ohne -d (Sequenzer: Unbekannt, keine optische Duplikaterkennung)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::markdupLogLine(c.sequencer), c.expected);
}

} // namespace
} // namespace veltor::test
