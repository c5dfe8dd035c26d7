#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <random>
#include <string>

namespace veltor::test {

// A small random diploid genome with planted SNPs, and paired-end reads
// sampled from it, for tests and benchmarks that need real tools to align and
// call something whose answer is known. Deterministic for a given seed.
//
// Haplotype A carries every planted SNP, haplotype B only the homozygous ones,
// so a caller should report heterozygous SNPs as 0/1 and homozygous ones as
// 1/1. Contigs named as haploid carry one haplotype (their SNPs are all
// homozygous).
class SyntheticGenome {
public:
    struct Contig {
        QString name;
        qint64 length = 0;
        bool haploid = false;
    };
    struct SNP {
        QString contig;
        qint64 position = 0; // 1-based
        char ref = 'N';
        char alt = 'N';
        bool homozygous = false;
    };
    struct Options {
        // Two autosomes, the mitochondrion and a Y chromosome, small enough for
        // bwa index to take well under a second.
        QList<Contig> contigs = {{QStringLiteral("chr1"), 20000, false},
                                 {QStringLiteral("chr2"), 12000, false},
                                 {QStringLiteral("chrM"), 4000, true},
                                 {QStringLiteral("chrY"), 6000, true}};
        std::uint64_t seed = 20261218;
        // One SNP per this many bases, at least 150 bases from a contig end and
        // from each other.
        qint64 snpSpacing = 1000;
        int readLength = 100;
        int fragmentLength = 300; // mean; drawn uniformly within +/- fragmentJitter
        int fragmentJitter = 30;
    };

    SyntheticGenome() : SyntheticGenome(Options{}) {}
    explicit SyntheticGenome(Options options);

    const QList<Contig>& contigs() const { return m_options.contigs; }
    const QList<SNP>& snps() const { return m_snps; }
    // The reference base at a 1-based position.
    char referenceBase(const QString& contig, qint64 position) const;
    // Read pairs needed for about `depth`-fold coverage of the whole genome.
    qint64 pairsForDepth(double depth) const;

    // Writes the reference FASTA (60 bases per line). Returns false when the
    // file cannot be written.
    bool writeReference(const QString& path) const;
    // Writes `pairs` read pairs as two FASTQ files (mates share their name;
    // the second mate is the reverse complement of the fragment's end), gzip
    // compressed when a path ends in ".gz". Streams; `seed` varies the sample
    // without changing the genome. Quality characters are Phred+33 'I' unless
    // `phred64`.
    bool writeReadPairs(const QString& r1Path, const QString& r2Path, qint64 pairs, std::uint64_t seed = 7,
                        bool phred64 = false) const;

private:
    Options m_options;
    QList<std::string> m_reference;                // per contig
    QList<std::string> m_haplotypeA, m_haplotypeB; // per contig
    QList<SNP> m_snps;
};

} // namespace veltor::test
