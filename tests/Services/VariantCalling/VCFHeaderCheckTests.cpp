// The advisory VCF header check on real bgzip and bcftools output.

#include "Services/VariantCalling/VCFHeaderCheck.h"

#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QString noFileFormat = QStringLiteral("##fileformat-Zeile fehlt");
const QString noColumns = QStringLiteral("#CHROM-Spaltenkopf fehlt");
const QString noReference = QStringLiteral("##reference fehlt (Provenienz)");

const QByteArray columns = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";

QByteArray records(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "chr1\t" + QByteArray::number(i * 10) + "\t.\tA\tG\t50\tPASS\t.\n";
    return text;
}

class VCFHeaderCheckTest : public ::testing::Test {
protected:
    // `text` written as `name` and compressed with bgzip; the ".gz" path.
    QString bgzipped(const QString& name, const QByteArray& text)
    {
        const QString plain = root.writeFile(name, text);
        const auto zipped = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                               CancellationToken::none());
        EXPECT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
        return plain + QStringLiteral(".gz");
    }

    test::TestRoot root;
};

TEST_F(VCFHeaderCheckTest, CompleteHeaderWrittenByBcftoolsHasNoIssues)
{
    const QString plain = root.writeFile(QStringLiteral("in.vcf"),
                                         "##fileformat=VCFv4.2\n##reference=file:///refs/GRCh38.fa\n"
                                         "##contig=<ID=chr1,length=100000>\n"
                                             + columns + records(2000));
    const QString vcf = root.file(QStringLiteral("calls.vcf.gz"));
    const auto written = ProcessRunner::run(
        {QStringLiteral("/usr/bin/bcftools"), QStringLiteral("view"), QStringLiteral("-Oz"), QStringLiteral("-o"), vcf,
         plain},
        CancellationToken::none());
    ASSERT_TRUE(written.isSuccess()) << written.combined().toStdString();
    const auto found = VCFHeaderCheck::check(vcf, CancellationToken::none());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->isEmpty()) << found->join(u'|').toStdString();
}

TEST_F(VCFHeaderCheckTest, MissingItemsAreReportedInOrder)
{
    const struct {
        const char* what;
        QByteArray header;
        QStringList expected;
    } table[] = {
        {"no reference line", "##fileformat=VCFv4.2\n" + columns, {noReference}},
        {"upper-case file-format line", "##FILEFORMAT=VCFV4.2\n##REFERENCE=GRCh38\n" + columns, {}},
        {"no column header", "##fileformat=VCFv4.2\n##reference=GRCh38\n", {noColumns}},
        {"no file-format line", "##reference=GRCh38\n" + columns, {noFileFormat}},
        {"none of the three", "##contig=<ID=chr1,length=100000>\n##source=test\n",
         {noFileFormat, noColumns, noReference}},
        // Only a line that begins with the item counts, not a mention inside another line.
        {"items only mentioned", "##INFO=<ID=X,Description=\"no ##fileformat=VCF, #CHROM or ##reference\">\n",
         {noFileFormat, noColumns, noReference}},
        // The header ends at the first record: a "#CHROM" text after it is no header.
        {"column header after a record", "##fileformat=VCFv4.2\n##reference=GRCh38\n" + records(1) + columns,
         {noColumns}},
    };
    int index = 0;
    for (const auto& row : table) {
        const QString vcf =
            bgzipped(QStringLiteral("case%1.vcf").arg(index++), row.header + records(3));
        const auto found = VCFHeaderCheck::check(vcf, CancellationToken::none());
        ASSERT_TRUE(found.has_value()) << row.what;
        EXPECT_EQ(*found, row.expected) << row.what << ": " << found->join(u'|').toStdString();
    }
}

TEST_F(VCFHeaderCheckTest, AHeaderThatCannotBeReadIsNotJudged)
{
    // Truncated inside the header: the last BGZF block and the end marker cut off.
    QByteArray bigHeader = "##fileformat=VCFv4.2\n";
    for (int i = 0; i < 20000; ++i)
        bigHeader += "##contig=<ID=c" + QByteArray::number(i) + ",length=" + QByteArray::number(1000 + i) + ">\n";
    const QString truncated = bgzipped(QStringLiteral("truncated.vcf"), bigHeader + columns + records(5));
    {
        QFile file(truncated);
        ASSERT_GT(file.size(), 2000);
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    EXPECT_FALSE(VCFHeaderCheck::check(truncated, CancellationToken::none()).has_value());

    // Not gzip at all behind a ".gz" name, no file, no header line at all, a header over the limit.
    const QString garbage = root.writeFile(QStringLiteral("garbage.vcf.gz"), QByteArray(4096, 'x'));
    EXPECT_FALSE(VCFHeaderCheck::check(garbage, CancellationToken::none()).has_value());
    EXPECT_FALSE(VCFHeaderCheck::check(root.file(QStringLiteral("missing.vcf.gz")), CancellationToken::none()));
    const QString headless = bgzipped(QStringLiteral("headless.vcf"), records(4));
    EXPECT_FALSE(VCFHeaderCheck::check(headless, CancellationToken::none()).has_value());
    const QString complete = bgzipped(QStringLiteral("limit.vcf"), bigHeader + "##reference=x\n" + columns);
    EXPECT_TRUE(VCFHeaderCheck::check(complete, CancellationToken::none()).has_value());
    EXPECT_FALSE(VCFHeaderCheck::check(complete, CancellationToken::none(), 64 * 1024).has_value());

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(VCFHeaderCheck::check(complete, cancelled).has_value());
}

TEST_F(VCFHeaderCheckTest, SpecialFilesAreRefusedAtOnce)
{
    for (const auto& special : test::specialFileCases) {
        const QString path = root.file(QStringLiteral("special-%1.vcf.gz").arg(int(special.kind)));
        ASSERT_TRUE(test::plantSpecialFile(special.kind, path, 64LL * 1024 * 1024 * 1024)) << special.what;
        std::optional<QStringList> found = QStringList{QStringLiteral("unset")};
        test::runWithWatchdog(special.what, {path},
                              [&] { found = VCFHeaderCheck::check(path, CancellationToken::none()); });
        EXPECT_FALSE(found.has_value()) << special.what;
        test::removeSpecialFile(path);
    }
}

TEST(VCFHeaderCheck, WarningLineNamesTheFileOnly)
{
    EXPECT_EQ(VCFHeaderCheck::warningLine(QStringLiteral("/out/run 1/S1_EBV.vcf.gz"), noReference),
              QStringLiteral("[Warnung] VCF-Header unvollstaendig · S1_EBV.vcf.gz: ##reference fehlt (Provenienz)"));
}

} // namespace
} // namespace veltor
