// Writes the synthetic genome's reference and read pairs for benchmark scripts:
//   veltor-synthetic-genome <folder> <pairs> [--gzip]
// gives <folder>/reference.fa, reads_R1.fastq[.gz], reads_R2.fastq[.gz] and
// snps.tsv (contig, position, ref, alt, genotype).

#include "SyntheticGenome.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <pairs> [--gzip]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = false;
    const qint64 pairs = QString::fromLocal8Bit(argv[2]).toLongLong(&ok);
    if (!ok || pairs <= 0) {
        std::fprintf(stderr, "pairs must be a positive number\n");
        return 2;
    }
    const bool gzip = argc > 3 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--gzip");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // A larger genome than the tests' default so that the reads do not pile up.
    veltor::test::SyntheticGenome::Options options;
    options.contigs = {{QStringLiteral("chr1"), 2000000, false},
                       {QStringLiteral("chr2"), 1000000, false},
                       {QStringLiteral("chrM"), 16569, true},
                       {QStringLiteral("chrY"), 200000, true}};
    const veltor::test::SyntheticGenome genome(options);
    const QString suffix = gzip ? QStringLiteral(".fastq.gz") : QStringLiteral(".fastq");
    if (!genome.writeReference(folder + QStringLiteral("/reference.fa"))
        || !genome.writeReadPairs(folder + QStringLiteral("/reads_R1") + suffix,
                                  folder + QStringLiteral("/reads_R2") + suffix, pairs)) {
        std::fprintf(stderr, "cannot write into %s\n", argv[1]);
        return 1;
    }
    QFile table(folder + QStringLiteral("/snps.tsv"));
    if (!table.open(QIODevice::WriteOnly))
        return 1;
    for (const auto& snp : genome.snps())
        table.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                        .arg(snp.contig)
                        .arg(snp.position)
                        .arg(QChar::fromLatin1(snp.ref))
                        .arg(QChar::fromLatin1(snp.alt))
                        .arg(snp.homozygous ? QStringLiteral("1/1") : QStringLiteral("0/1"))
                        .toUtf8());
    return 0;
}
