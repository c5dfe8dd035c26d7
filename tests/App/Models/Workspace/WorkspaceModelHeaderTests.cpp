#include "AlignmentFileFixture.h"

namespace veltor {
namespace {

class WorkspaceHeader : public test::AlignmentFileFixture {
protected:
    // The header as samtools prints it for a BAM made from `sam`.
    QString headerOf(const QByteArray& sam)
    {
        const QString bam = root.file(QStringLiteral("data/sample.bam"));
        writeBAM(bam, sam);
        const ProcessRunner::Result result = ProcessRunner::run(
            {samtools(), QStringLiteral("view"), QStringLiteral("-H"), bam}, CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.stderrText.toStdString();
        return result.stdoutText;
    }

    // The console lines since parse() began.
    QStringList logLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines().mid(logMark))
            lines << entry.message();
        return lines;
    }

    void parse(const QString& header, BAMFile& file)
    {
        logMark = log.consoleLines().size();
        workspace->parseHeader(header, file);
    }

    // A GRCh38-marked header (the marker sits in a comment, as in a real file's
    // copied command line), with short contigs so the FASTA stays tiny.
    static QByteArray grch38SAM()
    {
        return "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:60\n@SQ\tSN:chrX\tLN:40\n@SQ\tSN:chrM\tLN:16\n"
               "@SQ\tSN:chrMT\tLN:16\n@CO\tLN:248956422\n"
               "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
    }

    qsizetype logMark = 0;
};

TEST_F(WorkspaceHeader, FillsTheRecordLogsAndPicksTheMatchingReference)
{
    const QString fasta = makeLibrary(60);
    BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("data/sample.bam"))), false);
    parse(headerOf(grch38SAM()), file);

    EXPECT_TRUE(file.isAligned);
    EXPECT_TRUE(file.useChrPrefix);
    EXPECT_EQ(file.sequenceCount, 4);
    EXPECT_EQ(file.mtName, QStringLiteral("chrMT"));
    EXPECT_EQ(file.build, VeltorBuild::hg38);
    EXPECT_EQ(file.referenceVeltor, QStringLiteral("hs38 (GRCh38 no-alt)"));
    EXPECT_EQ(file.referenceFile, std::optional<QUrl>(QUrl::fromLocalFile(fasta)));
    EXPECT_EQ(logLines(),
              QStringList(
                  {QStringLiteral("Header: 4 Chromosomen, chr-Prefix: true, MT: chrMT, Build: hs38 (GRCh38 no-alt)")}));
}

TEST_F(WorkspaceHeader, NoMatchingReferenceKeepsTheOldOneAndSaysSoAfterTheSummary)
{
    makeLibrary(61); // chr1 one base longer than in the header
    BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("data/sample.bam"))), false);
    const QUrl earlier = QUrl::fromLocalFile(root.file(QStringLiteral("elsewhere/ref.fa")));
    file.referenceFile = earlier;
    parse(headerOf(grch38SAM()), file);
    EXPECT_EQ(file.referenceFile, std::optional<QUrl>(earlier));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Header: ")));
    EXPECT_EQ(lines[1],
              QStringLiteral("Referenz nicht automatisch gewaehlt: keine Referenz passt eindeutig zu Build "
                             "und Contigs dieser BAM."));
}

TEST_F(WorkspaceHeader, WithoutLibraryOnlyTheSummaryIsLogged)
{
    BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("data/sample.bam"))), false);
    file.mtName = QStringLiteral("keep");
    parse(QStringLiteral("@SQ\tSN:1\tLN:123456\n@SQ\tSN:2\tLN:5"), file);
    EXPECT_EQ(file.referenceFile, std::nullopt);
    EXPECT_EQ(file.mtName, QStringLiteral("keep")); // no mitochondrial contig named
    EXPECT_FALSE(file.useChrPrefix);
    EXPECT_EQ(logLines(),
              QStringList({QStringLiteral(
                  "Header: 2 Chromosomen, chr-Prefix: false, MT: keep, Build: Unbekannt (chr1: 123456 bp)")}));
}

TEST_F(WorkspaceHeader, UnalignedFileIsMarkedWithoutLogOrSelection)
{
    makeLibrary(60);
    BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("data/sample.bam"))), false);
    file.mtName = QStringLiteral("chrM");
    parse(headerOf("@HD\tVN:1.6\tSO:unsorted\n@PG\tID:x\tPN:x\n"
                   "r1\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\n"),
          file);
    EXPECT_FALSE(file.isAligned);
    EXPECT_EQ(file.sequenceCount, 0);
    EXPECT_FALSE(file.useChrPrefix);
    EXPECT_EQ(file.build, VeltorBuild::unknown);
    EXPECT_EQ(file.referenceVeltor, QStringLiteral("Nicht ausgerichtet"));
    EXPECT_EQ(file.mtName, QStringLiteral("chrM"));
    EXPECT_EQ(file.referenceFile, std::nullopt);
    EXPECT_TRUE(logLines().isEmpty());
}

} // namespace
} // namespace veltor
