// The commands, names and input checks of harmonised annotation.

#include "Services/VariantCalling/PostProcessing/HarmonizedAnnotation.h"

#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QDir>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace HarmonizedAnnotation;

const QString bcftools = QStringLiteral("/usr/bin/bcftools");
const QString tabix = QStringLiteral("/usr/bin/tabix");

TEST(HarmonizedAnnotationTest, CommandsAreTheExactArgumentVectors)
{
    struct Case {
        PipelineCommand command;
        QString displayName;
        QStringList arguments;
    };
    const Case cases[] = {
        {inputIndexCommand(QStringLiteral("/d/s.vcf.gz"), bcftools, tabix),
         QStringLiteral("Index s.vcf.gz"),
         {tabix, "-p", "vcf", "/d/s.vcf.gz"}},
        {inputIndexCommand(QStringLiteral("/d/s.vcf.gz"), bcftools, std::nullopt),
         QStringLiteral("Index s.vcf.gz"),
         {bcftools, "index", "-t", "/d/s.vcf.gz"}},
        {indexCommand(QStringLiteral("/w/x.vcf.gz"), QStringLiteral("annot S"), bcftools, tabix),
         QStringLiteral("index annot S"),
         {tabix, "-p", "vcf", "/w/x.vcf.gz"}},
        {indexCommand(QStringLiteral("/w/x.vcf.gz"), QStringLiteral("S"), bcftools, std::nullopt),
         QStringLiteral("index S"),
         {bcftools, "index", "-t", "/w/x.vcf.gz"}},
        {renameCommand(bcftools, QStringLiteral("/m/f.txt"), QStringLiteral("/w/r.vcf.gz"),
                       QStringLiteral("/d/s.vcf.gz"), QStringLiteral("S")),
         QStringLiteral("rename-chrs S"),
         {bcftools, "annotate", "--rename-chrs", "/m/f.txt", "-Oz", "-o", "/w/r.vcf.gz", "/d/s.vcf.gz"}},
        {renameBackCommand(bcftools, QStringLiteral("/m/b.txt"), QStringLiteral("/w/S.vcf.gz"),
                           QStringLiteral("/w/a.vcf.gz"), QStringLiteral("S")),
         QStringLiteral("rename-chrs back S"),
         {bcftools, "annotate", "--rename-chrs", "/m/b.txt", "-Oz", "-o", "/w/S.vcf.gz", "/w/a.vcf.gz"}},
        // The column list stays one argument, whatever it holds.
        {annotateCommand(bcftools, QStringLiteral("/db/c.vcf.gz"), QStringLiteral("INFO/CLNSIG,INFO/X Y;rm -rf"),
                         QStringLiteral("/w/a.vcf.gz"), QStringLiteral("/w/r.vcf.gz"), QStringLiteral("S")),
         QStringLiteral("bcftools annotate S"),
         {bcftools, "annotate", "-a", "/db/c.vcf.gz", "-c", "INFO/CLNSIG,INFO/X Y;rm -rf", "-Oz", "-o", "/w/a.vcf.gz",
          "/w/r.vcf.gz"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.displayName, c.displayName);
        EXPECT_EQ(c.command.arguments, c.arguments) << c.displayName.toStdString();
    }
}

TEST(HarmonizedAnnotationTest, NamesAndMapsFollowTheStyles)
{
    const Files f = files(QStringLiteral("/w"), QStringLiteral("S1_SF_clinvar"));
    EXPECT_EQ(f.renamed, QStringLiteral("/w/S1_SF_clinvar_renamed.vcf.gz"));
    EXPECT_EQ(f.annotated, QStringLiteral("/w/S1_SF_clinvar_annot.vcf.gz"));
    EXPECT_EQ(f.final, QStringLiteral("/w/S1_SF_clinvar.vcf.gz"));
    const Maps chr = maps(true, QStringLiteral("c2n"), QStringLiteral("n2c"));
    EXPECT_EQ(chr.forward, QStringLiteral("c2n"));
    EXPECT_EQ(chr.back, QStringLiteral("n2c"));
    const Maps num = maps(false, QStringLiteral("c2n"), QStringLiteral("n2c"));
    EXPECT_EQ(num.forward, QStringLiteral("n2c"));
    EXPECT_EQ(num.back, QStringLiteral("c2n"));
    EXPECT_EQ(errorHead(QStringLiteral(" abc\n"), 3), QStringLiteral(" ab"));
    EXPECT_EQ(errorHead(QStringLiteral(" a\n"), 200), QStringLiteral(" a\n")); // not trimmed

    for (const char* good : {"S1_SF_clinvar", "a b", "-x", "..a"})
        EXPECT_TRUE(isPlainStem(QString::fromUtf8(good))) << good;
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("../x"), QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(isPlainStem(bad)) << bad.toStdString();
}

TEST(HarmonizedAnnotationTest, InputChecksRefuseEverySpecialFile)
{
    test::TestRoot root;
    const QString regular = root.file(QStringLiteral("regular.vcf.gz"));
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(inputFileProblem(regular), std::nullopt);
    EXPECT_TRUE(inputFileProblem(QString()));
    EXPECT_TRUE(inputFileProblem(root.file(QStringLiteral("missing"))));
    for (const test::SpecialFileCase& special : test::specialFileCases) {
        if (special.kind == test::SpecialKind::oversized)
            continue; // a big VCF is a VCF
        const QString path = root.file(QStringLiteral("special-") + QString::fromLatin1(special.what));
        ASSERT_TRUE(test::plantSpecialFile(special.kind, path)) << special.what;
        EXPECT_TRUE(inputFileProblem(path)) << special.what;
    }
    EXPECT_EQ(outputFolderProblem(root.path()), std::nullopt);
    EXPECT_TRUE(outputFolderProblem(regular));
    EXPECT_TRUE(outputFolderProblem(root.file(QStringLiteral("missing"))));
}

} // namespace
} // namespace veltor
