#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

// A complete KILDA install in `folder` (relative to the tree).
void layOutKILDA(const ToolTree& tree, const QString& folder)
{
    tree.executable(folder + QStringLiteral("/KILDA"));
    tree.executable(folder + QStringLiteral("/bin/kilda.py"));
    tree.write(folder + QStringLiteral("/src/kilda.nf"), "workflow {}\n");
    tree.write(folder + QStringLiteral("/src/data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv"), "k\n");
    tree.write(folder + QStringLiteral("/src/data/kmers_GRCh38_LPA_k31/LPA_hg38_kmers_1copies_specific.tsv"), "k\n");
}

class OwnedAdapterTools : public ::testing::Test {
protected:
    ToolTree tree;
    ToolSearchScope scope = tree.productionScope();
    QString home = scope.homeDirectory;
};

TEST_F(OwnedAdapterTools, HomeToolFolderIsFoundAndWinsOverTheLibrary)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    tree.marker("home/.veltor/KILDA", QStringLiteral("kilda"));
    layOutKILDA(tree, QStringLiteral("library/KILDA"));
    tree.marker("library/KILDA", QStringLiteral("kilda"));
    // Both entry points are executable: the wrapper comes first.
    EXPECT_EQ(ToolFinder::findKILDA(tree.path("library"), std::nullopt, {}, scope),
              tree.path("home/.veltor/KILDA/KILDA"));
    // An empty custom folder is no custom folder; an empty library is none either.
    EXPECT_EQ(ToolFinder::findKILDA(QString(), QString(), {}, scope), tree.path("home/.veltor/KILDA/KILDA"));
    QDir(tree.path("home/.veltor/KILDA")).removeRecursively();
    EXPECT_EQ(ToolFinder::findKILDA(tree.path("library"), std::nullopt, {}, scope), tree.path("library/KILDA/KILDA"));
    EXPECT_FALSE(ToolFinder::findKILDA(QString(), std::nullopt, {}, scope));
}

TEST_F(OwnedAdapterTools, CustomFolderReplacesEveryOtherPlace)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    tree.marker("home/.veltor/KILDA", QStringLiteral("kilda"));
    const QString custom = tree.folder("custom");
    EXPECT_FALSE(ToolFinder::findKILDA(tree.path("library"), custom, {}, scope));
    layOutKILDA(tree, QStringLiteral("custom/KILDA"));
    tree.marker("custom/KILDA", QStringLiteral("kilda"));
    EXPECT_EQ(ToolFinder::findKILDA(std::nullopt, custom, {}, scope), tree.path("custom/KILDA/KILDA"));
}

TEST_F(OwnedAdapterTools, NonExecutableCandidateIsSkipped)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    tree.marker("home/.veltor/KILDA", QStringLiteral("kilda"));
    tree.chmod("home/.veltor/KILDA/KILDA", 0644);
    EXPECT_EQ(ToolFinder::findKILDA(std::nullopt, std::nullopt, {}, scope),
              tree.path("home/.veltor/KILDA/bin/kilda.py"));
}

TEST_F(OwnedAdapterTools, LegacyFolderCountsOnlyWhenItsAdapterFindsNothingAmiss)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    int entries = 0;
    const ToolDiscoveryContext counting{{}, {}, [&] { ++entries; }};
    EXPECT_EQ(ToolFinder::findKILDA(std::nullopt, std::nullopt, counting, scope),
              tree.path("home/.veltor/KILDA/KILDA"));
    EXPECT_GT(entries, 0);
    QFile::remove(tree.path("home/.veltor/KILDA/src/kilda.nf"));
    EXPECT_FALSE(ToolFinder::findKILDA(std::nullopt, std::nullopt, {}, scope));
}

TEST_F(OwnedAdapterTools, MarkerOfAnotherToolIsRefused)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    tree.marker("home/.veltor/KILDA", QStringLiteral("aldy"));
    EXPECT_FALSE(ToolFinder::findKILDA(std::nullopt, std::nullopt, {}, scope));
}

TEST_F(OwnedAdapterTools, CancelledAtTheStartLooksAtNothing)
{
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    int entries = 0;
    const ToolDiscoveryContext cancelled{[] { return false; }, {}, [&] { ++entries; }};
    EXPECT_FALSE(ToolFinder::findKILDA(std::nullopt, std::nullopt, cancelled, scope));
    EXPECT_EQ(entries, 0);
}

TEST_F(OwnedAdapterTools, AldyAcceptsALinkIntoItsToolFolderOnly)
{
    const QString custom = tree.folder("custom");
    tree.executable("custom/Aldy/libexec/aldy-real");
    tree.marker("custom/Aldy", QStringLiteral("aldy"));
    const QString link = tree.link(QStringLiteral("Aldy/libexec/aldy-real"), "custom/aldy");
    EXPECT_EQ(ToolFinder::findAldy(std::nullopt, custom, {}, scope), link);
    QFile::remove(link);
    tree.executable("custom/aldy");
    tree.executable("custom/conda/bin/aldy");
    EXPECT_FALSE(ToolFinder::findAldy(std::nullopt, custom, {}, scope));
}

TEST_F(OwnedAdapterTools, TelomereHunterEnvLayoutOnlyOutsideTheCustomFolder)
{
    tree.executable("home/.veltor/TelomereHunter2/env/bin/telomerehunter2");
    tree.marker("home/.veltor/TelomereHunter2", QStringLiteral("telomerehunter2"));
    EXPECT_EQ(ToolFinder::findTelomereHunter2(std::nullopt, std::nullopt, {}, scope),
              tree.path("home/.veltor/TelomereHunter2/env/bin/telomerehunter2"));
    const QString custom = tree.folder("custom");
    tree.executable("custom/TelomereHunter2/env/bin/telomerehunter2");
    tree.marker("custom/TelomereHunter2", QStringLiteral("telomerehunter2"));
    EXPECT_FALSE(ToolFinder::findTelomereHunter2(std::nullopt, custom, {}, scope));
}

TEST_F(OwnedAdapterTools, ExpansionHunterLegacyNeedsItsCatalog)
{
    tree.executable("library/ExpansionHunter/bin/ExpansionHunter");
    tree.executable("library/ExpansionHunter/ExpansionHunter");
    EXPECT_FALSE(ToolFinder::findExpansionHunter(tree.path("library"), std::nullopt, {}, scope));
    tree.write("library/ExpansionHunter/veltor-medical-repeat-catalog.hg38.json", "[]");
    EXPECT_EQ(ToolFinder::findExpansionHunter(tree.path("library"), std::nullopt, {}, scope),
              tree.path("library/ExpansionHunter/ExpansionHunter"));
}

TEST_F(OwnedAdapterTools, IsolationSearchesOnlyAPermittedCustomFolder)
{
    const ToolSearchScope isolated = tree.isolatedScope();
    layOutKILDA(tree, QStringLiteral("home/.veltor/KILDA"));
    tree.marker("home/.veltor/KILDA", QStringLiteral("kilda"));
    EXPECT_FALSE(ToolFinder::findKILDA(std::nullopt, std::nullopt, {}, isolated));
    EXPECT_FALSE(ToolFinder::findKILDA(std::nullopt, QString(), {}, isolated));
    layOutKILDA(tree, QStringLiteral("custom/KILDA"));
    tree.marker("custom/KILDA", QStringLiteral("kilda"));
    EXPECT_EQ(ToolFinder::findKILDA(std::nullopt, tree.path("custom"), {}, isolated), tree.path("custom/KILDA/KILDA"));
}

// The shared decision itself.
class AdapterExecutable : public ::testing::Test {
protected:
    bool decide(const QString& candidate, const QString& child = QStringLiteral("Tool"),
                const ToolDiscoveryContext& discovery = {}) const
    {
        return ToolFinder::validManagedAdapterExecutable(
            candidate, tree.path("base"), child, QStringLiteral("tool"),
            [this] {
                ++payloadCalls;
                return true;
            },
            std::nullopt, discovery, scope);
    }

    ToolTree tree;
    ToolSearchScope scope = tree.productionScope();
    mutable int payloadCalls = 0;
};

TEST_F(AdapterExecutable, OwnedRootNeedsNoPayloadAndNoWalk)
{
    const QString candidate = tree.executable("base/Tool/run");
    tree.marker("base/Tool", QStringLiteral("tool"));
    int entries = 0;
    EXPECT_TRUE(decide(candidate, QStringLiteral("Tool"), {{}, {}, [&] { ++entries; }}));
    EXPECT_EQ(payloadCalls, 0);
    EXPECT_EQ(entries, 0);
}

TEST_F(AdapterExecutable, UnmarkedRootIsLegacyWhenLinkFreeAndComplete)
{
    const QString candidate = tree.executable("base/Tool/run");
    tree.executable("base/Tool/lib/helper");
    tree.link(QStringLiteral("../run"), "base/Tool/lib/run-link");
    EXPECT_TRUE(decide(candidate));
    EXPECT_EQ(payloadCalls, 1);
    tree.write("outside", "x");
    tree.link(tree.path("outside"), "base/Tool/lib/escape");
    EXPECT_FALSE(decide(candidate));
}

TEST_F(AdapterExecutable, CandidateMustResolveStrictlyInsideTheRoot)
{
    tree.marker("base/Tool", QStringLiteral("tool"));
    tree.executable("elsewhere/run");
    const QString escaping = tree.link(tree.path("elsewhere/run"), "base/Tool/run");
    EXPECT_FALSE(decide(escaping));
    EXPECT_FALSE(decide(tree.path("base/Tool")));
}

TEST_F(AdapterExecutable, LinkedRootOrBaseIsRefused)
{
    const QString real = tree.executable("elsewhere/Tool/run");
    tree.marker("elsewhere/Tool", QStringLiteral("tool"));
    tree.folder("base");
    tree.link(tree.path("elsewhere/Tool"), "base/Linked");
    EXPECT_FALSE(decide(tree.path("base/Linked/run"), QStringLiteral("Linked")));
    tree.link(tree.path("elsewhere"), "linked-base");
    EXPECT_FALSE(ToolFinder::validManagedAdapterExecutable(
        tree.path("linked-base/Tool/run"), tree.path("linked-base"), QStringLiteral("Tool"), QStringLiteral("tool"),
        [] { return true; }, std::nullopt, {}, scope));
    EXPECT_TRUE(ToolFinder::validManagedAdapterExecutable(
        real, tree.path("elsewhere"), QStringLiteral("Tool"), QStringLiteral("tool"), [] { return true; }, std::nullopt,
        {}, scope));
}

TEST_F(AdapterExecutable, IsolationRefusesAnOwnedRootOutsideItsRoots)
{
    const test::TestRoot outside(test::TestRoot::Placement::outsideIsolationRoot);
    const QString candidate = outside.writeFile(QStringLiteral("base/Tool/run"), "#!/bin/sh\n", true);
    outside.writeFile(QStringLiteral("base/Tool/") + ManagedToolOwnedRoot::markerFileName,
                      R"({"schemaVersion":1,"owner":"io.kestrix.Veltor","toolID":"tool","distributionSHA256":")"
                          + test::anyDigest.toUtf8() + "\"}");
    const auto owned = [&](const ToolSearchScope& in) {
        return ToolFinder::validManagedAdapterExecutable(
            candidate, outside.path() + QStringLiteral("/base"), QStringLiteral("Tool"), QStringLiteral("tool"),
            [] { return true; }, std::nullopt, {}, in);
    };
    EXPECT_TRUE(owned(scope));
    EXPECT_FALSE(owned(tree.isolatedScope()));
}

} // namespace
} // namespace veltor
