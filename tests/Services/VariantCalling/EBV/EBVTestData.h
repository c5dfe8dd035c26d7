#pragma once

// Tiny EBV test data made with the real samtools: a random reference with a
// human-like contig and an EBV contig ("chrEBV" unless asked otherwise), and
// a sorted, indexed BAM whose reads tile the EBV contig and carry two planted
// SNPs. Also the Kraken2/Bracken stand-ins and a database folder they accept.

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "support/TestRoot.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace veltor::test::ebv {

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

inline bool haveTools()
{
    for (const char* name : {"samtools", "bcftools", "tabix", "mosdepth"})
        if (tool(name).isEmpty())
            return false;
    return true;
}

inline QString kraken2StandIn()
{
    return QStringLiteral(VELTOR_STAND_INS_DIR "/kraken2/kraken2");
}

inline QString brackenStandIn()
{
    return QStringLiteral(VELTOR_STAND_INS_DIR "/kraken2/bracken");
}

inline void runOrFail(const QStringList& command)
{
    const ProcessRunner::Result result = ProcessRunner::run(command, CancellationToken::none());
    ASSERT_TRUE(result.isSuccess()) << command.join(' ').toStdString() << ": " << result.stderrText.toStdString();
}

struct Sample {
    QString reference;
    QString bam;
    QString ebvContig;
    qint64 ebvLength = 0;
    QList<qint64> plantedPositions; // 1-based
};

inline QByteArray randomBases(QRandomGenerator& random, int length)
{
    static const char bases[] = "ACGT";
    QByteArray sequence(length, 'A');
    for (char& base : sequence)
        base = bases[random.bounded(4)];
    return sequence;
}

inline char otherBase(char base)
{
    return base == 'A' ? 'G' : base == 'C' ? 'T' : base == 'G' ? 'A' : 'C';
}

// `withEBV` false: the reference and BAM carry only the human-like contig.
inline Sample makeSample(const TestRoot& root, const QString& folder, bool withEBV = true,
                         const QString& ebvContig = QStringLiteral("chrEBV"))
{
    QRandomGenerator random(20260418);
    const QByteArray human = randomBases(random, 1500);
    const QByteArray ebv = randomBases(random, 2000);
    Sample sample;
    sample.ebvContig = ebvContig;
    sample.ebvLength = ebv.size();
    sample.plantedPositions = {501, 1201};

    QByteArray fasta = ">chr1\n" + human + "\n";
    if (withEBV)
        fasta += ">" + ebvContig.toUtf8() + "\n" + ebv + "\n";
    sample.reference = root.writeFile(folder + QStringLiteral("/ref.fa"), fasta);
    runOrFail({tool("samtools"), QStringLiteral("faidx"), sample.reference});

    QByteArray mutated = ebv;
    for (const qint64 position : sample.plantedPositions)
        mutated[position - 1] = otherBase(mutated[position - 1]);
    QByteArray sam = "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:chr1\tLN:1500\n";
    if (withEBV)
        sam += "@SQ\tSN:" + ebvContig.toUtf8() + "\tLN:2000\n";
    sam += "@RG\tID:rg1\tSM:sample\n";
    const QByteArray quality(100, 'I');
    int index = 0;
    const auto addRead = [&](const QByteArray& contig, const QByteArray& source, int start) {
        sam += "r" + QByteArray::number(++index) + "\t0\t" + contig + "\t" + QByteArray::number(start + 1)
            + "\t60\t100M\t*\t0\t0\t" + source.mid(start, 100) + "\t" + quality + "\tRG:Z:rg1\n";
    };
    for (int start = 0; start + 100 <= 1500; start += 50)
        addRead("chr1", human, start);
    if (withEBV)
        for (int start = 0; start + 100 <= 2000; start += 5)
            addRead(ebvContig.toUtf8(), mutated, start);
    const QString samPath = root.writeFile(folder + QStringLiteral("/reads.sam"), sam);
    sample.bam = root.file(folder + QStringLiteral("/sample.bam"));
    runOrFail({tool("samtools"), QStringLiteral("sort"), QStringLiteral("-o"), sample.bam, samPath});
    runOrFail({tool("samtools"), QStringLiteral("index"), sample.bam});
    return sample;
}

// A folder the stand-ins take for a Kraken2 database, with a Bracken k-mer
// distribution for each of `readLengths`.
inline QString makeDatabase(const TestRoot& root, const QString& folder, const QList<int>& readLengths = {100})
{
    for (const char* name : {"hash.k2d", "opts.k2d", "taxo.k2d"})
        root.writeFile(folder + QStringLiteral("/") + QString::fromLatin1(name), "k2d");
    for (const int length : readLengths)
        root.writeFile(folder + QStringLiteral("/database%1mers.kmer_distrib").arg(length), "distribution\n");
    return root.file(folder);
}

// A tool path that runs `standIn` with `variables` set (the stand-ins' modes),
// for runs whose environment the test does not control.
inline QString withEnvironment(const TestRoot& root, const QString& name, const QString& standIn,
                               const QMap<QString, QString>& variables)
{
    QByteArray script = "#!/bin/sh\n";
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        script += "export " + it.key().toUtf8() + "='" + it.value().toUtf8() + "'\n";
    script += "exec '" + standIn.toUtf8() + "' \"$@\"\n";
    return root.writeFile(QStringLiteral("wrappers/") + name, script, true);
}

} // namespace veltor::test::ebv
