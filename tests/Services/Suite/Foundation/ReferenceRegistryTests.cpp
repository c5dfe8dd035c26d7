#include "Services/Suite/Foundation/ReferenceRegistry.h"

#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "support/TestRoot.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace veltor {
namespace {

const ReferenceRegistry& registry()
{
    return ReferenceRegistry::shared();
}

ReferenceDescriptor descriptor(const char* id)
{
    const std::optional<ReferenceDescriptor> found = registry().reference(QString::fromUtf8(id));
    EXPECT_TRUE(found) << id;
    return found.value_or(ReferenceDescriptor{});
}

QStringList ids(const QList<ReferenceDescriptor>& descriptors)
{
    QStringList result;
    for (const ReferenceDescriptor& d : descriptors)
        result << d.id;
    return result;
}

QStringList under(const QString& base, const QStringList& names)
{
    QStringList result;
    for (const QString& name : names)
        result << base + u'/' + name;
    return result;
}

TEST(ReferenceRegistry, TableLookups)
{
    ASSERT_EQ(registry().descriptors().size(), 21);
    EXPECT_EQ(registry().descriptors().first().id, QStringLiteral("grch38-fasta"));
    EXPECT_EQ(registry().descriptors().last().id, QStringLiteral("mane-grch38-protein"));

    EXPECT_EQ(ids(registry().references(QStringLiteral("pgx-report"))),
              (QStringList{QStringLiteral("dbsnp"), QStringLiteral("pgx-knowledge-pack"), QStringLiteral("pharmgkb")}));
    EXPECT_EQ(ids(registry().references(QStringLiteral("vcf-calling"))),
              (QStringList{QStringLiteral("grch38-fasta"), QStringLiteral("grch38-fai"), QStringLiteral("dbsnp")}));
    EXPECT_TRUE(registry().references(QStringLiteral("PGX-report")).isEmpty());
    EXPECT_TRUE(registry().references(QStringLiteral("repeat-expansionhunter")).isEmpty());

    const ReferenceDescriptor gtf = descriptor("mane-grch38-gtf");
    EXPECT_EQ(gtf.name, QStringLiteral("MANE GRCh38 GTF"));
    EXPECT_EQ(gtf.version, QStringLiteral("v1.5"));
    EXPECT_TRUE(gtf.isRequired);
    EXPECT_FALSE(descriptor("clinvar").isRequired);
    EXPECT_EQ(descriptor("pharmgkb").relativePath, std::nullopt);
    EXPECT_EQ(registry().reference(QStringLiteral("GRCh38-fasta")), std::nullopt);
}

TEST(ReferenceRegistry, DescriptorJsonLeavesOutAbsentFields)
{
    const ReferenceDescriptor pharmgkb = descriptor("pharmgkb");
    const QJsonObject json = pharmgkb.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("version")));
    EXPECT_FALSE(json.contains(QStringLiteral("relativePath")));
    EXPECT_EQ(ReferenceDescriptor::fromJson(json), pharmgkb);
    EXPECT_EQ(ReferenceDescriptor::fromJson(descriptor("grch38-fasta").toJson()), descriptor("grch38-fasta"));
}

TEST(ReferenceRegistry, CandidatesInSearchOrderWithoutRepetitions)
{
    const QString root = QStringLiteral("/library");
    const struct {
        const char* id;
        QStringList expected;
    } cases[] = {
        {"grch38-fasta",
         under(root,
               {QStringLiteral("references/GRCh38.fa"), QStringLiteral("GRCh38.fa"), QStringLiteral("hs38d1.fa"),
                QStringLiteral("hs38d1.fa.gz"), QStringLiteral("hs38.fa"), QStringLiteral("hs38.fa.gz"),
                QStringLiteral("hg38.fa"), QStringLiteral("hg38.fa.gz"), QStringLiteral("GRCh38.fa.gz")})},
        {"kilda-pipeline", under(root, {QStringLiteral("KILDA/src/kilda.nf")})},
        {"expansionhunter-reference",
         under(root,
               {QStringLiteral("hs38.fa"), QStringLiteral("GRCh37.fa"), QStringLiteral("GRCh37.fa.gz"),
                QStringLiteral("GRCh38.fa"), QStringLiteral("GRCh38.fa.gz"), QStringLiteral("hg19.fa"),
                QStringLiteral("hg19.fa.gz"), QStringLiteral("hg38.fa"), QStringLiteral("hg38.fa.gz"),
                QStringLiteral("hs37d5.fa"), QStringLiteral("hs37d5.fa.gz"), QStringLiteral("hs38.fa.gz"),
                QStringLiteral("hs38d1.fa"), QStringLiteral("hs38d1.fa.gz")})},
        {"hla-la-graph",
         under(root,
               {QStringLiteral("references/HLA-LA/graphs"), QStringLiteral("HLA-LA/graphs"),
                QStringLiteral("HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT"),
                QStringLiteral("HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT")})},
        {"dbsnp",
         under(root,
               {QStringLiteral("references/dbsnp.vcf.gz"), QStringLiteral("dbsnp.vcf.gz"),
                QStringLiteral("GCF_000001405.40.gz"), QStringLiteral("GCF_000001405.40.gz.tbi")})},
        {"kraken2-db",
         under(root,
               {QStringLiteral("Kraken2"), QStringLiteral("Kraken2DB"), QStringLiteral("kraken2"),
                QStringLiteral("kraken_db"), QStringLiteral("viral_kraken2")})},
        {"mane-grch38-gtf",
         under(root, {QStringLiteral("ProteinFASTA/MANE.GRCh38.v1.5/MANE.GRCh38.v1.5.sorted.gtf.gz")})},
        {"pharmgkb", {}},
        {"imgt-hla", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceRegistry::candidateURLs(descriptor(c.id), root), c.expected) << c.id;

    // A trailing slash on the root adds no empty component.
    EXPECT_EQ(ReferenceRegistry::candidateURLs(descriptor("kilda-pipeline"), QStringLiteral("/library/")),
              under(root, {QStringLiteral("KILDA/src/kilda.nf")}));
}

TEST(ReferenceRegistry, WithoutARootCandidatesLieInTheHomeVeltorFolder)
{
    const QString base = VeltorRuntime::homeDirectory() + QStringLiteral("/.veltor");
    for (const std::optional<QString>& root : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const QStringList candidates = ReferenceRegistry::candidateURLs(descriptor("grch38-dict"), root);
        ASSERT_EQ(candidates.size(), 8); // "GRCh38.dict" only once
        EXPECT_EQ(candidates.first(), base + QStringLiteral("/references/GRCh38.dict"));
        for (const QString& candidate : candidates)
            EXPECT_TRUE(candidate.startsWith(base + u'/')) << candidate.toStdString();
    }
}

TEST(ReferenceRegistry, AnAbsoluteRelativePathIsTheOnlyCandidate)
{
    ReferenceDescriptor custom = descriptor("grch38-fasta");
    custom.relativePath = QStringLiteral("/opt/genomes/hg38.fa");
    EXPECT_EQ(ReferenceRegistry::candidateURLs(custom, QStringLiteral("/library")),
              QStringList{QStringLiteral("/opt/genomes/hg38.fa")});
}

class ReferenceResolution : public ::testing::Test {
protected:
    std::optional<QString> resolved(const char* id) const
    {
        return ReferenceRegistry::resolvedURL(descriptor(id), library);
    }
    QString at(const QString& relative) const { return library + u'/' + relative; }

    test::TestRoot root;
    QString library = root.file(QStringLiteral("library"));
};

TEST_F(ReferenceResolution, TheFirstExistingCandidateElseWhereItIsExpected)
{
    EXPECT_EQ(resolved("grch38-fasta"), at(QStringLiteral("references/GRCh38.fa")));
    EXPECT_EQ(resolved("pharmgkb"), std::nullopt);

    test::writeBytes(at(QStringLiteral("hg38.fa")), ">chr1\nA\n");
    test::writeBytes(at(QStringLiteral("hs38.fa.gz")), "gz");
    EXPECT_EQ(resolved("grch38-fasta"), at(QStringLiteral("hs38.fa.gz")));
    test::writeBytes(at(QStringLiteral("GRCh38.fa")), ">chr1\nA\n"); // the flat layout comes second
    EXPECT_EQ(resolved("grch38-fasta"), at(QStringLiteral("GRCh38.fa")));

    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("kraken_db"))));
    EXPECT_EQ(resolved("kraken2-db"), at(QStringLiteral("kraken_db"))); // folders count
}

TEST_F(ReferenceResolution, VariantDatabasesNeedAValidatedPair)
{
    // An index alone, or a database that merely exists, resolves to nothing.
    test::writeBytes(at(QStringLiteral("GCF_000001405.40.gz.tbi")), "TBI");
    EXPECT_EQ(resolved("dbsnp"), std::nullopt);
    test::writeBytes(at(QStringLiteral("GCF_000001405.40.gz")), "database");
    EXPECT_EQ(resolved("dbsnp"), std::nullopt);

    test::writeValidatedVariantDatabase(at(QStringLiteral("GCF_000001405.40.gz")));
    EXPECT_EQ(resolved("dbsnp"), at(QStringLiteral("GCF_000001405.40.gz")));
    test::writeValidatedVariantDatabase(at(QStringLiteral("references/dbsnp.vcf.gz")));
    EXPECT_EQ(resolved("dbsnp"), at(QStringLiteral("references/dbsnp.vcf.gz")));

    test::writeValidatedVariantDatabase(at(QStringLiteral("clinvar.vcf.gz")));
    EXPECT_EQ(resolved("clinvar"), at(QStringLiteral("clinvar.vcf.gz")));
}

TEST_F(ReferenceResolution, MANEFilesAreNotResolvedWithoutTheirManifestCheck)
{
    test::writeBytes(at(QStringLiteral("ProteinFASTA/MANE.GRCh38.v1.5/MANE.GRCh38.v1.5.sorted.gtf.gz")), "gtf");
    EXPECT_EQ(resolved("mane-grch38-gtf"), std::nullopt);
    const ManifestReferenceVersion record =
        ReferenceRegistry::manifestReferenceVersion(descriptor("mane-grch38-gtf"), library);
    EXPECT_EQ(record,
              (ManifestReferenceVersion{QStringLiteral("mane-grch38-gtf"), QStringLiteral("MANE GRCh38 GTF"),
                                        QStringLiteral("v1.5")}));
}

TEST_F(ReferenceResolution, ManifestVersionsCarryCachedDigestsAndHeaderMetadata)
{
    const QByteArray fasta(">chr1\nACGTACGT\n");
    test::writeBytes(at(QStringLiteral("references/GRCh38.fa")), fasta);
    test::writeChecksumSidecar(at(QStringLiteral("references/GRCh38.fa")), test::sha256Hex(fasta));
    const QString dbsnp = at(QStringLiteral("GCF_000001405.40.gz"));
    test::writeValidatedVariantDatabase(dbsnp);
    test::writeHeaderSidecar(dbsnp,
                             test::headerSidecar(dbsnp,
                                                 {{QStringLiteral("source"), QStringLiteral("dbSNP")},
                                                  {QStringLiteral("version"), QStringLiteral("156")},
                                                  {QStringLiteral("releaseDate"), QStringLiteral("2022-09-21")}}));

    const QList<ManifestReferenceVersion> records =
        registry().manifestReferenceVersions(library, QStringLiteral("vcf-calling"));
    ASSERT_EQ(records.size(), 3);
    // A cached digest where a fitting sidecar exists; no digest is computed.
    EXPECT_EQ(records[0],
              (ManifestReferenceVersion{QStringLiteral("grch38-fasta"), QStringLiteral("GRCh38 FASTA"),
                                        QStringLiteral("GRCh38"), at(QStringLiteral("references/GRCh38.fa")),
                                        test::sha256Hex(fasta)}));
    EXPECT_EQ(records[1],
              (ManifestReferenceVersion{QStringLiteral("grch38-fai"), QStringLiteral("GRCh38 FASTA index"),
                                        QStringLiteral("GRCh38"), at(QStringLiteral("references/GRCh38.fa.fai"))}));
    EXPECT_EQ(records[2],
              (ManifestReferenceVersion{QStringLiteral("dbsnp"), QStringLiteral("dbSNP VCF"), QStringLiteral("156"),
                                        dbsnp, test::sha256Hex(QByteArray("\x1f\x8b variant database")),
                                        QStringLiteral("dbSNP"), QStringLiteral("2022-09-21")}));

    // Without a resolved location only the descriptor's own fields remain.
    QFile::remove(dbsnp + QStringLiteral(".tbi"));
    EXPECT_EQ(ReferenceRegistry::manifestReferenceVersion(descriptor("dbsnp"), library),
              (ManifestReferenceVersion{QStringLiteral("dbsnp"), QStringLiteral("dbSNP VCF")}));
}

} // namespace
} // namespace veltor
