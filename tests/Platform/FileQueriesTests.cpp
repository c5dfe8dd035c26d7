#include "Platform/FileQueries.h"

#include "Services/Tools/ToolTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

namespace fq = FileQueries;
using test::ToolTree;

TEST(FileQueries, PathPieces)
{
    EXPECT_EQ(fq::standardized(QStringLiteral("/a/./b/../c//")), QStringLiteral("/a/c"));
    EXPECT_EQ(fq::standardized(QString()), QString());
    EXPECT_EQ(fq::parentPath(QStringLiteral("/a/b/")), QStringLiteral("/a"));
    EXPECT_EQ(fq::parentPath(QStringLiteral("/a")), QStringLiteral("/"));
    EXPECT_EQ(fq::lastComponent(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(fq::appending(QStringLiteral("/a/"), QStringLiteral("/b")), QStringLiteral("/a/b"));
    EXPECT_TRUE(fq::hasParentReference(QStringLiteral("/a/../b")));
    EXPECT_FALSE(fq::hasParentReference(QStringLiteral("/a/..b")));
}

TEST(FileQueries, ContainmentComparesWholeComponents)
{
    EXPECT_TRUE(fq::isStrictlyBelow(QStringLiteral("/a/b/c"), QStringLiteral("/a/b")));
    EXPECT_FALSE(fq::isStrictlyBelow(QStringLiteral("/a/bc"), QStringLiteral("/a/b")));
    EXPECT_FALSE(fq::isStrictlyBelow(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_TRUE(fq::isWithin(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_FALSE(fq::isWithin(QString(), QString()));
    EXPECT_TRUE(fq::isStrictlyBelow(QStringLiteral("/x"), QStringLiteral("/")));
}

TEST(FileQueries, ResolvesLinksLikeRealpathAndFollowsDanglingOnes)
{
    ToolTree tree;
    tree.folder("real/sub");
    tree.link(QStringLiteral("real"), "alias");
    tree.link(QStringLiteral("../outside/missing"), "real/dangling");
    tree.link(QStringLiteral("loop-b"), "loop-a");
    tree.link(QStringLiteral("loop-a"), "loop-b");
    EXPECT_EQ(fq::resolvingSymlinks(tree.path("alias/sub")), tree.path("real/sub"));
    // ".." after a link applies to where the link leads.
    tree.folder("deep/inner");
    tree.link(QStringLiteral("../deep/inner"), "real/in");
    EXPECT_EQ(fq::resolvingSymlinks(tree.path("real/in/..")), tree.path("deep"));
    // A dangling link names the place it points to; a missing tail stays.
    EXPECT_EQ(fq::resolvingSymlinks(tree.path("alias/dangling/x")), tree.path("outside/missing/x"));
    EXPECT_EQ(fq::resolvingSymlinks(tree.path("nothing/here")), tree.path("nothing/here"));
    // A loop resolves to nothing, which lies inside no folder.
    EXPECT_EQ(fq::resolvingSymlinks(tree.path("loop-a")), QString());
    EXPECT_FALSE(fq::isWithin(fq::resolvingSymlinks(tree.path("loop-a")), tree.root()));
}

TEST(FileQueries, ExecutableMeansAnExecutableRegularFile)
{
    ToolTree tree;
    tree.executable("tool");
    tree.write("data", "x", 0644);
    tree.folder("folder");
    tree.link(QStringLiteral("tool"), "alias");
    EXPECT_TRUE(fq::isExecutableFile(tree.path("tool")));
    EXPECT_TRUE(fq::isExecutableFile(tree.path("alias")));
    EXPECT_FALSE(fq::isExecutableFile(tree.path("data")));
    EXPECT_FALSE(fq::isExecutableFile(tree.path("folder")));
    EXPECT_FALSE(fq::isExecutableFile(tree.path("missing")));
}

TEST(FileQueries, ListingSkipsHiddenEntriesOnlyWhenAsked)
{
    ToolTree tree;
    tree.write("list/.hidden", "x");
    tree.write("list/shown", "x");
    QStringList visible = *fq::directoryEntries(tree.path("list"), false);
    QStringList all = *fq::directoryEntries(tree.path("list"), true);
    all.sort();
    EXPECT_EQ(visible, QStringList{"shown"});
    EXPECT_EQ(all, (QStringList{".hidden", "shown"}));
    EXPECT_FALSE(fq::directoryEntries(tree.path("missing"), true));
}

TEST(FileQueries, ReadsOnlyRegularFilesAndNeverBlocks)
{
    ToolTree tree;
    const QString file = tree.write("file", "0123456789");
    EXPECT_EQ(fq::readFile(file, 4), QByteArray("0123"));
    EXPECT_EQ(fq::readFile(file, 100), QByteArray("0123456789"));
    EXPECT_FALSE(fq::readFile(tree.folder("folder"), 10));
    const QString fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(fq::readFile(fifo, 10));
}

TEST(FileQueries, WholeFileReadsSayWhyTheyReadNothing)
{
    ToolTree tree;
    const QString file = tree.write("file", "0123456789");
    const QString link = tree.path("link");
    ASSERT_TRUE(QFile::link(file, link));
    struct Case {
        const char* what;
        QString path;
        qint64 cap;
        fq::LinkPolicy links;
        int error;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"exactly the cap", file, 10, fq::LinkPolicy::refuse, 0, "0123456789"},
        {"one byte over the cap", file, 9, fq::LinkPolicy::follow, EFBIG, {}},
        {"link followed", link, 10, fq::LinkPolicy::follow, 0, "0123456789"},
        {"link refused", link, 10, fq::LinkPolicy::refuse, ELOOP, {}},
        {"missing", tree.path("missing"), 10, fq::LinkPolicy::follow, ENOENT, {}},
        {"folder", tree.folder("folder"), 10, fq::LinkPolicy::follow, EISDIR, {}},
        {"device by path", "/dev/zero", 10, fq::LinkPolicy::follow, EINVAL, {}},
        {"empty path", QString(), 10, fq::LinkPolicy::follow, ENOENT, {}},
    };
    for (const Case& c : cases) {
        const fq::FileContent content = fq::readWholeFile(c.path, c.cap, c.links);
        EXPECT_EQ(content.error, c.error) << c.what;
        EXPECT_EQ(content.bytes, c.bytes) << c.what;
    }
}

} // namespace
} // namespace veltor
