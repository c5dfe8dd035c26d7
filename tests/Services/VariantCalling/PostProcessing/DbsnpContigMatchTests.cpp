// The dbSNP matching decision, and the rsID annotation across naming styles
// with real bgzip, tabix and bcftools on a tiny synthetic dbSNP.

#include "Services/VariantCalling/PostProcessing/DbsnpContigMatch.h"

#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Pipeline/VCFTextReader.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Kind = DbsnpContigMatch::Plan::Kind;
using DbsnpContigMatch::ContigList;

constexpr qint64 chr1GRCh38 = 248956422;
constexpr qint64 chr1GRCh37 = 249250621;

ContigList contigs(QStringList names, QHash<QString, qint64> lengths = {})
{
    return {std::move(names), std::move(lengths)};
}

TEST(DbsnpContigMatch, PlanByNamingAndAssembly)
{
    const ContigList refseq38 =
        contigs({"NC_000001.11", "NC_000002.12", "NC_012920.1", "NT_187361.1"}, {{"NC_000001.11", chr1GRCh38}});
    const ContigList refseq37 = contigs({"NC_000001.10", "NC_000002.11"});
    struct Case {
        const char* what;
        ContigList sample;
        ContigList database;
        Kind kind;
        const char* firstMapLine; // "from>to" of toDatabase, for renameSample
        const char* reasonPart;   // for mismatch
    };
    const Case cases[] = {
        {"chr sample, RefSeq dbSNP", contigs({"chr1", "chr2"}, {{"chr1", chr1GRCh38}}), refseq38, Kind::renameSample,
         "chr1>NC_000001.11", ""},
        {"numeric sample, RefSeq dbSNP", contigs({"1", "MT"}), refseq38, Kind::renameSample, "1>NC_000001.11", ""},
        {"sample without lengths takes dbSNP's build", contigs({"chr1"}), refseq37, Kind::renameSample,
         "chr1>NC_000001.10", ""},
        {"GRCh37 sample, GRCh38 dbSNP", contigs({"chr1"}, {{"chr1", chr1GRCh37}}), refseq38, Kind::mismatch, "",
         "dbSNP ist GRCh38, die Probe GRCh37"},
        {"dbSNP of both builds", contigs({"chr1"}), contigs({"NC_000001.10", "NC_000001.11"}), Kind::mismatch, "",
         "GRCh37 und GRCh38"},
        {"RefSeq dbSNP of an unknown build", contigs({"chr1"}), contigs({"NC_000001.9"}), Kind::mismatch, "",
         "keine Chromosomen-Accession"},
        {"same chr style", contigs({"chr1"}), contigs({"chr1", "chr2"}), Kind::direct, "", ""},
        {"chr sample, numeric dbSNP", contigs({"chrX", "chr1"}), contigs({"1", "X"}), Kind::renameSample, "chr1>1", ""},
        {"numeric sample, chr dbSNP", contigs({"1"}), contigs({"chr1"}), Kind::renameSample, "1>chr1", ""},
        {"same names, other lengths", contigs({"chr1"}, {{"chr1", chr1GRCh37}}),
         contigs({"chr1"}, {{"chr1", chr1GRCh38}}), Kind::mismatch, "", "andere Assembly"},
        {"no shared contig", contigs({"scaffold_1"}), contigs({"chr1"}), Kind::mismatch, "", "keine gemeinsamen"},
        {"RefSeq sample and dbSNP of other builds", contigs({"NC_000001.10"}), refseq38, Kind::mismatch, "",
         "dbSNP ist GRCh38, die Probe GRCh37"},
        {"dbSNP without contigs", contigs({"chr1"}), contigs({}), Kind::mismatch, "", "keine Chromosomen"},
        // Only dbSNP's first record named: chromosome 1 absent from the sample proves nothing.
        {"dbSNP contig known from its first record only",
         contigs({"chr2"}),
         {{"NC_000001.11"}, {}, false},
         Kind::renameSample,
         "chr1>NC_000001.11",
         ""},
    };
    for (const Case& c : cases) {
        const DbsnpContigMatch::Plan plan = DbsnpContigMatch::plan(c.sample, c.database);
        EXPECT_EQ(plan.kind, c.kind) << c.what << ": " << plan.reason.toStdString();
        if (c.kind == Kind::renameSample && !plan.toDatabase.isEmpty()) {
            const QString first = plan.toDatabase.first().from + u'>' + plan.toDatabase.first().to;
            EXPECT_EQ(first, QString::fromUtf8(c.firstMapLine)) << c.what;
            // The map back undoes the map there, line by line.
            ASSERT_EQ(plan.back.size(), plan.toDatabase.size()) << c.what;
            for (qsizetype i = 0; i < plan.back.size(); ++i) {
                EXPECT_EQ(plan.back[i].from, plan.toDatabase[i].to) << c.what;
                EXPECT_EQ(plan.back[i].to, plan.toDatabase[i].from) << c.what;
            }
        }
        if (c.kind == Kind::mismatch) {
            EXPECT_TRUE(plan.reason.contains(QString::fromUtf8(c.reasonPart)))
                << c.what << ": " << plan.reason.toStdString();
        }
    }
}

TEST(DbsnpContigMatch, ContigsFromHeaderOrFirstRecord)
{
    ContigList fromHeader;
    for (const QByteArray& line :
         {QByteArray("##fileformat=VCFv4.2"), QByteArray("##contig=<ID=chr1,length=248956422>"),
          QByteArray("##contig=<ID=chrM,assembly=x,length=16569>"), QByteArray("##contig=<ID=chrUn,length=>"),
          QByteArray("#CHROM\tPOS")})
        EXPECT_TRUE(DbsnpContigMatch::addLine(fromHeader, line));
    EXPECT_FALSE(DbsnpContigMatch::addLine(fromHeader, "chr1\t5\t.\tA\tG"));
    EXPECT_EQ(fromHeader.names, QStringList({"chr1", "chrM", "chrUn"}));
    EXPECT_EQ(fromHeader.lengths, (QHash<QString, qint64>{{"chr1", 248956422}, {"chrM", 16569}}));

    ContigList fromRecord;
    EXPECT_TRUE(DbsnpContigMatch::addLine(fromRecord, "#CHROM\tPOS"));
    EXPECT_FALSE(DbsnpContigMatch::addLine(fromRecord, "NC_000001.11\t5\trs1\tA\tG"));
    EXPECT_EQ(fromRecord.names, QStringList({"NC_000001.11"}));
    EXPECT_FALSE(fromRecord.declared);
    EXPECT_TRUE(fromHeader.declared);
}

class DbsnpAnnotationTest : public ::testing::Test {
protected:
    QString indexedVCF(const QString& name, const QByteArray& text)
    {
        const QString plain = root.writeFile(name, text);
        run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain});
        const QString zipped = plain + QStringLiteral(".gz");
        run({QStringLiteral("/usr/bin/tabix"), QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("vcf"),
             zipped});
        return zipped;
    }

    void run(const QStringList& arguments)
    {
        const auto result = ProcessRunner::run(arguments, CancellationToken::none());
        ASSERT_TRUE(result.isSuccess()) << arguments.join(u' ').toStdString() << ": "
                                        << result.combined().toStdString();
    }

    QString writeMap(const QString& name, const QList<ContigNaming::RenameLine>& lines)
    {
        return root.writeFile(name, ContigNaming::renderMap(lines));
    }

    // "CHROM:ID" of every record.
    QStringList ids(const QString& vcf)
    {
        QStringList found;
        VCFTextReader reader(vcf);
        while (const auto line = reader.nextLine()) {
            if (line->startsWith('#'))
                continue;
            const QList<QByteArray> fields = line->toByteArray().split('\t');
            found.append(QString::fromUtf8(fields[0] + ':' + fields[2]));
        }
        return found;
    }

    // The step's sub-steps 1 and 2 as the plan says; the annotated VCF.
    QString annotate(const QString& sample, const QString& dbsnp, const QString& tag)
    {
        const QString bcftools = QStringLiteral("/usr/bin/bcftools");
        const auto plan = DbsnpContigMatch::plan(DbsnpContigMatch::readContigs(sample, CancellationToken::none()),
                                                 DbsnpContigMatch::readContigs(dbsnp, CancellationToken::none()));
        EXPECT_EQ(plan.kind, Kind::renameSample) << plan.reason.toStdString();
        const QString renamed = root.file(tag + QStringLiteral(".dbsnp_names.vcf.gz"));
        const QString withIDs = root.file(tag + QStringLiteral(".rsid_tmp.vcf.gz"));
        const QString annotated = root.file(tag + QStringLiteral(".annotated.vcf.gz"));
        run(DbsnpContigMatch::renameContigsCommand(bcftools, writeMap(tag + QStringLiteral(".to.txt"), plan.toDatabase),
                                                   sample, renamed)
                .arguments);
        run(VCFCommandBuilder::tabixIndexCommand(QStringLiteral("/usr/bin/tabix"), renamed).arguments);
        run(DbsnpContigMatch::annotateAndRenameBackCommand(
                bcftools, dbsnp, writeMap(tag + QStringLiteral(".back.txt"), plan.back), renamed, withIDs)
                .arguments);
        run(VCFCommandBuilder::fallbackIDAnnotateCommand(bcftools, withIDs, annotated).arguments);
        return annotated;
    }

    static QByteArray sampleVCF(const char* chr1, const char* chr2, qint64 length)
    {
        const QByteArray one(chr1);
        const QByteArray two(chr2);
        return "##fileformat=VCFv4.2\n##contig=<ID=" + one + ",length=" + QByteArray::number(length)
            + ">\n##contig=<ID=" + two + ">\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n" + one
            + "\t100\t.\tA\tG\t50\tPASS\t.\n" + one + "\t200\tmine\tC\tT\t50\tPASS\t.\n" + one
            + "\t300\told\tG\tA\t50\tPASS\t.\n" + two + "\t50\t.\tT\tC\t50\tPASS\t.\n" + two
            + "\t60\t.\tT\tC\t50\tPASS\t.\n";
    }

    QString dbsnp(const QString& name, const char* chr1Accession)
    {
        const QByteArray acc(chr1Accession);
        return indexedVCF(name,
                          "##fileformat=VCFv4.2\n##contig=<ID=" + acc
                              + ">\n##contig=<ID=NC_000002.12>\n"
                                "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                              + acc + "\t100\trs100\tA\tG\t.\t.\t.\n" + acc
                              + "\t300\trs300\tG\tA\t.\t.\t.\n"
                                "NC_000002.12\t50\trs50\tT\tC\t.\t.\t.\n");
    }

    test::TestRoot root;
};

TEST_F(DbsnpAnnotationTest, RefSeqDbsnpAnnotatesChrAndNumericSamples)
{
    const QString database = dbsnp(QStringLiteral("GCF_000001405.40"), "NC_000001.11");
    struct Case {
        const char* chr1;
        const char* chr2;
    };
    for (const Case c : {Case{"chr1", "chr2"}, Case{"1", "2"}}) {
        const QString one = QString::fromUtf8(c.chr1);
        const QString two = QString::fromUtf8(c.chr2);
        const QString sample = indexedVCF(one + QStringLiteral("-sample.vcf"), sampleVCF(c.chr1, c.chr2, chr1GRCh38));
        const QString annotated = annotate(sample, database, one + QStringLiteral("-sample"));
        // rsIDs where dbSNP knows the variant (replacing an ID), the sample's own
        // ID otherwise, fallback IDs for the rest; the sample's names restored.
        EXPECT_EQ(
            ids(annotated),
            QStringList({one + QStringLiteral(":rs100"), one + QStringLiteral(":mine"), one + QStringLiteral(":rs300"),
                         two + QStringLiteral(":rs50"), two + QStringLiteral(":") + two + QStringLiteral(":60:T:C")}))
            << c.chr1;
    }
}

TEST_F(DbsnpAnnotationTest, OtherAssemblyIsReportedFromTheFiles)
{
    const QString database = dbsnp(QStringLiteral("GCF_000001405.40"), "NC_000001.11");
    const QString sample = indexedVCF(QStringLiteral("grch37.vcf"), sampleVCF("chr1", "chr2", chr1GRCh37));
    const auto plan = DbsnpContigMatch::plan(DbsnpContigMatch::readContigs(sample, CancellationToken::none()),
                                             DbsnpContigMatch::readContigs(database, CancellationToken::none()));
    EXPECT_EQ(plan.kind, Kind::mismatch);
    EXPECT_EQ(plan.reason, QStringLiteral("dbSNP ist GRCh38, die Probe GRCh37"));
}

TEST_F(DbsnpAnnotationTest, SpecialFileAsDbsnpIsRefusedAtOnce)
{
    for (const auto& special : test::specialFileCases) {
        if (special.kind == test::SpecialKind::oversized)
            continue;
        SCOPED_TRACE(special.what);
        const QString path = root.file(QStringLiteral("special.gz"));
        ASSERT_TRUE(test::plantSpecialFile(special.kind, path));
        test::runWithWatchdog(special.what, {path}, [&] {
            EXPECT_THROW(DbsnpContigMatch::readContigs(path, CancellationToken::none()), Error);
        });
        test::removeSpecialFile(path);
    }
}

} // namespace
} // namespace veltor
