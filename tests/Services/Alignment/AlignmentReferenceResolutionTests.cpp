#include "Services/Alignment/AlignmentReferenceResolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltor {
namespace {

using namespace AlignmentReferenceResolution;

TEST(AlignmentReferenceResolution, CanonicalStems)
{
    const struct {
        const char* chosen;
        std::optional<QString> stem;
    } cases[] = {
        {"GRCh38_full_analysis_set", QStringLiteral("hg38")},
        {"hs38DH", QStringLiteral("hs38")},
        {"hs38d1", QStringLiteral("hs38d1")}, // tested before hs38
        {"hs37d5", QStringLiteral("hs37d5")},
        {"hg19", QStringLiteral("hg19")},
        {"GRCh37-lite", QStringLiteral("hg19")},
        {"grch38", std::nullopt}, // case-sensitive
        {"T2T-CHM13", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonicalStem(QString::fromUtf8(c.chosen)), c.stem) << c.chosen;
    EXPECT_EQ(candidateFileNames(QStringLiteral("hg38")),
              (QStringList{QStringLiteral("hg38.fa"), QStringLiteral("hg38.fa.gz")}));
    EXPECT_EQ(libraryFileNames().size(), 12);
    EXPECT_EQ(libraryFileNames().first(), QStringLiteral("hg38.fa"));
    EXPECT_EQ(libraryFileNames().last(), QStringLiteral("hs37d5.fa.gz"));
}

TEST(AlignmentReferenceResolution, ReadEstimateAndReadGroup)
{
    const double paired = estimatedReads(1'750'000'000, QStringLiteral("/d/S_R1.fastq.gz"), true);
    EXPECT_DOUBLE_EQ(paired, 40'000'000.0);
    EXPECT_NEAR(estimatedBatches(paired, 524288), 76.29, 0.01);
    EXPECT_DOUBLE_EQ(estimatedReads(350, QStringLiteral("/d/S_R1.fastq"), false), 1.0);
    EXPECT_DOUBLE_EQ(estimatedReads(350, QStringLiteral("/d/S_R1.fastq.GZ"), false), 1.0); // only "gz" exactly
    EXPECT_DOUBLE_EQ(estimatedBatches(1.0, 524288), 1.0);
    EXPECT_DOUBLE_EQ(estimatedBatches(std::numeric_limits<double>::quiet_NaN(), 524288), 1.0);
    EXPECT_EQ(readGroup(QStringLiteral("S")), QStringLiteral(R"(@RG\tID:S\tSM:S\tPL:ILLUMINA\tLB:S\tPU:S)"));
}

} // namespace
} // namespace veltor
