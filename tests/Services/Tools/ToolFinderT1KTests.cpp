#include "Services/Tools/ToolFinder.h"

#include "Services/Tools/T1KRuntimeLayout.h"
#include "ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

class T1KLookup : public ::testing::Test {
protected:
    // A run script with its four worker programs in `folder`.
    QString runtime(const QString& folder) const
    {
        for (const char* worker : {"bam-extractor", "fastq-extractor", "genotyper", "analyzer"})
            tree.executable(folder + u'/' + QString::fromLatin1(worker));
        return tree.executable(folder + QStringLiteral("/run-t1k"), "echo T1K v1.0.5\n");
    }
    // An owned T1K tool folder holding the runtime itself.
    QString toolFolder(const QString& base) const
    {
        tree.marker(base + QStringLiteral("/Tools/T1K"), QStringLiteral("t1k"));
        return runtime(base + QStringLiteral("/Tools/T1K"));
    }
    // The four index files in an owned `<base>/T1K`.
    void references(const QString& base, bool coordinates = true, bool marked = true) const
    {
        if (marked)
            tree.marker(base + QStringLiteral("/T1K"), QStringLiteral("t1k"));
        tree.write(base + QStringLiteral("/T1K/kiridx/kiridx_dna_seq.fa"), ">KIR\nACGT\n");
        tree.write(base + QStringLiteral("/T1K/hlaidx/hlaidx_dna_seq.fa"), ">HLA\nACGT\n");
        if (coordinates) {
            tree.write(base + QStringLiteral("/T1K/kiridx/kiridx_dna_coord.fa"), ">KIR\n1\n");
            tree.write(base + QStringLiteral("/T1K/hlaidx/hlaidx_dna_coord.fa"), ">HLA\n1\n");
        }
    }

    ToolTree tree;
    ToolSearchScope scope = tree.productionScope();
};

TEST_F(T1KLookup, ResolvesACompleteOwnedInstallation)
{
    const QString runner = toolFolder(QStringLiteral("library"));
    references(QStringLiteral("library"));
    const std::optional<T1KResolvedPaths> resolved =
        ToolFinder::resolveT1K(tree.path("library/./"), std::nullopt, true, {}, scope);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->root, tree.path("library"));
    EXPECT_EQ(resolved->executable, runner);
    EXPECT_EQ(resolved->kirCoordinate, tree.path("library/T1K/kiridx/kiridx_dna_coord.fa"));
    EXPECT_EQ(resolved->hlaReference, tree.path("library/T1K/hlaidx/hlaidx_dna_seq.fa"));
    EXPECT_EQ(ToolFinder::findT1K(tree.path("library"), QString(), true, {}, scope), runner);
    EXPECT_EQ(ToolFinder::findT1KKIRReference(tree.path("library"), std::nullopt, {}, scope),
              tree.path("library/T1K/kiridx/kiridx_dna_seq.fa"));
}

TEST_F(T1KLookup, CoordinatesAreRequiredOnlyWhenAsked)
{
    toolFolder(QStringLiteral("library"));
    references(QStringLiteral("library"), false);
    EXPECT_FALSE(ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, {}, scope));
    const std::optional<T1KResolvedPaths> resolved =
        ToolFinder::resolveT1K(tree.path("library"), std::nullopt, false, {}, scope);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->hlaCoordinate, tree.path("library/T1K/hlaidx/hlaidx_dna_coord.fa"));
    EXPECT_FALSE(ToolFinder::findT1KHLACoordinate(tree.path("library"), std::nullopt, {}, scope));
}

TEST_F(T1KLookup, IsolationNeverSearchesTheManagedHome)
{
    const ToolSearchScope isolated = tree.isolatedScope();
    toolFolder(QStringLiteral("home/.veltor"));
    references(QStringLiteral("home/.veltor"));
    EXPECT_TRUE(ToolFinder::resolveT1K(QString(), QString(), true, {}, scope));
    EXPECT_FALSE(ToolFinder::resolveT1K(QString(), QString(), true, {}, isolated));
    EXPECT_FALSE(ToolFinder::findT1K(std::nullopt, std::nullopt, true, {}, isolated));
    EXPECT_FALSE(ToolFinder::findT1KKIRReference(std::nullopt, std::nullopt, {}, isolated));
    EXPECT_TRUE(ToolFinder::resolveT1K(std::nullopt, tree.path("home/.veltor"), true, {}, isolated));
}

TEST_F(T1KLookup, RunnersOutsideOwnedFoldersAreNeverAccepted)
{
    runtime(QStringLiteral("library"));           // <base>/run-t1k: no folder owns it
    runtime(QStringLiteral("library/conda/bin")); // an unmarked conda folder
    references(QStringLiteral("library"));
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope));
    EXPECT_FALSE(ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, {}, scope));
}

TEST_F(T1KLookup, LegacyToolFolderCountsWhileItHasNoEscapingLink)
{
    const QString runner = runtime(QStringLiteral("library/Tools/T1K"));
    tree.write("library/Tools/T1K/share/notes", "x");
    tree.link(QStringLiteral("../run-t1k"), "library/Tools/T1K/share/run");
    EXPECT_EQ(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope), runner);
    tree.write("outside", "x");
    tree.link(tree.path("outside"), "library/Tools/T1K/share/escape");
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope));
}

TEST_F(T1KLookup, ForeignMarkerIsNeitherOwnedNorLegacy)
{
    runtime(QStringLiteral("library/Tools/T1K"));
    tree.marker("library/Tools/T1K", QStringLiteral("t1k"), test::anyDigest, 1, QStringLiteral("org.example"));
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope));
    tree.marker("library/Tools/T1K", QStringLiteral("aldy"));
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope));
}

TEST_F(T1KLookup, GeneratedLauncherMayStartAnOwnedCondaRunner)
{
    const QString condaRunner = runtime(QStringLiteral("library/conda/share/t1k"));
    tree.marker("library/Tools/T1K", QStringLiteral("t1k"));
    const QString launcher =
        tree.write("library/Tools/T1K/run-t1k", T1KRuntimeLayout::wrapperContents(condaRunner), 0755);
    references(QStringLiteral("library"));
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope)) << "conda not owned";
    tree.marker("library/conda", QStringLiteral("conda"));
    EXPECT_EQ(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope), launcher);
    const std::optional<T1KResolvedPaths> resolved =
        ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, {}, scope);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->executable, launcher);
}

TEST_F(T1KLookup, RuntimeProblemsStopResolveButNotFind)
{
    const QString runner = toolFolder(QStringLiteral("library"));
    references(QStringLiteral("library"));
    QFile::remove(tree.path("library/Tools/T1K/genotyper"));
    EXPECT_FALSE(ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, {}, scope));
    EXPECT_EQ(ToolFinder::findT1K(tree.path("library"), std::nullopt, false, {}, scope), runner);
}

TEST_F(T1KLookup, ReferenceFilesMustBeRegularNonEmptyAndInside)
{
    toolFolder(QStringLiteral("library"));
    references(QStringLiteral("library"));
    const QString kir = QStringLiteral("library/T1K/kiridx/kiridx_dna_seq.fa");
    tree.write("outside/kir.fa", ">KIR\nACGT\n");
    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"empty", [&] { tree.write(kir, QByteArray()); }},
        {"folder", [&] { tree.folder(kir); }},
        {"link inside", [&] { tree.link(QStringLiteral("../hlaidx/hlaidx_dna_seq.fa"), kir); }},
        {"link outside", [&] { tree.link(tree.path("outside/kir.fa"), kir); }},
    };
    for (const auto& c : cases) {
        QFile::remove(tree.path(kir));
        QDir(tree.path(kir)).removeRecursively();
        c.spoil();
        EXPECT_FALSE(ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, {}, scope)) << c.what;
        EXPECT_FALSE(ToolFinder::findT1KKIRReference(tree.path("library"), std::nullopt, {}, scope)) << c.what;
    }
}

TEST_F(T1KLookup, AlternativeFoldersCountOnlyWhenTheyLeadIntoT1K)
{
    references(QStringLiteral("library"));
    tree.write("library/HLA/hla_dna_seq.fasta", ">HLA\nACGT\n");
    QFile::remove(tree.path("library/T1K/hlaidx/hlaidx_dna_seq.fa"));
    // The references folder is owned, so it need not hold all four files.
    EXPECT_FALSE(ToolFinder::findT1KHLAReference(tree.path("library"), std::nullopt, {}, scope));
    QDir(tree.path("library/HLA")).removeRecursively();
    tree.write("library/T1K/hla/hla_dna_seq.fasta", ">HLA\nACGT\n");
    tree.link(QStringLiteral("T1K/hla"), "library/HLA");
    EXPECT_EQ(ToolFinder::findT1KHLAReference(tree.path("library"), std::nullopt, {}, scope),
              tree.path("library/HLA/hla_dna_seq.fasta"));
}

TEST_F(T1KLookup, UnmarkedReferencesNeedAllFourFiles)
{
    references(QStringLiteral("library"), true, false);
    EXPECT_TRUE(ToolFinder::t1kReferencesAreOwned(tree.path("library")));
    QFile::remove(tree.path("library/T1K/hlaidx/hlaidx_dna_coord.fa"));
    EXPECT_FALSE(ToolFinder::t1kReferencesAreOwned(tree.path("library")));
    EXPECT_FALSE(ToolFinder::findT1KKIRReference(tree.path("library"), std::nullopt, {}, scope));
}

TEST_F(T1KLookup, CancelledAtTheStart)
{
    toolFolder(QStringLiteral("library"));
    references(QStringLiteral("library"));
    const ToolDiscoveryContext cancelled{[] { return false; }, {}, {}};
    EXPECT_FALSE(ToolFinder::resolveT1K(tree.path("library"), std::nullopt, true, cancelled, scope));
    EXPECT_FALSE(ToolFinder::findT1K(tree.path("library"), std::nullopt, true, cancelled, scope));
    EXPECT_FALSE(ToolFinder::findT1KKIRReference(tree.path("library"), std::nullopt, cancelled, scope));
}

} // namespace
} // namespace veltor
