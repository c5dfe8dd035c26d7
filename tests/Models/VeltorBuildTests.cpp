#include "Models/VeltorBuild.h"

#include <gtest/gtest.h>

using namespace veltor;

TEST(VeltorBuild, RawValuesAndOrder)
{
    const auto cases = allCases<VeltorBuild>();
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(cases[0], VeltorBuild::hg38);
    EXPECT_EQ(cases[3], VeltorBuild::unknown);
    EXPECT_EQ(toRaw(VeltorBuild::hg38), QStringLiteral("hg38 / GRCh38"));
    EXPECT_EQ(toRaw(VeltorBuild::unknown), QStringLiteral("Unbekannt"));
    EXPECT_EQ(fromRaw<VeltorBuild>(QStringLiteral("hs37d5")), VeltorBuild::hs37d5);
    EXPECT_EQ(fromRaw<VeltorBuild>(QStringLiteral("hg19 / GRCh37")), VeltorBuild::hg19);
    // Exact and case-sensitive: a bare assembly name is not a raw value.
    EXPECT_FALSE(fromRaw<VeltorBuild>(QStringLiteral("hg38")).has_value());
    EXPECT_FALSE(fromRaw<VeltorBuild>(QStringLiteral("HS37D5")).has_value());
}

TEST(VeltorBuild, PloidyFlagAndFileTokens)
{
    EXPECT_EQ(ploidyFlag(VeltorBuild::hg38), QStringLiteral("GRCh38"));
    EXPECT_EQ(ploidyFlag(VeltorBuild::hg19), QStringLiteral("GRCh37"));
    EXPECT_EQ(ploidyFlag(VeltorBuild::hs37d5), QStringLiteral("GRCh37"));
    EXPECT_FALSE(ploidyFlag(VeltorBuild::unknown).has_value());
    EXPECT_EQ(fileTokens(VeltorBuild::hg38), QStringList({"hg38", "GRCh38", "b38", "38"}));
    EXPECT_EQ(fileTokens(VeltorBuild::hs37d5), QStringList({"hg19", "GRCh37", "b37", "37", "hs37"}));
    EXPECT_TRUE(fileTokens(VeltorBuild::unknown).isEmpty());
}

TEST(VeltorBuild, InferFromPanelFilename)
{
    const struct {
        const char* name;
        std::optional<VeltorBuild> build;
    } table[] = {
        {"GSA_grch38_panel.vcf.gz", VeltorBuild::hg38},
        {"panel.GRCH38.tsv", VeltorBuild::hg38},
        {"panel_b38.txt", VeltorBuild::hg38},
        {"panel_b37.txt", VeltorBuild::hg19},
        {"hs37d5_sites.vcf", VeltorBuild::hg19},
        {"GRCh37-chip.csv", VeltorBuild::hg19},
        {"hg19_and_b38.vcf", VeltorBuild::hg38},
        {"panel.vcf.gz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(inferBuildFromPanelFilename(QString::fromUtf8(row.name)), row.build) << row.name;
}
