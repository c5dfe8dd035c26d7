// The variant table written by real bcftools query to a file and streamed
// through the column check into a table published beside the VCF.

#include "Services/VariantCalling/PostProcessing/VariantTableExport.h"

#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QString bcftools = QStringLiteral("/usr/bin/bcftools");

QByteArray header()
{
    return "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=248956422>\n"
           "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n";
}

class VariantTableExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = root.file(QStringLiteral("work"));
        QDir().mkpath(work);
    }

    QString bgzipped(const QString& name, const QByteArray& text)
    {
        const QString plain = root.writeFile(name, text);
        const auto zipped = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                               CancellationToken::none());
        EXPECT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
        return plain + QStringLiteral(".gz");
    }

    // Runs the query command exactly as built; returns the query output's path.
    QString query(const QString& vcf, const QString& table)
    {
        const QString output = VariantTableExport::queryOutputPath(work, table);
        const PipelineCommand command = VariantTableExport::queryCommand(bcftools, vcf, output);
        const auto result = ProcessRunner::run(command.arguments, CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        EXPECT_TRUE(result.stdoutText.isEmpty()); // nothing goes through the capture
        return output;
    }

    QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Partial tables left beside the destinations.
    QStringList hiddenEntries() const
    {
        return QDir(root.path()).entryList({QStringLiteral(".*.publishing")}, QDir::Files | QDir::Hidden);
    }

    test::TestRoot root;
    QString work;
};

TEST_F(VariantTableExportTest, WritesHeaderAndTheNineColumnsOfEveryRecord)
{
    const QString vcf = bgzipped(QStringLiteral("s.annotated.vcf"),
                                 header()
                                     + "chr1\t100\trs123\tA\tG\t50\tPASS\tDP=30\tGT\t0/1\n"
                                       "chr1\t200\tchr1:200:C:T,A\tC\tT,A\t.\tLowQual\t.\tGT\t1/2\n");
    const QString table = root.file(QStringLiteral("s.variants.tsv"));
    const auto result = VariantTableExport::validateAndPublish(query(vcf, table), table, CancellationToken::none());
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.counts.kept, 2);
    EXPECT_EQ(read(table),
              QByteArray("CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tDP\tGT\n"
                         "chr1\t100\trs123\tA\tG\t50\tPASS\t30\t0/1\n"
                         "chr1\t200\tchr1:200:C:T,A\tC\tT,A\t.\tLowQual\t.\t1/2\n"));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/t.tsv"))); // moved, not left behind
    EXPECT_TRUE(QDir(work).isEmpty());                                // the query output too
}

// Larger than the process runner keeps of a captured output (16 MiB): an
// export through the capture would be cut off and abort; through a file it is whole.
TEST_F(VariantTableExportTest, TableOfThreeHundredThousandRecordsIsComplete)
{
    QByteArray text = header();
    text.reserve(40 * 1024 * 1024);
    constexpr int records = 300000;
    for (int i = 1; i <= records; ++i) {
        const QByteArray pos = QByteArray::number(100000000 + i * 10);
        text += "chr1\t" + pos + "\tchr1:" + pos + ":ACGTACGTAC:A\tACGTACGTAC\tA\t50\tPASS\tDP=30\tGT\t0/1\n";
    }
    const QString vcf = bgzipped(QStringLiteral("big.annotated.vcf"), text);
    text.clear();
    const QString table = root.file(QStringLiteral("big.variants.tsv"));
    const QString raw = query(vcf, table);
    ASSERT_GT(QFileInfo(raw).size(), 16 * 1024 * 1024);
    const auto result = VariantTableExport::validateAndPublish(raw, table, CancellationToken::none());
    EXPECT_EQ(result.counts.candidates, records);
    EXPECT_EQ(result.counts.kept, records);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 lines = 0;
    QByteArray last;
    while (!file.atEnd()) {
        last = file.readLine();
        ++lines;
    }
    EXPECT_EQ(lines, records + 1);
    EXPECT_EQ(last, "chr1\t103000000\tchr1:103000000:ACGTACGTAC:A\tACGTACGTAC\tA\t50\tPASS\t30\t0/1\n");
}

TEST_F(VariantTableExportTest, NothingKeptOrCancelledLeavesTheEarlierTable)
{
    const QString table = root.writeFile(QStringLiteral("s.variants.tsv"), "earlier\n");
    const QString empty = root.writeFile(QStringLiteral("work/empty.query"), "\n\nnot\ta\ttable\n");
    auto result = VariantTableExport::validateAndPublish(empty, table, CancellationToken::none());
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.counts.candidates, 1);
    EXPECT_EQ(read(table), "earlier\n");

    const QString good = root.writeFile(QStringLiteral("work/good.query"), "a\tb\tc\td\te\tf\tg\th\ti\n");
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(VariantTableExport::validateAndPublish(good, table, token), CancellationError);
    EXPECT_EQ(read(table), "earlier\n");
    EXPECT_EQ(hiddenEntries(), QStringList());
}

TEST_F(VariantTableExportTest, SpecialFilesAreRefusedAtOnce)
{
    const QString good = root.writeFile(QStringLiteral("work/good.query"), "a\tb\tc\td\te\tf\tg\th\ti\n");
    for (const auto& special : test::specialFileCases) {
        if (special.kind == test::SpecialKind::oversized)
            continue; // a large regular query output is what the streaming is for
        SCOPED_TRACE(special.what);
        const QString destination = root.file(QStringLiteral("special.variants.tsv"));
        ASSERT_TRUE(test::plantSpecialFile(special.kind, destination));
        test::runWithWatchdog(special.what, {destination}, [&] {
            EXPECT_THROW(VariantTableExport::validateAndPublish(good, destination, CancellationToken::none()),
                         PosixError);
        });
        test::removeSpecialFile(destination);

        const QString rawSpecial = work + QStringLiteral("/special.query");
        ASSERT_TRUE(test::plantSpecialFile(special.kind, rawSpecial));
        test::runWithWatchdog(special.what, {rawSpecial}, [&] {
            EXPECT_THROW(VariantTableExport::validateAndPublish(rawSpecial, root.file(QStringLiteral("x.variants.tsv")),
                                                                CancellationToken::none()),
                         PosixError);
        });
        test::removeSpecialFile(rawSpecial);
        EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("x.variants.tsv"))));
    }
}

} // namespace
} // namespace veltor
