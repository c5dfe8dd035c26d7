#include "Services/Suite/Foundation/VCFHeaderProbe.h"

#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

class VCFHeaderProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcf = root.file(QStringLiteral("refs/clinvar.vcf.gz"));
        test::writeBytes(vcf, "\x1f\x8b clinvar");
    }

    test::TestRoot root;
    QString vcf;
    const QJsonObject metadata{{QStringLiteral("source"), QStringLiteral("ClinVar")},
                               {QStringLiteral("releaseDate"), QStringLiteral("2024-05-01")}};
};

TEST_F(VCFHeaderProbeTest, AFittingSidecarGivesItsMetadata)
{
    EXPECT_EQ(VCFHeaderProbe::sidecarURL(vcf), vcf + QStringLiteral(".dbmeta.json"));
    test::writeHeaderSidecar(vcf, test::headerSidecar(vcf, metadata));
    const auto cached = VCFHeaderProbe::cachedMetadata(vcf);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached,
              (VCFHeaderProbe::HeaderMetadata{QStringLiteral("ClinVar"), std::nullopt, QStringLiteral("2024-05-01")}));
}

TEST_F(VCFHeaderProbeTest, UnfitSidecarsGiveNothing)
{
    QJsonObject noIdentity = test::headerSidecar(vcf, metadata);
    noIdentity.remove(QStringLiteral("sourceIdentity"));
    QJsonObject otherSize = test::headerSidecar(vcf, metadata);
    QJsonObject identity = otherSize.value(QStringLiteral("sourceIdentity")).toObject();
    identity.insert(QStringLiteral("size"), identity.value(QStringLiteral("size")).toInteger() + 1);
    otherSize.insert(QStringLiteral("sourceIdentity"), identity);
    const struct {
        const char* what;
        QJsonObject sidecar;
    } cases[] = {
        {"schema 2", test::headerSidecar(vcf, metadata, 2)},
        {"no source identity", noIdentity},
        {"other size", otherSize},
        {"blank metadata",
         test::headerSidecar(
             vcf, {{QStringLiteral("source"), QStringLiteral(" \n")}, {QStringLiteral("version"), QString()}})},
        {"no metadata fields", test::headerSidecar(vcf, QJsonObject{})},
        {"metadata of the wrong type", test::headerSidecar(vcf, {{QStringLiteral("version"), 156}})},
    };
    for (const auto& c : cases) {
        test::writeHeaderSidecar(vcf, c.sidecar);
        EXPECT_EQ(VCFHeaderProbe::cachedMetadata(vcf), std::nullopt) << c.what;
    }
    test::writeBytes(VCFHeaderProbe::sidecarURL(vcf), "{not json");
    EXPECT_EQ(VCFHeaderProbe::cachedMetadata(vcf), std::nullopt);
}

TEST_F(VCFHeaderProbeTest, TouchingTheVCFOutdatesTheSidecar)
{
    test::writeHeaderSidecar(vcf, test::headerSidecar(vcf, metadata));
    ASSERT_TRUE(VCFHeaderProbe::cachedMetadata(vcf));
    QFile file(vcf);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(vcf).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(VCFHeaderProbe::cachedMetadata(vcf), std::nullopt);
}

} // namespace
} // namespace veltor
