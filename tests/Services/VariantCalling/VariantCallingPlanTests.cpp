// The calling steps' commands, thread counts, names and discovery rules.

#include "Services/VariantCalling/VariantCallingPlan.h"

#include "Services/Pipeline/VCFCommandBuilder.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(VariantCallingPlan, ThreadCounts)
{
    const std::vector<std::tuple<int, int, int>> cases{{0, 1, 1}, {1, 1, 1}, {3, 1, 3}, {8, 4, 8}, {9, 4, 9}};
    for (const auto& [limit, primary, region] : cases) {
        EXPECT_EQ(VariantCallingPlan::primaryCallingThreads(limit), primary) << limit;
        EXPECT_EQ(VariantCallingPlan::regionThreads(limit), region) << limit;
    }
}

// Every argument is quoted, so a path with a quote, blanks or shell syntax is
// handed to bcftools unchanged and never runs as shell text.
TEST(VariantCallingPlan, PrimaryCommandQuotesEveryArgumentAndPassesTheReferenceOnlyWhenBound)
{
    const QString bam = QStringLiteral("/data/it's $(rm -rf x).bam");
    const PipelineCommand withReference = VariantCallingPlan::primaryCallingCommand(
        QStringLiteral("/usr/bin/bcftools"), bam, QStringLiteral("/ref/hg38.fa"),
        QStringLiteral("/w/S_variants.vcf.gz"), 4);
    EXPECT_EQ(withReference.displayName, QStringLiteral("bcftools whole-genome variant calling"));
    ASSERT_EQ(withReference.arguments.size(), 3);
    EXPECT_EQ(withReference.arguments[0], QStringLiteral("/bin/bash"));
    EXPECT_EQ(withReference.arguments[1], QStringLiteral("-c"));
    EXPECT_EQ(withReference.arguments[2],
              QStringLiteral("set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-C' '50' '--threads' '4' '-Ou' "
                             "'-f' '/ref/hg38.fa' '/data/it'\\''s $(rm -rf x).bam' | '/usr/bin/bcftools' 'call' '-m' "
                             "'-v' '-P' '0' '--threads' '4' '-Oz' '-o' '/w/S_variants.vcf.gz'"));
    const PipelineCommand withoutReference =
        VariantCallingPlan::primaryCallingCommand(QStringLiteral("/usr/bin/bcftools"), QStringLiteral("/d/S.bam"),
                                                  std::nullopt, QStringLiteral("/w/v.vcf.gz"), 1);
    EXPECT_FALSE(withoutReference.arguments[2].contains(QLatin1String("'-f'")));
    EXPECT_THROW(VariantCallingPlan::primaryCallingCommand({}, QStringLiteral("/d/S.bam"), std::nullopt,
                                                           QStringLiteral("/w/v.vcf.gz"), 1),
                 VCFCommandBuilder::BuilderError);
}

TEST(VariantCallingPlan, RegionTagsLabelsAndContigs)
{
    EXPECT_EQ(VariantCallingPlan::regionCallingTag(QStringLiteral("_chrM.vcf.gz")), QStringLiteral("mt_vcf"));
    EXPECT_EQ(VariantCallingPlan::regionIndexStepLabel(QStringLiteral("_chrM.vcf.gz")),
              QStringLiteral("MT-VCF indexieren"));
    EXPECT_EQ(VariantCallingPlan::regionCallingTag(QStringLiteral("_chrY.vcf.gz")), QStringLiteral("y_vcf"));
    EXPECT_EQ(VariantCallingPlan::regionIndexStepLabel(QStringLiteral("_MT.vcf.gz")),
              QStringLiteral("Y-VCF indexieren"));

    EXPECT_EQ(VariantCallingPlan::mitochondrialContig(std::nullopt), QStringLiteral("chrM"));
    EXPECT_EQ(VariantCallingPlan::yContig(std::nullopt), QStringLiteral("chrY"));
    BAMFile plain(QUrl::fromLocalFile(QStringLiteral("/d/S.bam")), false);
    plain.useChrPrefix = false;
    EXPECT_EQ(VariantCallingPlan::mitochondrialContig(plain), QStringLiteral("MT"));
    EXPECT_EQ(VariantCallingPlan::yContig(plain), QStringLiteral("Y"));
    plain.useChrPrefix = true;
    EXPECT_EQ(VariantCallingPlan::mitochondrialContig(plain), QStringLiteral("chrM"));
    plain.mtName = QStringLiteral("chrMT");
    EXPECT_EQ(VariantCallingPlan::mitochondrialContig(plain), QStringLiteral("chrMT"));
}

TEST(VariantCallingPlan, DiscoveryKeepsOnlyPrimaryCallSetsInCodePointOrder)
{
    const QStringList entries{
        QStringLiteral("zeta_variants.vcf.gz"),
        QStringLiteral("Alpha_variants.vcf.gz"),
        QStringLiteral("beta_variants.vcf.gz"),
        QStringLiteral("S_chrM.vcf.gz"),
        QStringLiteral("S_chrm.vcf.gz"), // the derived suffixes are exact: this one stays
        QStringLiteral("S_chrY.vcf.gz"),
        QStringLiteral("S_EBV.vcf.gz"),
        QStringLiteral("S.rsid_tmp.vcf.gz"),
        QStringLiteral("S.annotated.vcf.gz"),
        QStringLiteral("S_filtered.vcf.gz"),
        QStringLiteral("S_softfiltered.vcf.gz"),
        QStringLiteral("S_normalized.vcf.gz"),
        QStringLiteral("S_variants_hg19.vcf.gz"),
        QStringLiteral("S_variants_hg19_rejected.vcf.gz"),
        QStringLiteral("S_variants_hg38.vcf.gz"),
        QStringLiteral("S_variants_hg38_rejected.vcf.gz"),
        QStringLiteral("S_Microarray_RAW.vcf.gz"),
        QStringLiteral("S_microarray_annotated.vcf.gz"),
        QStringLiteral("S_variants.VCF.GZ"),
        QStringLiteral("S_variants.bcf"),
        QStringLiteral("S_variants.vcf.gz.tbi"),
        QStringLiteral(".hidden_variants.vcf.gz"),
    };
    EXPECT_EQ(VariantCallingPlan::primaryVCFCandidates(entries),
              (QStringList{QStringLiteral(".hidden_variants.vcf.gz"), QStringLiteral("Alpha_variants.vcf.gz"),
                           QStringLiteral("S_chrm.vcf.gz"), QStringLiteral("beta_variants.vcf.gz"),
                           QStringLiteral("zeta_variants.vcf.gz")}));
    EXPECT_EQ(VariantCallingPlan::derivedVCFSuffixes().size(), 12);
}

} // namespace
} // namespace veltor
