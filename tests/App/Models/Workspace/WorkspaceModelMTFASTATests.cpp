#include "AlignmentFileFixture.h"

#include "Models/ArtifactReuse.h"

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

constexpr int mtLength = 400;
constexpr int snpPosition = 200; // 0-based

// A fixed pseudo-random chrM-like sequence.
QByteArray mitochondrion()
{
    QByteArray sequence;
    quint32 state = 12345;
    for (int i = 0; i < mtLength; ++i) {
        state = state * 1103515245u + 12345u;
        sequence.append("ACGT"[(state >> 16) & 3]);
    }
    return sequence;
}

char alternative(char base)
{
    return base == 'A' ? 'G' : base == 'G' ? 'A' : base == 'C' ? 'T' : 'C';
}

class MTFASTA : public test::AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        output = root.file(QStringLiteral("out"));
        QDir().mkpath(output);
        workspace->setOutputDirectory(output);
    }

    // Reference with chr1 and chrM, reads over chrM that all carry one SNP,
    // sorted and indexed; the MT VCF called from them with bcftools, as the
    // mitochondrial VCF extraction leaves it in the output folder.
    void prepare(const QString& sample, bool withMTVCF = true)
    {
        const QByteArray mt = mitochondrion();
        reference =
            root.writeFile(QStringLiteral("ref/ref.fa"), ">chr1\n" + QByteArray(120, 'A') + "\n>chrM\n" + mt + "\n");
        QByteArray sam = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:120\n@SQ\tSN:chrM\tLN:"
            + QByteArray::number(mtLength) + "\n@RG\tID:rg\tSM:" + sample.toUtf8() + "\n";
        int n = 0;
        for (int start = 0; start + 50 <= mtLength; start += 4) {
            QByteArray read = mt.mid(start, 50);
            if (snpPosition >= start && snpPosition < start + 50)
                read[snpPosition - start] = alternative(mt.at(snpPosition));
            sam += "r" + QByteArray::number(n++) + "\t0\tchrM\t" + QByteArray::number(start + 1)
                + "\t60\t50M\t*\t0\t0\t" + read + "\t" + QByteArray(50, 'I') + "\tRG:Z:rg\n";
        }
        bam = root.file(QStringLiteral("data/") + sample + QStringLiteral(".bam"));
        writeBAM(bam, sam);
        run({samtools(), QStringLiteral("index"), bam});
        if (withMTVCF) {
            const QString bcf = root.file(QStringLiteral("data/pileup.bcf"));
            run({bcftools(), QStringLiteral("mpileup"), QStringLiteral("-f"), reference, QStringLiteral("-r"),
                 QStringLiteral("chrM"), QStringLiteral("-Ob"), QStringLiteral("-o"), bcf, bam});
            run({bcftools(), QStringLiteral("call"), QStringLiteral("-mv"), QStringLiteral("-Oz"), QStringLiteral("-o"),
                 output + QStringLiteral("/") + sample + QStringLiteral("_chrM.vcf.gz"), bcf});
        }
        BAMFile file(QUrl::fromLocalFile(bam), false);
        file.referenceFile = QUrl::fromLocalFile(reference);
        workspace->setBamFile(file);
    }

    // The sequence of the FASTA's records, lines joined.
    static QByteArray sequenceOf(const QString& fasta)
    {
        QFile file(fasta);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray sequence;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.startsWith('>'))
                sequence += line.trimmed();
        return sequence;
    }

    QString lastError() const { return app->lastError().value_or(QString()); }

    QString output;
    QString reference;
    QString bam;
};

TEST_F(MTFASTA, TheConsensusCarriesTheVariantOfTheReads)
{
    prepare(QStringLiteral("S"));
    ASSERT_TRUE(waitFor(workspace->extractMTFASTA()));
    ASSERT_EQ(lastError(), QString());

    const QString fasta = output + QStringLiteral("/S_chrM.fasta");
    const QByteArray consensus = sequenceOf(fasta);
    const QByteArray mt = mitochondrion();
    ASSERT_EQ(consensus.size(), mt.size());
    EXPECT_EQ(consensus.at(snpPosition), alternative(mt.at(snpPosition)));
    EXPECT_EQ(consensus.left(snpPosition), mt.left(snpPosition)); // nothing else changed
    EXPECT_EQ(consensus.mid(snpPosition + 1), mt.mid(snpPosition + 1));

    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S_chrM.vcf.gz.tbi"))); // tabix ran
    const auto provenance = ArtifactReuse::ArtifactProvenance::read(QUrl::fromLocalFile(fasta));
    ASSERT_TRUE(provenance.has_value());
    EXPECT_EQ(provenance->artifactKind, ArtifactReuse::Kind::mtFASTA);
    EXPECT_EQ(provenance->sampleName, QStringLiteral("S"));
    EXPECT_EQ(provenance->sourceFilename, QStringLiteral("S.bam"));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("mt-fasta")).isEmpty());
}

TEST_F(MTFASTA, AMissingVCFLeavesExactlyItsMessage)
{
    prepare(QStringLiteral("S"), false);
    app->setLastError(QStringLiteral("an earlier error"));
    ASSERT_TRUE(waitFor(workspace->extractMTFASTA()));
    EXPECT_EQ(lastError(), QStringLiteral("MT-VCF nicht gefunden. Zuerst MT-only VCF erstellen."));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

// What samtools faidx gives for the contig decides the message; an earlier
// consensus under the final name survives either way.
struct RegionCase {
    const char* name;
    QByteArray script; // the stand-in samtools
    const char* messageStart;
    const char* logLine;
};
void PrintTo(const RegionCase& c, std::ostream* os)
{
    *os << c.name;
}

class MTFASTARegion : public MTFASTA, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(MTFASTARegion, AnUnusableRegionIsReportedAndPublishesNothing)
{
    const RegionCase& c = GetParam();
    prepare(QStringLiteral("S"));
    const QString fasta = root.writeFile(QStringLiteral("out/S_chrM.fasta"), ">chrM\nEARLIER\n");
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools"), c.script, true);
    tools->setTools(paths);

    ASSERT_TRUE(waitFor(workspace->extractMTFASTA()));
    EXPECT_TRUE(lastError().startsWith(QString::fromUtf8(c.messageStart))) << lastError().toStdString();
    bool logged = false;
    for (const LogModel::LogEntry& entry : log.consoleLines())
        logged = logged || entry.message() == QString::fromUtf8(c.logLine);
    QStringList lines;
    for (const LogModel::LogEntry& entry : log.consoleLines())
        lines << entry.message();
    EXPECT_TRUE(logged) << lines.join(u'\n').toStdString();
    EXPECT_EQ(sequenceOf(fasta), QByteArray("EARLIER"));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MTFASTARegion,
    ::testing::Values(
        RegionCase{"headerOnly", "#!/bin/sh\necho '>chrM'\n",
                   "MT-Referenz chrM ist leer oder fehlt im Referenzgenom ref.fa. Konsens-FASTA wurde nicht erstellt.",
                   "[Fehler] samtools faidx chrM exit 0, 5 Bytes Ausgabe"},
        RegionCase{"noHeader", "#!/bin/sh\necho ACGT\necho ACGT\n", "MT-Referenz chrM ist leer",
                   "[Fehler] samtools faidx chrM exit 0, 9 Bytes Ausgabe"},
        RegionCase{"toolFailed", "#!/bin/sh\necho 'no such region' >&2\nexit 1\n", "samtools faidx ist fehlgeschlagen.",
                   "[Fehler] samtools faidx chrM exit 1, 0 Bytes Ausgabe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MTFASTA, AStartWhileBusyDoesNothing)
{
    prepare(QStringLiteral("S"));
    app->setLastError(QStringLiteral("kept"));
    operation.startOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Arbeit"));
    ASSERT_TRUE(waitFor(workspace->extractMTFASTA()));
    EXPECT_EQ(lastError(), QStringLiteral("kept"));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S_chrM.fasta")));
}

TEST_F(MTFASTA, ASecondSampleInTheVCFFailsTheConsensusWithTheScriptsMessage)
{
    prepare(QStringLiteral("S"));
    const QString vcf = output + QStringLiteral("/S_chrM.vcf.gz");
    const QString twoSamples = root.file(QStringLiteral("data/two.vcf.gz"));
    const QString renamed = root.writeFile(QStringLiteral("data/names.txt"), "T\n");
    const QString second = root.file(QStringLiteral("data/second.vcf.gz"));
    run({bcftools(), QStringLiteral("reheader"), QStringLiteral("-s"), renamed, QStringLiteral("-o"), second, vcf});
    run({bcftools(), QStringLiteral("index"), QStringLiteral("-t"), vcf});
    run({bcftools(), QStringLiteral("index"), QStringLiteral("-t"), second});
    run({bcftools(), QStringLiteral("merge"), QStringLiteral("-Oz"), QStringLiteral("-o"), twoSamples, vcf, second});
    ASSERT_TRUE(QFile::remove(vcf) && QFile::remove(vcf + QStringLiteral(".tbi")));
    ASSERT_TRUE(QFile::copy(twoSamples, vcf));

    ASSERT_TRUE(waitFor(workspace->extractMTFASTA()));
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("bcftools ist fehlgeschlagen."))) << lastError().toStdString();
    bool logged = false;
    for (const LogModel::LogEntry& entry : log.consoleLines())
        logged = logged
            || (entry.message().startsWith(QStringLiteral("[Fehler] bcftools consensus exit 2: "))
                && entry.message().contains(QStringLiteral("exactly one VCF sample")));
    EXPECT_TRUE(logged);
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S_chrM.fasta")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("mt-fasta")).isEmpty());
}

TEST_F(MTFASTA, AsAWorkflowStepItReportsACancelledRunAsCancelled)
{
    prepare(QStringLiteral("S"));
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools"),
                                    "#!/bin/sh\nsleep 1\nexec '" + samtools().toUtf8() + "' \"$@\"\n", true);
    tools->setTools(paths);
    std::optional<bool> stepCancelled;
    workspace->extractMTFASTA(PipelineRunIdentity{QStringLiteral("S")}, false,
                              [&](std::exception_ptr error) { stepCancelled = isCancellation(error); });
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr || stepCancelled;
    }));
    workspace->setBamFile(*workspace->bamFile()); // the same file again: a new selection
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return stepCancelled.has_value();
    }));
    EXPECT_TRUE(*stepCancelled);
    EXPECT_EQ(lastError(), QString());
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S_chrM.fasta")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("mt-fasta")).isEmpty());
}

} // namespace
} // namespace veltor
