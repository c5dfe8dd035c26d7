#pragma once

// Tiny VCFs in either contig style for the contig-style and harmonised
// annotation tests: written as text, compressed with bgzip and indexed with
// tabix (the real tools), plus the pipeline model wired to a log and an
// operation.

#include "../OperationModelHarness.h"

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor::test {

inline QString contigTool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

inline bool haveContigTools()
{
    return !contigTool("bcftools").isEmpty() && !contigTool("bgzip").isEmpty() && !contigTool("tabix").isEmpty();
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(text), text.size());
}

inline void runTool(const QStringList& arguments)
{
    const ProcessRunner::Result result = ProcessRunner::run(arguments, CancellationToken::none());
    ASSERT_TRUE(result.isSuccess()) << arguments.join(u' ').toStdString() << ": " << result.combined().toStdString();
}

// One record: contig, position, ref, alt, INFO.
struct TinyRecord {
    QByteArray contig;
    int position;
    QByteArray ref;
    QByteArray alt;
    QByteArray info = ".";
};

// "<path>" as VCF text (plain) with contig lines for the records' contigs,
// extra header lines, and a sample column when `withSample`.
inline QByteArray vcfText(const QList<TinyRecord>& records, const QByteArray& extraHeader, bool withSample)
{
    QByteArray text = "##fileformat=VCFv4.2\n";
    QList<QByteArray> contigs;
    for (const TinyRecord& record : records) {
        if (!contigs.contains(record.contig))
            contigs.append(record.contig);
    }
    for (const QByteArray& contig : contigs)
        text += "##contig=<ID=" + contig + ",length=100000>\n";
    text += extraHeader;
    if (withSample)
        text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n";
    text += "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
    text += withSample ? "\tFORMAT\tS1\n" : "\n";
    for (const TinyRecord& record : records) {
        text += record.contig + '\t' + QByteArray::number(record.position) + "\t.\t" + record.ref + '\t' + record.alt
            + "\t50\tPASS\t" + record.info;
        text += withSample ? "\tGT\t0/1\n" : "\n";
    }
    return text;
}

// Writes `<path>` (ending ".vcf.gz") compressed, and its tabix index when `index`.
inline void writeVCFGz(const QString& path, const QByteArray& text, bool index = true)
{
    const QString plain = path.chopped(3);
    writeText(plain, text);
    runTool({contigTool("bgzip"), QStringLiteral("-f"), plain});
    if (index)
        runTool({contigTool("tabix"), QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("vcf"), path});
}

// bcftools query output lines of `format` ("%CHROM\t%POS\t%INFO/CLNSIG\n").
inline QStringList queryLines(const QString& vcf, const QString& format)
{
    const ProcessRunner::Result result =
        ProcessRunner::run({contigTool("bcftools"), QStringLiteral("query"), QStringLiteral("-f"), format, vcf},
                           CancellationToken::none());
    EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
    return result.stdoutText.split(u'\n', Qt::SkipEmptyParts);
}

// The pipeline model with a log and an operation, in a test root.
struct ContigStylePipeline {
    TestRoot root;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
    LogModel log{root.path() + QStringLiteral("/session.log")};
    OperationModelHarness operation;
    std::unique_ptr<PipelineModel> pipeline = std::make_unique<PipelineModel>(*defaults);

    ContigStylePipeline()
    {
        pipeline->setLogModel(&log);
        pipeline->setOperationModel(operation.model.get());
    }

    // The log's lines without their time prefix (leading blanks kept).
    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(u']') + 2);
        return lines;
    }
};

} // namespace veltor::test
