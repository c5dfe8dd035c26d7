#include "Services/PipelineStatus/RefFileNames.h"

#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"
#include "support/TestRoot.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class ValidatedVariantDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcf = root.file(QStringLiteral("refs/clinvar.vcf.gz"));
        tbi = vcf + QStringLiteral(".tbi");
        marker = ReferenceReadinessEvidence::markerURL(vcf);
        test::writeValidatedVariantDatabase(vcf);
        digest = test::sha256Hex(QByteArray("\x1f\x8b variant database"));
    }

    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(3), QFileDevice::FileModificationTime));
    }

    test::TestRoot root;
    QString vcf;
    QString tbi;
    QString marker;
    QString digest;
};

TEST_F(ValidatedVariantDatabase, EvidenceOfTheUnchangedPairProvesIt)
{
    EXPECT_EQ(marker, vcf + QStringLiteral(".readiness-v1"));
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
    // The earlier layout without volume fields still counts.
    test::writeBytes(marker, test::variantEvidenceText(vcf, tbi, digest, false).toUtf8());
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
}

TEST_F(ValidatedVariantDatabase, AnythingLessIsNotEnough)
{
    const QString evidence = test::variantEvidenceText(vcf, tbi, digest);
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"index missing", [&] { QFile::remove(tbi); }},
        {"index touched", [&] { touch(tbi); }},
        {"database touched", [&] { touch(vcf); }},
        {"no digest sidecar", [&] { QFile::remove(vcf + QStringLiteral(".sha256")); }},
        {"no evidence", [&] { QFile::remove(marker); }},
        {"evidence with a line end", [&] { test::writeBytes(marker, (evidence + u'\n').toUtf8()); }},
        {"evidence of another digest",
         [&] { test::writeBytes(marker, test::variantEvidenceText(vcf, tbi, QString(64, u'0')).toUtf8()); }},
        {"evidence of another kind",
         [&] {
             test::writeBytes(
                 marker,
                 QString(evidence).replace(QStringLiteral("\tvariant\t"), QStringLiteral("\tfasta\t")).toUtf8());
         }},
        {"evidence as a link",
         [&] {
             const QString real = root.file(QStringLiteral("elsewhere.readiness-v1"));
             test::writeBytes(real, evidence.toUtf8());
             QFile::remove(marker);
             ASSERT_TRUE(QFile::link(real, marker));
         }},
        {"database is a folder",
         [&] {
             QFile::remove(vcf);
             QDir().mkpath(vcf);
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf)) << c.what;
        c.change();
        EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf)) << c.what;
        QDir(root.file(QStringLiteral("refs"))).removeRecursively();
    }
}

} // namespace
} // namespace veltor
