#include "SyntheticGenome.h"
#include "TestRoot.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <zlib.h>

namespace veltor::test {
namespace {

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a shell pipeline of real tools; the test data must survive them.
bool runShell(const QString& script, QString* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; ") + script});
    if (!process.waitForFinished(300000))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitCode() != 0)
        ADD_FAILURE() << script.toStdString() << "\n" << process.readAllStandardError().toStdString();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(SyntheticGenome, IsDeterministicAndPlantsBothGenotypes)
{
    const SyntheticGenome a;
    const SyntheticGenome b;
    ASSERT_FALSE(a.snps().isEmpty());
    bool het = false, hom = false;
    for (int i = 0; i < a.snps().size(); ++i) {
        const auto& snp = a.snps()[i];
        EXPECT_EQ(snp.position, b.snps()[i].position);
        EXPECT_EQ(snp.alt, b.snps()[i].alt);
        EXPECT_NE(snp.ref, snp.alt);
        EXPECT_EQ(a.referenceBase(snp.contig, snp.position), snp.ref);
        if (snp.contig == QStringLiteral("chrM") || snp.contig == QStringLiteral("chrY"))
            EXPECT_TRUE(snp.homozygous) << "haploid contigs carry one haplotype";
        else
            (snp.homozygous ? hom : het) = true;
    }
    EXPECT_TRUE(het && hom);
}

TEST(SyntheticGenome, GzipReadsMatchPlainReads)
{
    TestRoot root;
    const SyntheticGenome genome;
    const QString dir = root.path();
    ASSERT_TRUE(genome.writeReadPairs(dir + "/p1.fq", dir + "/p2.fq", 500));
    ASSERT_TRUE(genome.writeReadPairs(dir + "/g1.fq.gz", dir + "/g2.fq.gz", 500));
    QFile plain(dir + "/p1.fq");
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray expected = plain.readAll();
    gzFile gz = gzopen(QFile::encodeName(dir + "/g1.fq.gz").constData(), "rb");
    ASSERT_NE(gz, nullptr);
    QByteArray inflated(expected.size() + 16, '\0');
    const int n = gzread(gz, inflated.data(), static_cast<unsigned>(inflated.size()));
    gzclose(gz);
    EXPECT_EQ(inflated.left(n), expected);
    EXPECT_EQ(expected.count('\n'), 4 * 500);
}

// The fixture is only useful if real tools recover what it planted.
TEST(SyntheticGenome, RealAlignerAndCallerRecoverThePlantedGenotypes)
{
    for (const char* name : {"bwa", "samtools", "bcftools"})
        if (tool(name).isEmpty())
            GTEST_SKIP() << name << " is not installed";
    TestRoot root;
    const SyntheticGenome genome;
    const QString dir = root.path();
    ASSERT_TRUE(genome.writeReference(dir + "/ref.fa"));
    ASSERT_TRUE(genome.writeReadPairs(dir + "/r1.fq.gz", dir + "/r2.fq.gz", genome.pairsForDepth(30)));
    ASSERT_TRUE(
        runShell(QStringLiteral("cd '%1' && bwa index ref.fa 2>/dev/null && samtools faidx ref.fa && "
                                "bwa mem -t 2 ref.fa r1.fq.gz r2.fq.gz 2>/dev/null | samtools sort -o a.bam - && "
                                "samtools index a.bam")
                     .arg(dir)));
    QString calls;
    ASSERT_TRUE(runShell(QStringLiteral("cd '%1' && bcftools mpileup -f ref.fa a.bam 2>/dev/null | "
                                        "bcftools call -mv 2>/dev/null | "
                                        "bcftools query -f '%CHROM\\t%POS\\t%REF\\t%ALT\\t[%GT]\\n'")
                             .arg(dir),
                         &calls));
    QHash<QString, QString> called;
    for (const QString& line : calls.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 5);
        called.insert(f[0] + ':' + f[1], f[2] + '>' + f[3] + ' ' + f[4]);
    }
    int autosomal = 0;
    for (const auto& snp : genome.snps()) {
        if (snp.contig == QStringLiteral("chrM") || snp.contig == QStringLiteral("chrY"))
            continue; // called diploid here, the haploid steps test these
        ++autosomal;
        const QString key = snp.contig + ':' + QString::number(snp.position);
        const QString want = QStringLiteral("%1>%2 %3")
                                 .arg(QChar::fromLatin1(snp.ref), QChar::fromLatin1(snp.alt),
                                      snp.homozygous ? QStringLiteral("1/1") : QStringLiteral("0/1"));
        EXPECT_EQ(called.value(key), want) << key.toStdString();
    }
    EXPECT_GT(autosomal, 20);
}

} // namespace
} // namespace veltor::test
