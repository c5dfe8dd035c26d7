#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

class HLALALookup : public ::testing::Test {
protected:
    // A complete install in `<base>/HLA-LA`; marked unless `legacy`.
    void install(const QString& base, bool legacy = false) const
    {
        tree.executable(base + QStringLiteral("/HLA-LA/HLA-LA"), "exec perl \"$0.pl\" \"$@\"\n");
        tree.executable(base + QStringLiteral("/HLA-LA/bin/HLA-LA"));
        tree.write(base + QStringLiteral("/HLA-LA/src/HLA-LA.pl"), "#!/usr/bin/perl\n");
        if (!legacy)
            tree.marker(base + QStringLiteral("/HLA-LA"), QStringLiteral("hla-la"));
    }

    ToolTree tree;
    ToolSearchScope scope = tree.productionScope();
};

TEST_F(HLALALookup, HomeBeforeLibraryAndOnlyWithSystemPaths)
{
    install(QStringLiteral("home/.veltor"));
    install(QStringLiteral("library"));
    EXPECT_EQ(ToolFinder::findHLALA(tree.path("library"), std::nullopt, true, {}, scope),
              tree.path("home/.veltor/HLA-LA/HLA-LA"));
    EXPECT_EQ(ToolFinder::findHLALA(tree.path("library"), QString(), false, {}, scope),
              tree.path("library/HLA-LA/HLA-LA"));
    EXPECT_FALSE(ToolFinder::findHLALA(std::nullopt, std::nullopt, false, {}, scope));
}

TEST_F(HLALALookup, CustomFolderWithoutAnInstallFindsNothing)
{
    install(QStringLiteral("home/.veltor"));
    install(QStringLiteral("library"));
    EXPECT_FALSE(ToolFinder::findHLALA(tree.path("library"), tree.folder("custom"), true, {}, scope));
}

TEST_F(HLALALookup, IncompleteInstallsAreRefused)
{
    install(QStringLiteral("home/.veltor"));
    tree.chmod("home/.veltor/HLA-LA/bin/HLA-LA", 0644);
    EXPECT_FALSE(ToolFinder::findHLALA(std::nullopt, std::nullopt, true, {}, scope));
    tree.chmod("home/.veltor/HLA-LA/bin/HLA-LA", 0755);
    QFile::remove(tree.path("home/.veltor/HLA-LA/src/HLA-LA.pl"));
    EXPECT_FALSE(ToolFinder::findHLALA(std::nullopt, std::nullopt, true, {}, scope));
}

TEST_F(HLALALookup, LegacyCustomInstallMayLinkItsGraphIntoTheLibrary)
{
    install(QStringLiteral("custom"), true);
    tree.folder("library/HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT");
    tree.folder("somewhere/graph");
    const QString graphLink = tree.link(tree.path("library/HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT"),
                                        "custom/HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT");
    const QString custom = tree.path("custom");
    EXPECT_EQ(ToolFinder::findHLALA(tree.path("library"), custom, true, {}, scope), tree.path("custom/HLA-LA/HLA-LA"));
    EXPECT_FALSE(ToolFinder::findHLALA(std::nullopt, custom, true, {}, scope)) << "no library, no allowed link";
    QFile::remove(graphLink);
    tree.link(tree.path("somewhere/graph"), "custom/HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT");
    EXPECT_FALSE(ToolFinder::findHLALA(tree.path("library"), custom, true, {}, scope));
}

TEST_F(HLALALookup, LegacyLibraryInstallWithAGraphLinkNeedsAMarker)
{
    install(QStringLiteral("library"), true);
    tree.folder("graphs/PRG");
    tree.link(tree.path("graphs/PRG"), "library/HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT");
    int entries = 0;
    const ToolDiscoveryContext counting{{}, {}, [&] { ++entries; }};
    EXPECT_FALSE(ToolFinder::findHLALA(tree.path("library"), std::nullopt, false, counting, scope));
    EXPECT_GT(entries, 0);
    tree.marker("library/HLA-LA", QStringLiteral("hla-la"));
    entries = 0;
    EXPECT_EQ(ToolFinder::findHLALA(tree.path("library"), std::nullopt, false, counting, scope),
              tree.path("library/HLA-LA/HLA-LA"));
    EXPECT_EQ(entries, 0) << "a marked install is not walked";
}

TEST_F(HLALALookup, IsolationSearchesOnlyTheCustomFolder)
{
    const ToolSearchScope isolated = tree.isolatedScope();
    install(QStringLiteral("home/.veltor"));
    EXPECT_FALSE(ToolFinder::findHLALA(std::nullopt, std::nullopt, true, {}, isolated));
    install(QStringLiteral("custom"));
    EXPECT_EQ(ToolFinder::findHLALA(std::nullopt, tree.path("custom"), true, {}, isolated),
              tree.path("custom/HLA-LA/HLA-LA"));
}

TEST(ToolFinderFileTests, RegularNonEmpty)
{
    ToolTree tree;
    const QString file = tree.write("file", "x");
    tree.write("empty", QByteArray());
    tree.folder("folder");
    tree.link(file, "link");
    EXPECT_TRUE(ToolFinder::regularNonEmpty(file));
    for (const char* refused : {"empty", "folder", "link", "missing"})
        EXPECT_FALSE(ToolFinder::regularNonEmpty(tree.path(QString::fromLatin1(refused)))) << refused;
}

TEST(ToolFinderFileTests, Haplogrep3ExecutableMustBeTheFoldersOwn)
{
    ToolTree tree;
    const QString own = tree.executable("hg/haplogrep3");
    tree.executable("elsewhere/haplogrep3");
    EXPECT_TRUE(ToolFinder::executableIsDirectlyOwned(own, tree.path("hg")));
    EXPECT_FALSE(ToolFinder::executableIsDirectlyOwned(tree.path("elsewhere/haplogrep3"), tree.path("hg")));
    QFile::remove(own);
    tree.link(tree.path("elsewhere/haplogrep3"), "hg/haplogrep3");
    EXPECT_FALSE(ToolFinder::executableIsDirectlyOwned(own, tree.path("hg")));
}

} // namespace
} // namespace veltor
