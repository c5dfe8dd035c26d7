#include "Services/Alignment/AlignmentStreamingPipeline.h"

#include <gtest/gtest.h>

#include <csignal>

namespace veltor {
namespace {

namespace P = AlignmentStreamingPipeline;

AlignmentExecutionContext context()
{
    AlignmentExecutionContext c;
    c.bwa = QStringLiteral("/opt/bwa");
    c.samtools = QStringLiteral("/opt/samtools");
    c.refFile = QStringLiteral("/ref/it's.fa");
    c.effectiveR1 = QStringLiteral("/in/r1.fq.gz");
    c.effectiveR2 = QStringLiteral("/in/r2.fq.gz");
    c.tempDir = QStringLiteral("/tmp/t");
    c.computeProfile.availableRAMBytes = 32ULL << 30;
    c.computeProfile.executionThreadLimit = 8;
    c.safeThreads = 8;
    c.sortMemMB = 768;
    c.cpu = QStringLiteral("8");
    c.fixmateT = QStringLiteral("6");
    c.javaHeapGB = 5;
    c.base = QStringLiteral("s1");
    c.markdupReport = QStringLiteral("/out/s1_markdup.txt");
    c.outBAM = QStringLiteral("/out/s1.markdup.bam");
    c.rg = QStringLiteral("@RG\\tID:s1");
    c.runNamespace = QStringLiteral("ab12cd34");
    return c;
}

SequencerInfo novaseq()
{
    return {SequencerFamily::novaseq, QStringLiteral("Illumina NovaSeq"), 2500, std::nullopt, std::nullopt};
}

TEST(AlignmentStreamingPipeline, NamesInTheTemporaryFolder)
{
    AlignmentExecutionContext c = context();
    EXPECT_EQ(P::workingBAMPath(c), QStringLiteral("/tmp/t/s1.ab12cd34.markdup.bam.working"));
    EXPECT_EQ(P::diagnosticsDirectory(c), QStringLiteral("/tmp/t/s1.ab12cd34.alignment-diagnostics"));
    EXPECT_EQ(P::sortTempPrefix(c, 1700000000), QStringLiteral("/tmp/t/veltor_sort_s1_ab12cd34_1700000000"));
    c.base = QStringLiteral("Å-b_ç.1");
    EXPECT_EQ(P::sortTempPrefix(c, 5), QStringLiteral("/tmp/t/veltor_sort_Åbç1_ab12cd34_5"));
    c.base = QStringLiteral("-._");
    EXPECT_EQ(P::sortTempPrefix(c, 5), QStringLiteral("/tmp/t/veltor_sort_ab12cd34_5"));
}

TEST(AlignmentStreamingPipeline, BwaWithSamtoolsRunsAsQuotedArgumentVectorsWithDiagnostics)
{
    AlignmentExecutionContext c = context();
    c.prefs.bwaMarkSecondary = true;
    c.hw.sortUnbuffered = true;
    const P::Plan plan = P::build(c, novaseq(), 7);
    EXPECT_EQ(plan.variant, P::Variant::argumentVectors);
    EXPECT_EQ(plan.displayName, QStringLiteral("bwa mem | samtools fixmate | samtools sort | samtools markdup"));
    EXPECT_TRUE(plan.script.startsWith(QStringLiteral("set -o pipefail; ulimit -n 8192; ")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'/opt/bwa' 'mem' '-M' '-t' '8' '-R' '@RG\\tID:s1' "
                                                    "'/ref/it'\\''s.fa' '/in/r1.fq.gz' '/in/r2.fq.gz'")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'fixmate' '-m' '-u' '-@' '6' '-' '-'")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'sort' '-@' '8' '-m' '768M' '-u' '-T' ")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'markdup' '-d' '2500' '-f' '/out/s1_markdup.txt' '-' ")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("exit-statuses.txt")));
    EXPECT_EQ(plan.arguments.mid(0, 2), (QStringList{QStringLiteral("/bin/bash"), QStringLiteral("-c")}));
    EXPECT_EQ(plan.stageNames.size(), 4);
    EXPECT_EQ(plan.logLines,
              (QStringList{QStringLiteral("  Aligner: bwa mem -M (secondary)"), QStringLiteral("  Sort: samtools"),
                           QStringLiteral("  Markdup: samtools -d 2500")}));
}

TEST(AlignmentStreamingPipeline, FastpStreamingCapsTheSorter)
{
    AlignmentExecutionContext c = context();
    c.fastpStream =
        FastpStreamingContext{QStringLiteral("/opt/fastp"), QStringLiteral("/in/a.fq"),  QStringLiteral("/in/b.fq"),
                              QStringLiteral("/o/r.html"),  QStringLiteral("/o/r.json"), 3};
    const P::Plan plan = P::build(c, novaseq(), 7);
    EXPECT_EQ(plan.variant, P::Variant::fastpStreaming);
    EXPECT_EQ(plan.stageNames.first(), QStringLiteral("fastp"));
    EXPECT_EQ(plan.stageNames.size(), 5);
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'fixmate' '-m' '-u' '-@' '4'")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'sort' '-@' '4' '-m' '256M'")));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'/opt/fastp' '-i' '/in/a.fq'")));
    EXPECT_EQ(plan.logLines.value(1),
              QStringLiteral("  Streaming-Ressourcen: fixmate -@ 4, sort -@ 4, sort -m 256M (Schutz gegen Swapping)"));
}

TEST(AlignmentStreamingPipeline, ShellTextVariants)
{
    // minimap2 with a known path.
    AlignmentExecutionContext c = context();
    c.prefs.pipelineAligner = QStringLiteral("minimap2");
    c.toolPaths = ToolPaths{};
    c.toolPaths->minimap2 = QStringLiteral("/opt/minimap2");
    P::Plan plan = P::build(c, novaseq(), 7);
    EXPECT_EQ(plan.variant, P::Variant::shellText);
    EXPECT_TRUE(
        plan.script.startsWith(QStringLiteral("set -o pipefail; ulimit -n 8192; '/opt/minimap2' -a -x sr -t 8 "
                                              "-R '@RG\\tID:s1' '/ref/it'\\''s.fa' '/in/r1.fq.gz' '/in/r2.fq.gz' | "
                                              "'/opt/samtools' fixmate -m -u -@ 6 - - | '/opt/samtools' sort -@ 8 "
                                              "-m 768M -T '/tmp/t/veltor_sort_s1_ab12cd34_7' - | ")));
    EXPECT_FALSE(plan.script.contains(QStringLiteral("exit-statuses")));
    EXPECT_EQ(plan.stageNames.first(), QStringLiteral("bwa mem")); // the summary's names stay the same
    EXPECT_EQ(plan.stageLabel, QStringLiteral("minimap2 + sort"));

    // minimap2 chosen without a path: bwa text.
    c.toolPaths->minimap2.reset();
    plan = P::build(c, novaseq(), 7);
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'/opt/bwa' mem -t 8")));

    // picard with java and jar, even with a streaming context.
    c = context();
    c.prefs.pipelineMarkdup = QStringLiteral("picard");
    c.fastpStream = FastpStreamingContext{};
    c.toolPaths = ToolPaths{};
    c.toolPaths->java = QStringLiteral("/opt/java");
    c.toolPaths->picardJar = QStringLiteral("/opt/picard.jar");
    plan = P::build(c, novaseq(), 7);
    EXPECT_EQ(plan.variant, P::Variant::shellText);
    EXPECT_EQ(plan.picardIntermediate, QStringLiteral("/tmp/t/s1.sorted.bam"));
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'/in/r1.fq.gz'"))); // the stream is not used
    EXPECT_TRUE(plan.script.endsWith(
        QStringLiteral("'/opt/samtools' view -b -o '/tmp/t/s1.sorted.bam' - && '/opt/java' -Xmx5G -jar "
                       "'/opt/picard.jar' MarkDuplicates I='/tmp/t/s1.sorted.bam' "
                       "O='/tmp/t/s1.ab12cd34.markdup.bam.working' M='/out/s1_markdup.txt' REMOVE_DUPLICATES=false "
                       "&& rm -f '/tmp/t/s1.sorted.bam'")));
    // Without the jar: samtools markdup.
    c.toolPaths->picardJar.reset();
    plan = P::build(c, novaseq(), 7);
    EXPECT_FALSE(plan.picardIntermediate);
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'markdup'")));
}

TEST(AlignmentStreamingPipeline, LongReadsAreNotDuplicateMarkedAndOpticalOptionsNeedADistance)
{
    const SequencerInfo longRead{SequencerFamily::longRead, QStringLiteral("ONT"), 0, std::nullopt, std::nullopt};
    P::Plan plan = P::build(context(), longRead, 7);
    EXPECT_TRUE(plan.script.contains(QStringLiteral("'/opt/samtools' 'view' '-b' '-o' "
                                                    "'/tmp/t/s1.ab12cd34.markdup.bam.working' '-'")));
    EXPECT_FALSE(plan.script.contains(QStringLiteral("markdup_report")));
    const SequencerInfo noDistance{SequencerFamily::unknown, QStringLiteral("X"), 0, QStringLiteral("p"),
                                   QStringLiteral("xy")};
    plan = P::build(context(), noDistance, 7);
    EXPECT_FALSE(plan.script.contains(QStringLiteral("'-d'")));
    EXPECT_FALSE(plan.script.contains(QStringLiteral("--read-coords")));
}

TEST(AlignmentStreamingPipeline, OutputLinesDriveProgress)
{
    P::LineFacts f =
        P::readLine(QStringLiteral("[M::mem_process_seqs] Processed 100000 reads in 52.1 CPU sec, 6.5 real sec"));
    ASSERT_TRUE(f.bwaBatch);
    EXPECT_DOUBLE_EQ(f.bwaBatch->realSeconds, 6.5);
    EXPECT_DOUBLE_EQ(f.bwaBatch->cpuSeconds, 52.1);
    EXPECT_EQ(f.bwaBatch->reads, 100000);
    f = P::readLine(QStringLiteral("[M::mem_pestat] mean and std.dev: (301.52, 17.40)"));
    EXPECT_EQ(f.insertSizeBP, 301);
    EXPECT_FALSE(P::readLine(QStringLiteral("mean and std.dev: (301.52, 17.40)")).insertSizeBP);
    f = P::readLine(QStringLiteral("[M::worker_pipeline::12.5*3.20] mapped 50000 sequences"));
    ASSERT_TRUE(f.minimap2Cumulative);
    EXPECT_DOUBLE_EQ(f.minimap2Cumulative->realSeconds, 12.5);
    EXPECT_DOUBLE_EQ(f.minimap2Cumulative->cpuSeconds, 3.2);
    EXPECT_FALSE(P::readLine(QStringLiteral("[M::worker_pipeline::1.0*1.0] mapped 0 sequences")).minimap2Cumulative);
    EXPECT_EQ(P::readLine(QStringLiteral("[markdup] 12 duplicates")).phase, P::PhaseChange::markDuplicates);
    EXPECT_EQ(P::readLine(QStringLiteral("INFO MarkDuplicates read")).phase, P::PhaseChange::markDuplicates);
    EXPECT_EQ(P::readLine(QStringLiteral("[M::bwa_mem] started")).phase, P::PhaseChange::bwaMem);
    EXPECT_EQ(P::readLine(QStringLiteral("[M::bwa_idx_load_from_disk] read 0 ALT contigs")).phase,
              P::PhaseChange::none);
    EXPECT_TRUE(P::readLine(QStringLiteral("[E::bgzf_read] failed")).ioError);
    EXPECT_TRUE(P::readLine(QStringLiteral("read: Operation timed out")).ioError);
}

TEST(AlignmentStreamingPipeline, FastpCountsAndTheirText)
{
    EXPECT_EQ(P::fastpVerboseReadCount(QStringLiteral("Read1: loaded 2.5M reads")), 2'500'000);
    EXPECT_EQ(P::fastpVerboseReadCount(QStringLiteral("read2:loaded 12,5k reads")), 12'500);
    EXPECT_EQ(P::fastpVerboseReadCount(QStringLiteral("reads processed: 1000")), 1000);
    EXPECT_FALSE(P::fastpVerboseReadCount(QStringLiteral("reads processed: 1000 (50%)")));
    EXPECT_FALSE(P::fastpVerboseReadCount(QStringLiteral("nothing")));
    EXPECT_EQ(P::formatFastpReads(999), QStringLiteral("999 Reads"));
    EXPECT_EQ(P::formatFastpReads(12'400), QStringLiteral("12 Tsd Reads"));
    EXPECT_EQ(P::formatFastpReads(3'600'000), QStringLiteral("4 Mio Reads"));
}

TEST(AlignmentStreamingPipeline, ExitClassification)
{
    EXPECT_TRUE(P::isLikelyMemoryKill(128 + SIGKILL));
    EXPECT_TRUE(P::isLikelyMemoryKill(SIGKILL));
    EXPECT_FALSE(P::isLikelyMemoryKill(128 + SIGSEGV));
    EXPECT_EQ(P::classifyExit(0, true), P::ExitClass::success);
    EXPECT_EQ(P::classifyExit(137, true), P::ExitClass::memoryKill);
    EXPECT_EQ(P::classifyExit(1, true), P::ExitClass::ioTimeout);
    EXPECT_EQ(P::classifyExit(1, false), P::ExitClass::failed);
    EXPECT_EQ(P::classifyExit(128 + SIGBUS, false), P::ExitClass::failed);
}

} // namespace
} // namespace veltor
