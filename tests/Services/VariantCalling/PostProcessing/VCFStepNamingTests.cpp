// Names beside an input VCF and the banner lines of the VCF steps.

#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(VCFStepNaming, DerivedNamesReplaceEveryVcfGzAndStayInTheName)
{
    struct Case {
        const char* input;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"HG002_variants.vcf.gz", "_filtered.vcf.gz", "HG002_variants_filtered.vcf.gz"},
        {"HG002_variants.vcf.gz", "_softfiltered.vcf.gz", "HG002_variants_softfiltered.vcf.gz"},
        {"S 1.vcf.gz", "_normalized.vcf.gz", "S 1_normalized.vcf.gz"},
        {"a.vcf.gz.vcf.gz", "_filtered.vcf.gz", "a_filtered.vcf.gz_filtered.vcf.gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VCFStepNaming::derivedFileName(QString::fromUtf8(c.input), QString::fromUtf8(c.suffix)),
                  QString::fromUtf8(c.expected))
            << c.input;
}

TEST(VCFStepNaming, StatisticsNameReplacesVcfGzThenEveryRemainingVcf)
{
    EXPECT_EQ(VCFStepNaming::statisticsFileName(QStringLiteral("S1_variants.vcf.gz")),
              QStringLiteral("S1_variants_stats.txt"));
    EXPECT_EQ(VCFStepNaming::statisticsFileName(QStringLiteral("a.vcf.b.vcf.gz")),
              QStringLiteral("a_stats.txt.b_stats.txt"));
}

TEST(VCFStepNaming, WorkingSampleIDDropsTheLastTwoExtensions)
{
    EXPECT_EQ(VCFStepNaming::workingSampleID(QStringLiteral("HG002_variants.vcf.gz")),
              QStringLiteral("HG002_variants"));
    EXPECT_EQ(VCFStepNaming::workingSampleID(QStringLiteral("a.b.c.vcf.gz")), QStringLiteral("a.b.c"));
    EXPECT_EQ(VCFStepNaming::workingSampleID(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(VCFStepNaming, BannerLinesCountFilesAndCarryTheirRules)
{
    EXPECT_EQ(VCFStepNaming::openingLine(QStringLiteral("VCF Filtern, QUAL≥20, DP≥10"), 1, 22),
              QStringLiteral("── VCF Filtern, QUAL≥20, DP≥10 (1 Datei) ") + QString(22, QChar(0x2500)));
    EXPECT_EQ(VCFStepNaming::openingLine(QStringLiteral("VCF Qualitätsstatistik"), 3, 30),
              QStringLiteral("── VCF Qualitätsstatistik (3 Dateien) ") + QString(30, QChar(0x2500)));
    EXPECT_EQ(VCFStepNaming::closingLine(QStringLiteral("VarQC abgeschlossen"), 45),
              QStringLiteral("── VarQC abgeschlossen ") + QString(45, QChar(0x2500)));
}

} // namespace
} // namespace veltor
