#include "SyntheticGenome.h"

#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace veltor::test {

namespace {

constexpr char kBases[] = {'A', 'C', 'G', 'T'};

// Modulo of the raw engine output: the same sequence on every standard
// library, unlike the distributions.
std::uint64_t below(std::mt19937_64& rng, std::uint64_t bound)
{
    return rng() % bound;
}

char complement(char base)
{
    switch (base) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return 'N';
    }
}

// Buffered output to a plain or gzip file.
class FastqSink {
public:
    explicit FastqSink(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        if (path.endsWith(QStringLiteral(".gz"))) {
            m_gz = gzopen(native.constData(), "wb1");
        } else {
            m_plain = std::fopen(native.constData(), "wb");
        }
    }
    ~FastqSink() { close(); }
    bool ok() const { return (m_gz || m_plain) && !m_failed; }
    void write(const std::string& text)
    {
        m_buffer += text;
        if (m_buffer.size() >= (1u << 20))
            flush();
    }
    bool close()
    {
        flush();
        if (m_gz && gzclose(m_gz) != Z_OK)
            m_failed = true;
        if (m_plain && std::fclose(m_plain) != 0)
            m_failed = true;
        m_gz = nullptr;
        m_plain = nullptr;
        return !m_failed;
    }

private:
    void flush()
    {
        if (m_buffer.empty())
            return;
        if (m_gz) {
            if (gzwrite(m_gz, m_buffer.data(), static_cast<unsigned>(m_buffer.size())) <= 0)
                m_failed = true;
        } else if (m_plain) {
            if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_plain) != m_buffer.size())
                m_failed = true;
        }
        m_buffer.clear();
    }
    gzFile m_gz = nullptr;
    std::FILE* m_plain = nullptr;
    std::string m_buffer;
    bool m_failed = false;
};

} // namespace

SyntheticGenome::SyntheticGenome(Options options) : m_options(std::move(options))
{
    std::mt19937_64 rng(m_options.seed);
    for (const Contig& contig : m_options.contigs) {
        std::string sequence(static_cast<size_t>(contig.length), 'A');
        for (char& base : sequence)
            base = kBases[below(rng, 4)];
        std::string a = sequence;
        std::string b = sequence;
        const qint64 margin = 150;
        const qint64 spacing = std::max<qint64>(m_options.snpSpacing, margin);
        for (qint64 position = margin + 1 + static_cast<qint64>(below(rng, static_cast<std::uint64_t>(spacing / 2)));
             position <= contig.length - margin; position += spacing) {
            SNP snp;
            snp.contig = contig.name;
            snp.position = position;
            snp.ref = sequence[static_cast<size_t>(position - 1)];
            do {
                snp.alt = kBases[below(rng, 4)];
            } while (snp.alt == snp.ref);
            // Alternate heterozygous and homozygous so both are always present.
            snp.homozygous = contig.haploid || m_snps.size() % 2 == 1;
            a[static_cast<size_t>(position - 1)] = snp.alt;
            if (snp.homozygous)
                b[static_cast<size_t>(position - 1)] = snp.alt;
            m_snps.append(snp);
        }
        m_reference.append(std::move(sequence));
        m_haplotypeA.append(std::move(a));
        m_haplotypeB.append(contig.haploid ? m_haplotypeA.last() : std::move(b));
    }
}

char SyntheticGenome::referenceBase(const QString& contig, qint64 position) const
{
    for (int i = 0; i < m_options.contigs.size(); ++i) {
        if (m_options.contigs[i].name == contig && position >= 1 && position <= m_options.contigs[i].length)
            return m_reference[i][static_cast<size_t>(position - 1)];
    }
    return 'N';
}

qint64 SyntheticGenome::pairsForDepth(double depth) const
{
    qint64 total = 0;
    for (const Contig& contig : m_options.contigs)
        total += contig.length;
    return static_cast<qint64>(depth * static_cast<double>(total) / (2.0 * m_options.readLength)) + 1;
}

bool SyntheticGenome::writeReference(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < m_options.contigs.size(); ++i) {
        file.write(">" + m_options.contigs[i].name.toUtf8() + "\n");
        const std::string& sequence = m_reference[i];
        for (size_t at = 0; at < sequence.size(); at += 60) {
            file.write(sequence.data() + at, static_cast<qint64>(std::min<size_t>(60, sequence.size() - at)));
            file.write("\n");
        }
    }
    return file.commit();
}

bool SyntheticGenome::writeReadPairs(const QString& r1Path, const QString& r2Path, qint64 pairs, std::uint64_t seed,
                                     bool phred64) const
{
    FastqSink first(r1Path);
    FastqSink second(r2Path);
    if (!first.ok() || !second.ok())
        return false;
    std::mt19937_64 rng(seed ^ m_options.seed);
    qint64 total = 0;
    for (const Contig& contig : m_options.contigs)
        total += contig.length;
    const int readLength = m_options.readLength;
    const std::string quality(static_cast<size_t>(readLength), phred64 ? 'h' : 'I');
    std::string r1, r2;
    for (qint64 n = 0; n < pairs; ++n) {
        // A contig in proportion to its length, then a haplotype and a fragment.
        qint64 pick = static_cast<qint64>(below(rng, static_cast<std::uint64_t>(total)));
        int index = 0;
        while (pick >= m_options.contigs[index].length) {
            pick -= m_options.contigs[index].length;
            ++index;
        }
        const std::string& haplotype = below(rng, 2) == 0 ? m_haplotypeA[index] : m_haplotypeB[index];
        const qint64 length = m_options.contigs[index].length;
        const qint64 fragment = std::min<qint64>(
            length,
            m_options.fragmentLength - m_options.fragmentJitter
                + static_cast<qint64>(below(rng, static_cast<std::uint64_t>(2 * m_options.fragmentJitter + 1))));
        if (fragment < readLength)
            continue;
        const qint64 start = static_cast<qint64>(below(rng, static_cast<std::uint64_t>(length - fragment + 1)));
        r1.assign(haplotype, static_cast<size_t>(start), static_cast<size_t>(readLength));
        r2.resize(static_cast<size_t>(readLength));
        const size_t end = static_cast<size_t>(start + fragment);
        for (int i = 0; i < readLength; ++i)
            r2[static_cast<size_t>(i)] = complement(haplotype[end - 1 - static_cast<size_t>(i)]);
        const std::string name = "@synth" + std::to_string(n) + "\n";
        first.write(name + r1 + "\n+\n" + quality + "\n");
        second.write(name + r2 + "\n+\n" + quality + "\n");
    }
    return first.close() && second.close();
}

} // namespace veltor::test
