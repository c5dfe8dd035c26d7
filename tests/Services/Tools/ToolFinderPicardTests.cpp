#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor {
namespace {

using test::ToolTree;

class PicardLookup : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }

    QString jar(const QString& relative) const { return tree.write(relative, "PK\x03\x04 jar"); }

    ToolTree tree;
};

TEST_F(PicardLookup, CustomFolderCandidatesInOrder)
{
    const ToolSearchScope scope = tree.productionScope();
    const QString custom = tree.folder("custom");
    // An empty jar is not usable; the versioned one under conda/share is next.
    tree.write("custom/picard.jar", QByteArray());
    const QString versioned = jar("custom/conda/share/picard-3.1.1-0/picard.jar");
    EXPECT_EQ(ToolFinder::findPicard(custom, scope), versioned);
    ToolFinder::invalidateCache();
    const QString nested = jar("custom/picard/picard.jar");
    EXPECT_EQ(ToolFinder::findPicard(custom, scope), nested);
}

TEST_F(PicardLookup, NewestVersionedFolderWins)
{
    const ToolSearchScope scope = tree.productionScope();
    const QString share = tree.folder("home/.veltor/conda/share");
    jar("home/.veltor/conda/share/picard-2.9/picard.jar");
    const QString newest = jar("home/.veltor/conda/share/picard-2.10/picard.jar");
    jar("home/.veltor/conda/share/Picard-9.9/picard.jar");      // wrong case
    tree.write("home/.veltor/conda/share/picard-99", "a file"); // not a folder
    jar("home/.veltor/conda/share/picard/picard.jar");          // no version
    EXPECT_EQ(ToolFinder::findVersionedPicardJar(share, std::nullopt, scope), newest);
    EXPECT_EQ(ToolFinder::findPicard(std::nullopt, scope), newest);
}

TEST_F(PicardLookup, JarsMustStayInsideTheRootAndBeRegularFiles)
{
    const ToolSearchScope scope = tree.productionScope();
    const QString custom = tree.folder("custom");
    jar("outside/picard.jar");
    tree.link(tree.path("outside/picard.jar"), "custom/picard.jar");
    tree.folder("custom/conda/share");
    tree.link(tree.path("outside"), "custom/conda/share/picard-5.0");
    EXPECT_FALSE(ToolFinder::findPicard(custom, scope));
    // Even inside the root a link is not a usable jar itself.
    const QString inside = jar("custom/lib/real.jar");
    tree.link(inside, "custom/picard/picard.jar");
    EXPECT_FALSE(ToolFinder::isUsablePicardJar(tree.path("custom/picard/picard.jar"), scope));
    EXPECT_TRUE(ToolFinder::isUsablePicardJar(inside, scope));
}

TEST_F(PicardLookup, MissIsCachedUnderItsKey)
{
    const ToolSearchScope scope = tree.productionScope();
    EXPECT_FALSE(ToolFinder::findPicard(std::nullopt, scope));
    ASSERT_TRUE(ToolFinder::cacheGet(QStringLiteral("picard:")));
    jar("home/.veltor/conda/share/picard.jar");
    EXPECT_FALSE(ToolFinder::findPicard(std::nullopt, scope));
    ToolFinder::invalidateCache();
    EXPECT_EQ(ToolFinder::findPicard(std::nullopt, scope), tree.path("home/.veltor/conda/share/picard.jar"));
}

TEST_F(PicardLookup, DebianJarUnderThePackageRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files owned by root can only be made as root";
    const ToolSearchScope scope = tree.productionScope(QStringLiteral("home"), QStringLiteral("usr"));
    // Debian's picard.jar is a link to the package's versioned jar.
    jar("usr/share/java/picard-2.27.5.jar");
    const QString packaged = tree.link(QStringLiteral("picard-2.27.5.jar"), "usr/share/java/picard.jar");
    EXPECT_EQ(ToolFinder::findPicard(std::nullopt, scope), packaged);
    ToolFinder::invalidateCache();
    tree.chmod("usr/share/java/picard-2.27.5.jar", 0666);
    EXPECT_FALSE(ToolFinder::findPicard(std::nullopt, scope)) << "writable by others";
    // A custom folder never falls back to the system.
    tree.chmod("usr/share/java/picard-2.27.5.jar", 0644);
    ToolFinder::invalidateCache();
    EXPECT_FALSE(ToolFinder::findPicard(tree.folder("custom"), scope));
}

TEST_F(PicardLookup, IsolationWithoutCustomFolderFindsNothingAndCachesNothing)
{
    const ToolSearchScope scope = tree.isolatedScope();
    jar("home/.veltor/conda/share/picard.jar");
    EXPECT_FALSE(ToolFinder::findPicard(std::nullopt, scope));
    EXPECT_FALSE(ToolFinder::cacheGet(QStringLiteral("picard:")));
    const QString custom = tree.folder("custom");
    const QString own = jar("custom/picard.jar");
    EXPECT_EQ(ToolFinder::findPicard(custom, scope), own);
}

} // namespace
} // namespace veltor
