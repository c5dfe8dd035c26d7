#pragma once

// A tiny sorted, indexed BAM made with the real tools: a generated two-contig
// reference, reads cut from it, aligned with minimap2, sorted and indexed with
// samtools. Shared by the coverage service and model tests.

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>
#include <random>

namespace veltor::test {

inline std::optional<QString> coverageTool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

inline bool coverageToolsPresent()
{
    return coverageTool(QStringLiteral("mosdepth")) && coverageTool(QStringLiteral("minimap2"))
        && coverageTool(QStringLiteral("samtools"));
}

// Writes ref.fa (chr1: 3000 bases, chrM: 1600 bases) and reads.fq (150 reads
// of 100 bases per contig, some reverse-complemented) into `folder`, aligns and
// returns the path of the indexed "sample.bam"; none when a tool failed.
inline std::optional<QString> makeAlignedBAM(const QString& folder, const QString& name = QStringLiteral("sample"))
{
    QDir().mkpath(folder);
    std::mt19937 random(7);
    const char bases[] = "ACGT";
    const auto sequence = [&](int length) {
        QByteArray s;
        for (int i = 0; i < length; ++i)
            s += bases[random() % 4];
        return s;
    };
    const QList<QPair<QByteArray, QByteArray>> contigs{{"chr1", sequence(3000)}, {"chrM", sequence(1600)}};
    QFile reference(folder + QStringLiteral("/ref.fa"));
    QFile reads(folder + QStringLiteral("/reads.fq"));
    if (!reference.open(QIODevice::WriteOnly) || !reads.open(QIODevice::WriteOnly))
        return std::nullopt;
    int readNumber = 0;
    for (const auto& [contig, bases] : contigs) {
        reference.write(">" + contig + "\n" + bases + "\n");
        for (int i = 0; i < 150; ++i) {
            QByteArray read = bases.mid(qsizetype(random() % quint32(bases.size() - 100)), 100);
            if (random() % 2) {
                std::reverse(read.begin(), read.end());
                for (char& c : read)
                    c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
            }
            reads.write("@r" + QByteArray::number(readNumber++) + "\n" + read + "\n+\n" + QByteArray(100, 'I') + "\n");
        }
    }
    reference.close();
    reads.close();
    const QString sam = folder + QStringLiteral("/aligned.sam");
    const QString bam = folder + QLatin1Char('/') + name + QStringLiteral(".bam");
    const QList<QStringList> commands{
        {*coverageTool(QStringLiteral("minimap2")), QStringLiteral("-a"), QStringLiteral("-x"), QStringLiteral("sr"),
         QStringLiteral("-o"), sam, reference.fileName(), reads.fileName()},
        {*coverageTool(QStringLiteral("samtools")), QStringLiteral("sort"), QStringLiteral("-o"), bam, sam},
        {*coverageTool(QStringLiteral("samtools")), QStringLiteral("index"), bam},
    };
    for (const QStringList& command : commands)
        if (!ProcessRunner::run(command, CancellationToken::none()).isSuccess())
            return std::nullopt;
    return bam;
}

} // namespace veltor::test
