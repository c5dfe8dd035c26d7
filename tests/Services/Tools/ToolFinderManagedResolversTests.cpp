#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

class ManagedResolvers : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }

    // An owned Haplogrep 3 install in `<root>/haplogrep3`.
    QString haplogrep(const QString& root, const QString& digest = test::anyDigest) const
    {
        const QString folder = root + QStringLiteral("/haplogrep3");
        tree.write(folder + QStringLiteral("/haplogrep3.jar"), "PK");
        tree.write(folder + QStringLiteral("/haplogrep3.yaml"), "a: b\n");
        tree.write(folder + QStringLiteral("/LICENSE"), "MIT\n");
        tree.marker(folder, QStringLiteral("haplogrep3"), digest);
        return tree.executable(folder + QStringLiteral("/haplogrep3"));
    }

    void condaRecord(const QString& conda, const QString& file, const QByteArray& name) const
    {
        tree.write(conda + QStringLiteral("/conda-meta/") + file, "{\"name\":\"" + name + "\",\"version\":\"2.0.1\"}");
    }

    ToolTree tree;
    ToolSearchScope scope = tree.productionScope();
};

TEST_F(ManagedResolvers, HaplogrepLibraryBeforeHomeAndCustomAlone)
{
    const QString inLibrary = haplogrep(QStringLiteral("library"));
    haplogrep(QStringLiteral("home/.veltor"));
    EXPECT_EQ(ToolFinder::findHaplogrep3(tree.path("library"), std::nullopt, {}, scope), inLibrary);
    EXPECT_EQ(ToolFinder::findHaplogrep3(QString(), std::nullopt, {}, scope),
              tree.path("home/.veltor/haplogrep3/haplogrep3"));
    EXPECT_FALSE(ToolFinder::findHaplogrep3(tree.path("library"), tree.folder("custom"), {}, scope));
    // A custom folder of blanks is a root of its own, and holds nothing.
    EXPECT_FALSE(ToolFinder::findHaplogrep3(tree.path("library"), QStringLiteral("  "), {}, scope));
}

TEST_F(ManagedResolvers, HaplogrepNeedsItsMarkerAndPayload)
{
    QString badDigest = test::anyDigest;
    badDigest[0] = u'x';
    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"no marker", [&] { QFile::remove(tree.path("custom/haplogrep3/.veltor-tool-owner.json")); }},
        {"other tool", [&] { tree.marker("custom/haplogrep3", QStringLiteral("hla-la")); }},
        {"63 digits",
         [&] { tree.marker("custom/haplogrep3", QStringLiteral("haplogrep3"), test::anyDigest.left(63)); }},
        {"non-hexadecimal", [&] { tree.marker("custom/haplogrep3", QStringLiteral("haplogrep3"), badDigest); }},
        {"empty payload file", [&] { tree.write("custom/haplogrep3/LICENSE", QByteArray()); }},
    };
    for (const auto& c : cases) {
        haplogrep(QStringLiteral("custom"));
        ASSERT_TRUE(ToolFinder::findHaplogrep3(std::nullopt, tree.path("custom"), {}, scope)) << c.what;
        c.spoil();
        EXPECT_FALSE(ToolFinder::findHaplogrep3(std::nullopt, tree.path("custom"), {}, scope)) << c.what;
    }
}

TEST_F(ManagedResolvers, IsolationWithoutCustomFolderFindsNothing)
{
    const ToolSearchScope isolated = tree.isolatedScope();
    haplogrep(QStringLiteral("home/.veltor"));
    tree.executable("home/.veltor/conda/bin/verifybamid2");
    condaRecord(QStringLiteral("home/.veltor/conda"), QStringLiteral("verifybamid2-2.0.1-h1.json"), "verifybamid2");
    EXPECT_FALSE(ToolFinder::findHaplogrep3(std::nullopt, std::nullopt, {}, isolated));
    EXPECT_FALSE(ToolFinder::findVerifyBamID2(std::nullopt, {}, isolated));
    EXPECT_FALSE(ToolFinder::findSomalier(QStringLiteral(" "), {}, isolated));
    EXPECT_TRUE(ToolFinder::findVerifyBamID2(std::nullopt, {}, scope));
}

TEST_F(ManagedResolvers, VerifyBamIDNeedsItsPackageRecord)
{
    const QString custom = tree.folder("custom");
    tree.executable("custom/conda/bin/VerifyBamID");
    EXPECT_FALSE(ToolFinder::findVerifyBamID2(custom, {}, scope));
    condaRecord(QStringLiteral("custom/conda"), QStringLiteral("verifybamid2-2.0.1-h1.json"), "samtools");
    EXPECT_FALSE(ToolFinder::findVerifyBamID2(custom, {}, scope));
    condaRecord(QStringLiteral("custom/conda"), QStringLiteral("verifybamid2-2.0.1-h2.json"), "verifybamid2");
    EXPECT_EQ(ToolFinder::findVerifyBamID2(custom, {}, scope), tree.path("custom/conda/bin/VerifyBamID"));
    // A trailing blank is trimmed off the custom folder.
    EXPECT_EQ(ToolFinder::findVerifyBamID2(custom + u' ', {}, scope), tree.path("custom/conda/bin/VerifyBamID"));
}

TEST_F(ManagedResolvers, VerifyBamIDSkipsNamesLinkedOutOfTheConda)
{
    const QString custom = tree.folder("custom");
    condaRecord(QStringLiteral("custom/conda"), QStringLiteral("verifybamid2-2.0.1-h1.json"), "verifybamid2");
    tree.executable("elsewhere/verifyBamID2");
    tree.link(tree.path("elsewhere/verifyBamID2"), "custom/conda/bin/verifyBamID2");
    const QString later = tree.executable("custom/conda/bin/verifyBamID");
    EXPECT_EQ(ToolFinder::findVerifyBamID2(custom, {}, scope), later);
    // Cancelled after the record was found: nothing more is tried.
    int polls = 0;
    const ToolDiscoveryContext cancelsLater{[&] { return ++polls < 2; }, {}, {}};
    EXPECT_FALSE(ToolFinder::findVerifyBamID2(custom, cancelsLater, scope));
    EXPECT_EQ(polls, 2);
}

TEST_F(ManagedResolvers, SomalierIsCachedPerBase)
{
    const QString custom = tree.folder("custom");
    EXPECT_FALSE(ToolFinder::findSomalier(custom, {}, scope));
    ASSERT_TRUE(ToolFinder::cacheGet(QStringLiteral("somalier-managed:") + custom));
    const QString executable = tree.executable("custom/conda/bin/somalier");
    tree.write("custom/conda/conda-meta/somalier-0.2.19-h1.json", "{}");
    EXPECT_FALSE(ToolFinder::findSomalier(custom, {}, scope)) << "the remembered miss";
    ToolFinder::invalidateCache();
    EXPECT_EQ(ToolFinder::findSomalier(custom, {}, scope), executable);
    // The custom text is used unchanged, also in the key.
    EXPECT_FALSE(ToolFinder::findSomalier(custom + u' ', {}, scope));
    EXPECT_TRUE(ToolFinder::cacheGet(QStringLiteral("somalier-managed:") + custom + u' '));
}

TEST_F(ManagedResolvers, SomalierNeedsItsPackageRecordAndLayout)
{
    tree.executable("home/.veltor/conda/bin/somalier");
    EXPECT_FALSE(ToolFinder::findSomalier(std::nullopt, {}, scope));
    ToolFinder::invalidateCache();
    tree.write("home/.veltor/conda/conda-meta/somalier-0.2.19-h1.json", "{}");
    EXPECT_EQ(ToolFinder::findSomalier(QStringLiteral("  "), {}, scope), tree.path("home/.veltor/conda/bin/somalier"));
}

} // namespace
} // namespace veltor
