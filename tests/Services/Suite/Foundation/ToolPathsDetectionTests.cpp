#include "Services/Suite/Foundation/ToolPaths.h"

#include "Services/ProteinFASTA/VEPInstallLayout.h"
#include "Services/Tools/ToolFinder.h"
#include "Services/Tools/ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

class ToolDetection : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }

    // A managed home with a handful of tools of every kind.
    void populateHome() const
    {
        for (const char* name : {"samtools", "bcftools", "java", "python3", "picard", "bracken"})
            tree.executable(QStringLiteral("home/.veltor/conda/bin/") + QString::fromLatin1(name));
        tree.write("home/.veltor/conda/share/picard-3.1.1-0/picard.jar", "PK");
        tree.executable("home/.veltor/HLA-LA/HLA-LA");
        tree.executable("home/.veltor/HLA-LA/bin/HLA-LA");
        tree.write("home/.veltor/HLA-LA/src/HLA-LA.pl", "#!/usr/bin/perl\n");
        tree.marker("home/.veltor/HLA-LA", QStringLiteral("hla-la"));
        tree.executable("home/.veltor/Aldy/aldy");
        tree.marker("home/.veltor/Aldy", QStringLiteral("aldy"));
        tree.executable("home/.veltor/conda/bin/somalier");
        tree.write("home/.veltor/conda/conda-meta/somalier-0.2.19-h1.json", "{}");
        tree.executable("home/miniconda3/bin/PRSice_mac");
        test::layOutVEP(tree, QStringLiteral("home/.veltor"));
    }

    ToolTree tree;
    // The managed home in the tree, the distribution's real packages.
    ToolSearchScope scope{&test::productionContext(), tree.folder("home"), QStringLiteral("/usr")};
};

TEST_F(ToolDetection, FillsEveryFieldItCanFind)
{
    populateHome();
    const ToolPaths paths = ToolPaths::detected(std::nullopt, std::nullopt, {}, {}, {}, scope);
    const QString managed = tree.path("home/.veltor/conda/bin/");
    EXPECT_EQ(paths.samtools, managed + QStringLiteral("samtools"));
    EXPECT_EQ(paths.java, managed + QStringLiteral("java"));
    EXPECT_EQ(paths.picardBin, managed + QStringLiteral("picard"));
    EXPECT_EQ(paths.picardJar, tree.path("home/.veltor/conda/share/picard-3.1.1-0/picard.jar"));
    EXPECT_EQ(paths.bracken, managed + QStringLiteral("bracken"));
    EXPECT_EQ(paths.hlaLa, tree.path("home/.veltor/HLA-LA/HLA-LA"));
    EXPECT_EQ(paths.aldy, tree.path("home/.veltor/Aldy/aldy"));
    EXPECT_EQ(paths.somalier, managed + QStringLiteral("somalier"));
    EXPECT_EQ(paths.prsice2, tree.path("home/miniconda3/bin/PRSice_mac"));
    EXPECT_EQ(paths.vep, tree.path("home/.veltor/VEP/vep"));
    // The distribution fills in what the managed prefix lacks.
    EXPECT_EQ(paths.bwa, QStringLiteral("/usr/bin/bwa"));
    EXPECT_FALSE(paths.kilda);
    EXPECT_FALSE(paths.sambamba);
    EXPECT_FALSE(paths.t1k);
}

TEST_F(ToolDetection, StartsOnceBeforeTheFirstLookup)
{
    populateHome();
    int starts = 0;
    int pollsBeforeStart = 0;
    ToolPaths::detected(
        std::nullopt, std::nullopt,
        [&] {
            pollsBeforeStart += starts == 0 ? 1 : 0;
            return true;
        },
        [&] { ++starts; }, {}, scope);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(pollsBeforeStart, 0);
}

TEST_F(ToolDetection, CancelledFromTheStartLeavesOnlyThePicardJar)
{
    populateHome();
    const ToolPaths paths = ToolPaths::detected(
        std::nullopt, std::nullopt, [] { return false; }, {}, {}, scope);
    ToolPaths expected;
    expected.picardJar = tree.path("home/.veltor/conda/share/picard-3.1.1-0/picard.jar");
    EXPECT_EQ(paths, expected);
}

TEST_F(ToolDetection, IsolationWithoutCustomFolderFindsNothing)
{
    populateHome();
    EXPECT_EQ(ToolPaths::detected(std::nullopt, std::nullopt, {}, {}, {}, tree.isolatedScope()), ToolPaths());
}

TEST_F(ToolDetection, CustomFolderUnderIsolation)
{
    const QString custom = tree.folder("custom");
    const QString samtools = tree.executable("custom/conda/bin/samtools", "exec /usr/bin/samtools \"$@\"\n");
    const QString launcher = test::layOutVEP(tree, QStringLiteral("custom"));
    const ToolPaths paths = ToolPaths::detected(custom, std::nullopt, {}, {}, {}, tree.isolatedScope());
    ToolPaths expected;
    expected.samtools = samtools;
    expected.vep = launcher;
    EXPECT_EQ(paths, expected);
}

} // namespace
} // namespace veltor
