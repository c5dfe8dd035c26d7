#include "AlignmentModelFixture.h"

#include <QFile>

namespace veltor {
namespace {

class AlignmentDeveloperLogs : public test::AlignmentModelFixture {
protected:
    void logAllThree(const std::optional<ToolPaths>& paths, const AlignmentRunPreferences& prefs)
    {
        HardwareInfo hw;
        hw.pCores = 6;
        hw.availableRAMBytes = quint64(12.34 * (1ULL << 30));
        model.logDeveloperEnvironment(hw, QStringLiteral("/scratch/tmp"), QStringLiteral("/usr/bin/bwa"),
                                      QStringLiteral("/usr/bin/samtools"), paths);
        model.logDeveloperFileSizes(1.26, 0, reference);
        model.logDeveloperPipelineConfig(prefs, paths, 8, 768);
    }
    QString reference = test.writeFile(QStringLiteral("refs/hg38.fa"), ">c\nACGT\n");
};

TEST_F(AlignmentDeveloperLogs, WrittenOnlyWhileTheDeveloperMenuIsShown)
{
    logAllThree(std::nullopt, {});
    EXPECT_TRUE(logLines().isEmpty());

    tools.setShowDeveloperMenu(true);
    model.setAlignTotalReads(40'000'000);
    model.setAlignEstimatedBatches(76.3);
    AlignmentRunPreferences prefs;
    prefs.pipelineAligner = QStringLiteral("minimap2");
    prefs.bwaMarkSecondary = true;
    logAllThree(std::nullopt, prefs);
    for (const char* line :
         {"═ DEVELOPER MODE: Hardware & Ressourcen ═", "  CPU: 6 P-Cores", "  RAM: 12 GB verfügbar",
          "  Temp: /scratch/tmp", "  minimap2: [nicht gefunden]", "  picard:   [nicht gefunden]", "  R1: 1.3 GB",
          "  Referenzgenom: hg38.fa", "  Referenz-Größe: 0.0 GB", "  Geschätzte Reads: 40M", "  Geschätzte Batches: 76",
          "  Trimming: fastp (nicht installiert)", "  Aligner: minimap2", "  Threads: AUTO (8)", "  Sort-RAM: 768 MB"})
        EXPECT_TRUE(logged(QString::fromUtf8(line))) << line;
    const QStringList lines = logLines();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const QString& line) { return line.trimmed().startsWith(QStringLiteral("R2:")); }));

    log.clearLog();
    ToolPaths paths;
    paths.fastp = QStringLiteral("/usr/bin/fastp");
    model.setAlignThreadOverride(6);
    prefs.pipelineAligner = QStringLiteral("bwa");
    logAllThree(paths, prefs);
    EXPECT_TRUE(logged(QStringLiteral("  Trimming: fastp ✓")));
    EXPECT_TRUE(logged(QStringLiteral("  Aligner: bwa mem -M (secondary)")));
    EXPECT_TRUE(logged(QStringLiteral("  Threads: MANUAL (8)")));
}

TEST_F(AlignmentDeveloperLogs, RunSummaryFileInTheOutputFolder)
{
    const QString out = test.file(QStringLiteral("out"));
    QDir().mkpath(out);
    SequencerInfo sequencer;
    sequencer.displayName = QStringLiteral("NovaSeq");
    sequencer.opticalDistance = 2500;
    MarkdupReport report;
    report.estimatedLibrarySize = 1'000'000;
    model.writeAlignSuccessSummary({}, QStringLiteral("/d/S_R1.fastq.gz"), sequencer, reference, 8, 768,
                                   out + QStringLiteral("/S.markdup.bam"), report, QStringLiteral("S"), out, 12.5);
    const QStringList files = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(out + QStringLiteral("/") + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* part :
         {"FASTQ → BAM (Align)", "S_R1.fastq.gz", "NovaSeq (-d 2500)", "S.markdup.bam", "1.0 Mio", "Erfolg"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("R2")));
}

} // namespace
} // namespace veltor
