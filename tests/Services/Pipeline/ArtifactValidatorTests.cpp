#include "Services/Pipeline/ArtifactValidator.h"

#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

using K = PipelineArtifactKind;
using namespace PipelineArtifactValidationCases;

// A file system of the given non-empty files (path -> size); everything else is missing.
ArtifactValidator validatorOf(const QMap<QString, quint64>& files)
{
    return ArtifactValidator([files](const QString& path) {
        const auto found = files.constFind(path);
        return found == files.constEnd() ? ArtifactValidator::Metadata{false, 0}
                                         : ArtifactValidator::Metadata{true, *found};
    });
}

TEST(ArtifactValidator, ExtensionByKindOnTheLowerCasedName)
{
    struct Case {
        K kind;
        const char* name;
        std::optional<const char*> expected; // none: the extension passes
    };
    const Case cases[] = {
        {K::bam, "S.bam", {}},
        {K::bam, "S.BAM", {}},
        {K::bam, "S.bam.gz", ".bam"},
        {K::bamIndex, "S.bam.bai", {}},
        {K::bamIndex, "S.bai", {}},
        {K::bamIndex, "S.csi", ".bai"},
        {K::cram, "S.cram", {}},
        {K::cram, "S.crai", ".cram"},
        {K::cramIndex, "S.cram.CRAI", {}},
        {K::vcfGZ, "S.vcf.gz", {}},
        {K::vcfGZ, "S.vcf", ".vcf.gz"},
        {K::vcfGZ, "S.bcf", ".vcf.gz"},
        {K::vcfIndex, "S.vcf.gz.tbi", {}},
        {K::vcfIndex, "S.tbi", {}},
        {K::vcfIndex, "S.vcf.gz.csi", ".tbi"},
        {K::fastqGZ, "S_R1.fastq.gz", {}},
        {K::fastqGZ, "S_R1.FQ.GZ", {}},
        {K::fastqGZ, "S_R1.fastq", ".fastq.gz"},
        {K::htmlReport, "S.html", {}},
        {K::htmlReport, "S.htm", ".html"},
        {K::jsonReport, "S.json", {}},
        {K::tsv, "S.csv", ".tsv"},
        {K::textReport, "S.txt", {}},
        {K::textReport, "S.log", ".txt"},
        {K::unknown, "anything.at-all", {}},
    };
    for (const Case& c : cases) {
        const PipelineArtifact artifact{c.kind, QStringLiteral("/out/") + QString::fromLatin1(c.name)};
        const PipelineArtifactValidationResult result =
            validatorOf({{artifact.path, 10}}).validate(artifact, /*requireIndex=*/true);
        const auto* invalid = std::get_if<InvalidExtension>(&result.validation);
        if (c.expected) {
            ASSERT_NE(invalid, nullptr) << c.name;
            EXPECT_EQ(invalid->expected, QString::fromLatin1(*c.expected)) << c.name;
            EXPECT_TRUE(result.requiredArtifacts.isEmpty()) << c.name;
            EXPECT_EQ(result.message(),
                      QStringLiteral("Invalid extension for %1; expected %2")
                          .arg(QString::fromLatin1(c.name), QString::fromLatin1(*c.expected)));
        } else {
            EXPECT_EQ(invalid, nullptr) << c.name;
        }
        EXPECT_EQ(result.artifact, artifact) << c.name;
    }
}

TEST(ArtifactValidator, PresenceSizeAndAnyOneGoodIndex)
{
    const PipelineArtifact bam{K::bam, QStringLiteral("/out/S.bam")};
    const PipelineArtifact preferred{K::bamIndex, QStringLiteral("/out/S.bam.bai")};
    const QList<PipelineArtifact> candidates = PipelineArtifactRegistry::indexArtifactCandidates(bam);
    ASSERT_EQ(candidates.size(), 4);

    struct Case {
        const char* name;
        PipelineArtifact artifact;
        QMap<QString, quint64> files;
        bool requireIndex;
        PipelineArtifactValidation expected;
        QList<PipelineArtifact> required;
    };
    const Case cases[] = {
        {"missing", bam, {}, true, Missing{}, {}},
        {"empty", bam, {{bam.path, 0}}, true, Empty{}, {}},
        {"unknown kind of size 0 is empty",
         {K::unknown, QStringLiteral("/out/x")},
         {{QStringLiteral("/out/x"), 0}},
         false,
         Empty{},
         {}},
        {"no index asked for", bam, {{bam.path, 5}}, false, Valid{}, {}},
        {"index beside, extension replaced",
         bam,
         {{bam.path, 5}, {QStringLiteral("/out/S.bai"), 9}},
         true,
         Valid{},
         candidates},
        {"upper-case index", bam, {{bam.path, 5}, {QStringLiteral("/out/S.BAI"), 9}}, true, Valid{}, candidates},
        {"only an empty index",
         bam,
         {{bam.path, 5}, {preferred.path, 0}},
         true,
         MissingRequiredArtifact{preferred},
         candidates},
        {"no index", bam, {{bam.path, 5}}, true, MissingRequiredArtifact{preferred}, candidates},
        {"a kind without index",
         {K::tsv, QStringLiteral("/out/S.tsv")},
         {{QStringLiteral("/out/S.tsv"), 5}},
         true,
         Valid{},
         {}},
        {"compressed VCF without its tbi",
         {K::vcfGZ, QStringLiteral("/out/S.vcf.gz")},
         {{QStringLiteral("/out/S.vcf.gz"), 5}, {QStringLiteral("/out/S.vcf.gz.csi"), 5}},
         true,
         MissingRequiredArtifact{{K::vcfIndex, QStringLiteral("/out/S.vcf.gz.tbi")}},
         {{K::vcfIndex, QStringLiteral("/out/S.vcf.gz.tbi")}}},
    };
    for (const Case& c : cases) {
        const PipelineArtifactValidationResult result = validatorOf(c.files).validate(c.artifact, c.requireIndex);
        EXPECT_EQ(result.validation, c.expected) << c.name << ": " << result.message().toStdString();
        EXPECT_EQ(result.requiredArtifacts, c.required) << c.name;
        EXPECT_EQ(result.artifact, c.artifact) << c.name;
    }
    const PipelineArtifactValidationResult unindexed = validatorOf({{bam.path, 5}}).validate(bam, true);
    EXPECT_EQ(unindexed.message(), QStringLiteral("Missing required artifact: S.bam.bai for S.bam"));
}

TEST(ArtifactValidator, TheLiveFileSystemNeverTakesASpecialFileForAnOutput)
{
    TestRoot root;
    const QString bam = root.writeFile(QStringLiteral("out/S.bam"), "BAM\1");
    const QString link = root.file(QStringLiteral("out/L.bam"));
    ASSERT_EQ(::symlink(QFile::encodeName(bam).constData(), QFile::encodeName(link).constData()), 0);
    const QString dangling = root.file(QStringLiteral("out/D.bam"));
    ASSERT_EQ(::symlink("/nonexistent/D.bam", QFile::encodeName(dangling).constData()), 0);
    const ArtifactValidator& live = ArtifactValidator::live();

    EXPECT_TRUE(live.validate({K::bam, bam}, false).isValid());
    EXPECT_TRUE(live.validate({K::bam, link}, false).isValid()); // links followed
    EXPECT_EQ(live.validate({K::bam, dangling}, false).validation, PipelineArtifactValidation(Missing{}));
    EXPECT_EQ(live.validate({K::bam, root.writeFile(QStringLiteral("out/E.bam"), "")}, false).validation,
              PipelineArtifactValidation(Empty{}));

    for (const auto& c : specialFileCases) {
        if (c.kind == SpecialKind::oversized)
            continue;
        const QString path = root.file(QStringLiteral("out/special.bam"));
        ASSERT_TRUE(plantSpecialFile(c.kind, path)) << c.what;
        runWithWatchdog(c.what, {path}, [&] {
            EXPECT_EQ(live.validate({K::bam, path}, false).validation, PipelineArtifactValidation(Empty{})) << c.what;
        });
        removeSpecialFile(path);
    }
}

} // namespace
} // namespace veltor::test
