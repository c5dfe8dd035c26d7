// Built commands run against the real Debian tools on tiny generated data:
// reference indexing, the two alignment pipelines into a valid BAM, flagstat,
// regional calling, and VCF indexing, filtering and consensus.
#include "Services/Pipeline/AlignmentCommandBuilder.h"
#include "Services/Pipeline/AlignmentPipelineCommandBuilder.h"
#include "Services/Pipeline/PipelineCommandExecutor.h"
#include "Services/Pipeline/ReferenceCommandBuilder.h"
#include "Services/Pipeline/VCFCommandBuilder.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace veltor::test {
namespace {

const QString samtools = QStringLiteral("/usr/bin/samtools");
const QString bcftools = QStringLiteral("/usr/bin/bcftools");
const QString bwa = QStringLiteral("/usr/bin/bwa");
const QString fastp = QStringLiteral("/usr/bin/fastp");
const QString bgzip = QStringLiteral("/usr/bin/bgzip");
const QString tabix = QStringLiteral("/usr/bin/tabix");

// The SNP every generated read carries: reference base at this 0-based
// position replaced by its complement-free alternative.
constexpr int snpPosition = 1500;

QString reverseComplement(const QString& sequence)
{
    QString result(sequence.size(), u'N');
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        const QChar c = sequence[sequence.size() - 1 - i];
        result[i] = c == u'A' ? u'T' : c == u'C' ? u'G' : c == u'G' ? u'C' : u'A';
    }
    return result;
}

// A fresh folder inside the test process's isolation root, where the runner
// accepts working folders; removed afterwards.
class WorkFolder {
public:
    WorkFolder() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/pipeline-tools-XXXXXX"))
    {
        if (!m_dir.isValid())
            ADD_FAILURE() << "cannot create the work folder";
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const
    {
        const QString path = m_dir.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }
    QString writeFile(const QString& relative, const QByteArray& contents) const
    {
        const QString path = file(relative);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

private:
    QTemporaryDir m_dir;
};

class PipelineToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& tool : {samtools, bcftools, bwa, fastp, bgzip, tabix}) {
            if (!QFileInfo(tool).isExecutable())
                GTEST_SKIP() << tool.toStdString() << " is not installed";
        }
        std::mt19937 random(7);
        const char bases[] = "ACGT";
        for (int i = 0; i < 3000; ++i)
            reference.append(QChar::fromLatin1(bases[random() % 4]));
        QString fasta = QStringLiteral(">chrT\n");
        for (qsizetype i = 0; i < reference.size(); i += 60)
            fasta += reference.mid(i, 60) + u'\n';
        referencePath = root.writeFile(QStringLiteral("ref/tiny.fa"), fasta.toLatin1());
    }

    PipelineCommandResult run(const PipelineCommand& command)
    {
        PipelineRunContext context;
        context.workingDirectory = root.path();
        return executor.run(command, context, CancellationToken::none());
    }

    void expectSuccess(const PipelineCommand& command)
    {
        const PipelineCommandResult result = run(command);
        EXPECT_TRUE(result.processResult.isSuccess()) << command.logLine().toStdString() << "\n"
                                                      << result.processResult.combined().toStdString();
    }

    // Read pairs of 100 bases from 300-base fragments, all carrying the SNP.
    void writeReads()
    {
        const QChar alt = reference[snpPosition] == u'A' ? u'C' : u'A';
        QString sample = reference;
        sample[snpPosition] = alt;
        QByteArray r1, r2;
        const QString quality(100, u'I');
        for (int i = 0; i < 40; ++i) {
            const int start = 1200 + i * 4;
            const QString fragment = sample.mid(start, 300);
            const QString name = QStringLiteral("@A00123:8:H7KJ:1:1101:%1:%2").arg(1000 + i * 37).arg(2000 + i * 11);
            r1 += (name + QStringLiteral(" 1:N:0:1\n") + fragment.left(100) + QStringLiteral("\n+\n") + quality + u'\n')
                      .toLatin1();
            r2 += (name + QStringLiteral(" 2:N:0:1\n") + reverseComplement(fragment.right(100))
                   + QStringLiteral("\n+\n") + quality + u'\n')
                      .toLatin1();
        }
        r1Path = root.writeFile(QStringLiteral("reads/S1_R1.fastq"), r1);
        r2Path = root.writeFile(QStringLiteral("reads/S1_R2.fastq"), r2);
    }

    void indexReference()
    {
        expectSuccess(ReferenceCommandBuilder::samtoolsFaidxCommand(samtools, referencePath));
        ASSERT_TRUE(QFileInfo::exists(referencePath + QStringLiteral(".fai")));
        const auto index = ProcessRunner::run({bwa, QStringLiteral("index"), referencePath}, CancellationToken::none());
        ASSERT_TRUE(index.isSuccess()) << index.combined().toStdString();
    }

    AlignmentPipelineCommandBuilder::Inputs alignmentInputs(const QString& outputName)
    {
        AlignmentPipelineCommandBuilder::Inputs in;
        in.fastp = fastp;
        in.bwa = bwa;
        in.samtools = samtools;
        in.r1 = r1Path;
        in.r2 = r2Path;
        in.htmlReport = root.file(QStringLiteral("out/fastp.html"));
        in.jsonReport = root.file(QStringLiteral("out/fastp.json"));
        in.reference = referencePath;
        in.readGroup = QStringLiteral("@RG\\tID:S1\\tSM:S1");
        in.outputBAM = root.file(QStringLiteral("out/") + outputName);
        in.markdupReport = root.file(QStringLiteral("out/") + outputName + QStringLiteral(".markdup.txt"));
        QDir().mkpath(root.file(QStringLiteral("sort tmp")));
        in.sortTempPrefix = root.file(QStringLiteral("sort tmp/o'brien"));
        in.fastpThreads = 2;
        in.alignThreads = 2;
        in.fixmateThreads = 1;
        in.sortThreads = 1;
        in.sortMemoryMB = 64;
        in.opticalDistance = 2500;
        return in;
    }

    void expectValidBAM(const QString& bam)
    {
        ASSERT_TRUE(QFileInfo(bam).size() > 0) << bam.toStdString();
        const auto check = ProcessRunner::run({samtools, QStringLiteral("quickcheck"), QStringLiteral("-v"), bam},
                                              CancellationToken::none());
        EXPECT_TRUE(check.isSuccess()) << check.combined().toStdString();
    }

    OrphanReaper reaper;
    WorkFolder root;
    PipelineCommandExecutor executor = PipelineCommandExecutor::live();
    QString reference;
    QString referencePath;
    QString r1Path;
    QString r2Path;
};

TEST_F(PipelineToolRun, AlignmentPipelinesProduceValidBAMsAndCallTheSNP)
{
    indexReference();
    writeReads();

    const auto streaming = alignmentInputs(QStringLiteral("S1.markdup.bam"));
    expectSuccess(AlignmentPipelineCommandBuilder::fastpStdoutBwaSamtoolsMarkdupPipeline(streaming));
    expectValidBAM(streaming.outputBAM);
    EXPECT_TRUE(QFileInfo(streaming.markdupReport).size() > 0);
    EXPECT_TRUE(QFileInfo(streaming.jsonReport).size() > 0);

    auto untrimmed = alignmentInputs(QStringLiteral("S1.untrimmed.bam"));
    untrimmed.markDuplicates = false;
    untrimmed.diagnosticDirectory = root.file(QStringLiteral("out/diagnostics"));
    expectSuccess(AlignmentPipelineCommandBuilder::bwaSamtoolsMarkdupPipeline(untrimmed));
    expectValidBAM(untrimmed.outputBAM);
    QFile statuses(*untrimmed.diagnosticDirectory + QStringLiteral("/exit-statuses.txt"));
    ASSERT_TRUE(statuses.open(QIODevice::ReadOnly));
    EXPECT_EQ(statuses.readAll(), QByteArray("0\n0\n0\n0\n"));

    expectSuccess(AlignmentCommandBuilder::samtoolsIndexCommand(samtools, streaming.outputBAM, 1, std::nullopt));
    EXPECT_TRUE(QFileInfo::exists(streaming.outputBAM + QStringLiteral(".bai")));
    const auto flagstat = run(AlignmentCommandBuilder::samtoolsFlagstatCommand(samtools, streaming.outputBAM, 2));
    EXPECT_TRUE(flagstat.processResult.stdoutText.contains(QStringLiteral("80 + 0 in total")))
        << flagstat.processResult.stdoutText.toStdString();

    const QString calls = root.file(QStringLiteral("out/chrT.vcf.gz"));
    expectSuccess(VCFCommandBuilder::regionVariantCallingPipeline(bcftools, QStringLiteral("chrT"), QStringLiteral("2"),
                                                                  streaming.outputBAM, referencePath, calls, 1, true));
    const auto records =
        ProcessRunner::run({bcftools, QStringLiteral("view"), QStringLiteral("-H"), calls}, CancellationToken::none());
    ASSERT_TRUE(records.isSuccess()) << records.combined().toStdString();
    EXPECT_TRUE(records.stdoutText.startsWith(QStringLiteral("chrT\t%1\t").arg(snpPosition + 1)))
        << records.stdoutText.toStdString();
}

TEST_F(PipelineToolRun, VCFIndexFilterAndConsensus)
{
    indexReference();
    const QString header = QStringLiteral("##fileformat=VCFv4.2\n##contig=<ID=chrT,length=3000>\n"
                                          "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
                                          "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n");
    const auto record = [this](int position, int quality, int depth, const QString& genotypes) {
        const QChar ref = reference[position - 1];
        const QChar alt = ref == u'A' ? u'G' : u'A';
        return QStringLiteral("chrT\t%1\t.\t%2\t%3\t%4\tPASS\tDP=%5\tGT\t%6\n")
            .arg(position)
            .arg(ref)
            .arg(alt)
            .arg(quality)
            .arg(depth)
            .arg(genotypes);
    };
    const auto writeVCF = [&](const QString& name, const QString& samples, const QString& body) {
        const QString plain =
            root.writeFile(QStringLiteral("vcf/") + name,
                           (header + QStringLiteral("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t") + samples
                            + u'\n' + body)
                               .toLatin1());
        const auto compressed = ProcessRunner::run({bgzip, QStringLiteral("-f"), plain}, CancellationToken::none());
        EXPECT_TRUE(compressed.isSuccess()) << compressed.combined().toStdString();
        const QString gz = plain + QStringLiteral(".gz");
        expectSuccess(VCFCommandBuilder::tabixIndexCommand(tabix, gz));
        EXPECT_TRUE(QFileInfo::exists(gz + QStringLiteral(".tbi")));
        return gz;
    };

    const QString single =
        writeVCF(QStringLiteral("single.vcf"), QStringLiteral("S1"),
                 record(100, 50, 30, QStringLiteral("1/1")) + record(200, 10, 30, QStringLiteral("1/1"))
                     + record(300, 60, 5, QStringLiteral("1/1")));
    const QString filtered = root.file(QStringLiteral("vcf/filtered.vcf.gz"));
    expectSuccess(VCFCommandBuilder::qualityFilterCommand(bcftools, single, filtered, VariantCallerConfig{}, header));
    const auto kept = ProcessRunner::run({bcftools, QStringLiteral("view"), QStringLiteral("-H"), filtered},
                                         CancellationToken::none());
    ASSERT_TRUE(kept.isSuccess()) << kept.combined().toStdString();
    EXPECT_EQ(kept.stdoutText.count(u'\n') + 1, 1);
    EXPECT_TRUE(kept.stdoutText.startsWith(QStringLiteral("chrT\t100\t")));

    const QString consensus = root.file(QStringLiteral("vcf/consensus.fa"));
    expectSuccess(VCFCommandBuilder::consensusFastaCommand(bcftools, referencePath, single, consensus));
    QFile fasta(consensus);
    ASSERT_TRUE(fasta.open(QIODevice::ReadOnly));
    const QString sequence = QString::fromLatin1(fasta.readAll()).section(u'\n', 1).remove(u'\n');
    ASSERT_EQ(sequence.size(), reference.size());
    EXPECT_NE(sequence[99], reference[99]);
    EXPECT_EQ(sequence[98], reference[98]);

    const QString pair =
        writeVCF(QStringLiteral("pair.vcf"), QStringLiteral("S1\tS2"), record(100, 50, 30, QStringLiteral("1/1\t0/1")));
    const QString refused = root.file(QStringLiteral("vcf/refused.fa"));
    const auto twoSamples = run(VCFCommandBuilder::consensusFastaCommand(bcftools, referencePath, pair, refused));
    EXPECT_EQ(twoSamples.processResult.exitCode, 2);
    EXPECT_EQ(twoSamples.processResult.stderrText,
              QStringLiteral("Veltor: consensus requires exactly one VCF sample."));
    EXPECT_FALSE(QFileInfo::exists(refused));
}

} // namespace
} // namespace veltor::test
