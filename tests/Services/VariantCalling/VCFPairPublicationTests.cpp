// The VCF pair check and publication with real bgzip and tabix output.

#include "Services/VariantCalling/VCFPairPublication.h"
#include "Services/VariantCalling/VCFPublishGate.h"

#include "Services/Process/ProcessRunner.h"
#include "support/TestRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

QByteArray vcfText(int records)
{
    QByteArray text = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100000>\n##contig=<ID=chr2,length=100000>\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    for (int i = 1; i <= records; ++i)
        text += "chr" + QByteArray::number(i % 2 + 1) + "\t" + QByteArray::number(i * 10) + "\t.\tA\tG\t50\tPASS\t.\n";
    return text;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void cut(const QString& path, qint64 bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - bytes));
}

class VCFPairPublicationTest : public ::testing::Test {
protected:
    // A bgzip-compressed, tabix-indexed VCF named `name` in `folder`; sorted
    // records per contig, so tabix accepts it.
    QString makePair(const QString& folder, int records)
    {
        QDir().mkpath(root.file(folder));
        QByteArray text = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100000>\n##contig=<ID=chr2,length="
                          "100000>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
        for (const char* contig : {"chr1", "chr2"})
            for (int i = 1; i <= records; ++i)
                text += QByteArray(contig) + "\t" + QByteArray::number(i * 10) + "\t.\tA\tG\t50\tPASS\t.\n";
        const QString plain = root.writeFile(folder + QStringLiteral("/calls.vcf"), text);
        const auto zipped = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                               CancellationToken::none());
        EXPECT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
        const QString vcf = plain + QStringLiteral(".gz");
        const auto indexed = ProcessRunner::run(
            {QStringLiteral("/usr/bin/tabix"), QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("vcf"), vcf},
            CancellationToken::none());
        EXPECT_TRUE(indexed.isSuccess()) << indexed.combined().toStdString();
        return vcf;
    }

    test::TestRoot root;
};

TEST_F(VCFPairPublicationTest, APairIsPublishedTogetherOverTheEarlierOne)
{
    const QString earlier = makePair(QStringLiteral("out"), 2);
    const QString working = makePair(QStringLiteral("work"), 30);
    const QByteArray newVCF = readAll(working);
    const QByteArray newIndex = readAll(VCFPairPublication::indexPath(working));
    ASSERT_TRUE(VCFPairPublication::publish(
        working, VCFPairPublication::indexPath(working), earlier, [] { return true; }, CancellationToken()));
    EXPECT_EQ(readAll(earlier), newVCF);
    EXPECT_EQ(readAll(earlier + QStringLiteral(".tbi")), newIndex);
}

TEST_F(VCFPairPublicationTest, ABrokenPairIsRefusedAndTheEarlierPairStays)
{
    using Kind = VCFPairPublication::PairError::Kind;
    struct Case {
        const char* name;
        std::function<void(const QString& vcf, const QString& index)> damage;
        Kind kind;
    };
    const QList<Case> cases = {
        {"VCF without its end-of-file block", [](const QString& vcf, const QString&) { cut(vcf, 28); },
         Kind::invalidVCF},
        {"VCF cut inside a block", [](const QString& vcf, const QString&) { cut(vcf, 40); }, Kind::invalidVCF},
        {"plain-text VCF",
         [](const QString& vcf, const QString&) {
             QFile file(vcf);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(vcfText(3));
         },
         Kind::invalidVCF},
        {"BGZF that is no VCF",
         [this](const QString& vcf, const QString&) {
             const QString other = root.writeFile(QStringLiteral("notes.txt"), "just text\n");
             ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), other},
                                CancellationToken::none());
             QFile::remove(vcf);
             ASSERT_TRUE(QFile::rename(other + QStringLiteral(".gz"), vcf));
             ProcessRunner::run({QStringLiteral("/usr/bin/tabix"), QStringLiteral("-f"), QStringLiteral("-p"),
                                 QStringLiteral("vcf"), vcf},
                                CancellationToken::none());
         },
         Kind::invalidVCF},
        {"index without its end-of-file block", [](const QString&, const QString& index) { cut(index, 28); },
         Kind::invalidIndex},
        {"index cut inside its tables",
         [this](const QString&, const QString& index) {
             // Re-compress the index's content without its last bytes, so the
             // BGZF layer is whole and only the tables are short.
             const QString raw = root.file(QStringLiteral("index.raw"));
             const auto shell = ProcessRunner::run(
                 {QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                  QStringLiteral("bgzip -dc '%1' | head -c -12 | bgzip -c > '%2' && mv '%2' '%1'").arg(index, raw)},
                 CancellationToken::none());
             ASSERT_TRUE(shell.isSuccess()) << shell.combined().toStdString();
         },
         Kind::invalidIndex},
        {"missing index", [](const QString&, const QString& index) { QFile::remove(index); }, Kind::invalidIndex},
        {"index older than its VCF",
         [](const QString&, const QString& index) {
             QFile file(index);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
         },
         Kind::invalidIndex},
        {"FIFO in place of the index",
         [](const QString&, const QString& index) {
             QFile::remove(index);
             ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
         },
         Kind::invalidIndex},
    };
    const QString earlier = makePair(QStringLiteral("out"), 2);
    const QByteArray earlierVCF = readAll(earlier);
    const QByteArray earlierIndex = readAll(earlier + QStringLiteral(".tbi"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString working = makePair(QStringLiteral("work%1").arg(++n), 30);
        const QString index = VCFPairPublication::indexPath(working);
        c.damage(working, index);
        try {
            VCFPairPublication::publish(
                working, index, earlier, [] { return true; }, CancellationToken());
            ADD_FAILURE() << "published a broken pair";
        } catch (const VCFPairPublication::PairError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        EXPECT_EQ(readAll(earlier), earlierVCF);
        EXPECT_EQ(readAll(earlier + QStringLiteral(".tbi")), earlierIndex);
    }
}

TEST_F(VCFPairPublicationTest, AClosedGatePublishesNothingAndIsNoError)
{
    const QString earlier = makePair(QStringLiteral("out"), 2);
    const QByteArray earlierVCF = readAll(earlier);
    const QString working = makePair(QStringLiteral("work"), 30);
    EXPECT_FALSE(VCFPairPublication::publish(
        working, VCFPairPublication::indexPath(working), earlier, [] { return false; }, CancellationToken()));
    EXPECT_EQ(readAll(earlier), earlierVCF);
    EXPECT_TRUE(QFile::exists(working)); // the working files stay the caller's
}

TEST(VCFPublishGate, OpenOnlyWithoutEitherCancellation)
{
    EXPECT_TRUE(VCFPublishGate::isOpen(false, false));
    EXPECT_FALSE(VCFPublishGate::isOpen(true, false));
    EXPECT_FALSE(VCFPublishGate::isOpen(false, true));
    EXPECT_FALSE(VCFPublishGate::isOpen(true, true));
}

} // namespace
} // namespace veltor
