#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"

#include "Services/SystemInterfaces/Haplogrep3ArchiveValidator.h"
#include "Services/Tools/ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::anyDigest;
using test::ToolTree;
namespace owned = ManagedToolOwnedRoot;

class OwnedRoot : public ::testing::Test {
protected:
    bool valid(const QString& child = QStringLiteral("tool"), const QString& toolID = QStringLiteral("kilda"),
               const std::optional<QString>& expected = std::nullopt) const
    {
        return owned::isValid(tree.path("base/") + child, base, child, toolID, expected);
    }
    bool legacy(bool payload = true, const std::optional<owned::AllowedExternalSymlink>& allowed = std::nullopt) const
    {
        return owned::isValidatedLegacy(tree.path("base/tool"), base, QStringLiteral("tool"), allowed,
                                        [=] { return payload; });
    }

    ToolTree tree;
    QString base = tree.folder("base");
};

TEST_F(OwnedRoot, MarkerFieldsDecide)
{
    struct Case {
        const char* what;
        QString toolID;
        QString digest;
        qint64 schema;
        QString owner;
        bool accepted;
    };
    const QString kilda = QStringLiteral("kilda");
    const QString owner = owned::ownerIdentifier;
    QString nonHex = anyDigest;
    nonHex[10] = u'g';
    const Case cases[] = {
        {"valid", kilda, anyDigest, 1, owner, true},
        {"upper-case digest", kilda, anyDigest.toUpper(), 1, owner, true},
        {"other tool", QStringLiteral("aldy"), anyDigest, 1, owner, false},
        {"tool id letter case", QStringLiteral("KILDA"), anyDigest, 1, owner, false},
        {"other owner", kilda, anyDigest, 1, QStringLiteral("io.example.Other"), false},
        {"schema 2", kilda, anyDigest, 2, owner, false},
        {"63 digits", kilda, anyDigest.left(63), 1, owner, false},
        {"non-hexadecimal digit", kilda, nonHex, 1, owner, false},
    };
    for (const Case& c : cases) {
        tree.marker("base/tool", c.toolID, c.digest, c.schema, c.owner);
        EXPECT_EQ(valid(), c.accepted) << c.what;
        // A folder with a marker file is never legacy, whatever the marker says.
        EXPECT_FALSE(legacy()) << c.what;
    }
}

TEST_F(OwnedRoot, ExpectedDigestComparesLowerCase)
{
    tree.marker("base/tool", QStringLiteral("kilda"), anyDigest);
    EXPECT_TRUE(valid(QStringLiteral("tool"), QStringLiteral("kilda"), anyDigest.toUpper()));
    EXPECT_FALSE(valid(QStringLiteral("tool"), QStringLiteral("kilda"), QString(64, u'f')));
    tree.marker("base/tool", QStringLiteral("kilda"), anyDigest.toUpper());
    EXPECT_FALSE(valid(QStringLiteral("tool"), QStringLiteral("kilda"), anyDigest));
}

TEST_F(OwnedRoot, UnreadableMarkersAreInvalid)
{
    const QString markerPath = QStringLiteral("base/tool/") + owned::markerFileName;
    tree.write(markerPath, "{not json");
    EXPECT_FALSE(valid());
    tree.write(markerPath,
               R"({"schemaVersion":"1","owner":"io.kestrix.Veltor","toolID":"kilda","distributionSHA256":")"
                   + anyDigest.toUtf8() + "\"}");
    EXPECT_FALSE(valid()) << "a mistyped field";
    tree.write(markerPath,
               R"({"owner":"io.kestrix.Veltor","toolID":"kilda","distributionSHA256":")" + anyDigest.toUtf8() + "\"}");
    EXPECT_FALSE(valid()) << "a missing field";
    tree.write(markerPath,
               R"({"extra":true,"schemaVersion":1,"owner":"io.kestrix.Veltor","toolID":"kilda","distributionSHA256":")"
                   + anyDigest.toUtf8() + "\"}");
    EXPECT_TRUE(valid()) << "unknown keys are ignored";
}

TEST_F(OwnedRoot, MarkerThatIsALinkOrAFolderIsInvalid)
{
    tree.marker("elsewhere", QStringLiteral("kilda"));
    tree.link(tree.path("elsewhere/") + owned::markerFileName, QStringLiteral("base/tool/") + owned::markerFileName);
    EXPECT_FALSE(valid());
    tree.folder(QStringLiteral("base/other/") + owned::markerFileName);
    EXPECT_FALSE(valid(QStringLiteral("other")));
}

TEST_F(OwnedRoot, RootMustBeTheLinkFreeDirectChildOfItsBase)
{
    tree.marker("elsewhere/tool", QStringLiteral("kilda"));
    tree.link(tree.path("elsewhere/tool"), "base/linked");
    EXPECT_FALSE(valid(QStringLiteral("linked"))) << "a root that is a link";
    // A base that is a link is refused; so is a root reached through a third alias.
    tree.link(tree.path("elsewhere"), "linked-base");
    EXPECT_FALSE(owned::isValid(tree.path("linked-base/tool"), tree.path("linked-base"), QStringLiteral("tool"),
                                QStringLiteral("kilda")));
    tree.link(tree.path("elsewhere"), "alias");
    EXPECT_FALSE(owned::isValid(tree.path("alias/tool"), tree.path("elsewhere"), QStringLiteral("tool"),
                                QStringLiteral("kilda")));
    EXPECT_TRUE(owned::isValid(tree.path("elsewhere/tool"), tree.path("elsewhere"), QStringLiteral("tool"),
                               QStringLiteral("kilda")));
    tree.marker("base/tool", QStringLiteral("kilda"));
    EXPECT_FALSE(owned::isValid(tree.path("base/x/../tool"), base, QStringLiteral("tool"), QStringLiteral("kilda")));
    EXPECT_FALSE(owned::isValid(tree.path("base/tool"), base, QStringLiteral("../base/tool"), QStringLiteral("kilda")));
}

TEST_F(OwnedRoot, CanonicalLocationResolvesOnlyTheParent)
{
    tree.folder("elsewhere/tool");
    tree.link(tree.path("elsewhere"), "alias");
    tree.link(tree.path("elsewhere/tool"), "base/linked");
    EXPECT_EQ(owned::canonicalLocation(tree.path("alias/tool")), tree.path("elsewhere/tool"));
    EXPECT_EQ(owned::canonicalLocation(tree.path("base/linked")), tree.path("base/linked"));
    EXPECT_EQ(owned::canonicalLocation(tree.path("base/../base/tool")), QString());
}

TEST_F(OwnedRoot, LegacyRootNeedsALinkFreeTreeAndItsPayload)
{
    tree.executable("base/tool/bin/run");
    tree.write("base/tool/share/data/deep/file", "x");
    EXPECT_TRUE(legacy());
    EXPECT_FALSE(legacy(false));
    EXPECT_FALSE(owned::isValidatedLegacy(tree.path("base/tool"), base, QStringLiteral("tool"), std::nullopt, {}))
        << "no payload check vouches for nothing";
    // Links that stay inside and lead somewhere are fine.
    tree.link(QStringLiteral("../bin/run"), "base/tool/share/run");
    EXPECT_TRUE(legacy());
    tree.link(QStringLiteral("missing"), "base/tool/share/dangling");
    EXPECT_FALSE(legacy()) << "a dangling link";
}

TEST_F(OwnedRoot, LegacyWalkLooksTwoLevelsDeep)
{
    tree.executable("base/tool/run");
    tree.write("outside/file", "x");
    const struct {
        const char* where;
        bool accepted;
    } cases[] = {{"base/tool/escape", false}, {"base/tool/a/escape", false}, {"base/tool/a/b/escape", true}};
    for (const auto& c : cases) {
        const QString link = tree.link(tree.path("outside/file"), QString::fromLatin1(c.where));
        EXPECT_EQ(legacy(), c.accepted) << c.where;
        QFile::remove(link);
    }
}

TEST_F(OwnedRoot, LegacyRootAllowsOnlyTheNamedExternalLink)
{
    tree.executable("base/tool/run");
    tree.folder("library/graph");
    tree.folder("library/other");
    const owned::AllowedExternalSymlink allowed{tree.path("base/tool/graphs/graph"), tree.path("library/graph")};
    tree.link(tree.path("library/graph"), "base/tool/graphs/graph");
    EXPECT_FALSE(legacy());
    EXPECT_TRUE(legacy(true, allowed));
    QFile::remove(tree.path("base/tool/graphs/graph"));
    tree.link(tree.path("library/other"), "base/tool/graphs/graph");
    EXPECT_FALSE(legacy(true, allowed)) << "the allowed source pointing elsewhere";
}

TEST_F(OwnedRoot, LegacyWalkReportsEntriesAndStopsWhenTold)
{
    tree.executable("base/tool/a");
    tree.executable("base/tool/sub/b");
    int entries = 0;
    EXPECT_TRUE(owned::isValidatedLegacy(
        tree.path("base/tool"), base, QStringLiteral("tool"), std::nullopt, [] { return true; }, [] { return true; },
        [&] { ++entries; }));
    EXPECT_EQ(entries, 3); // a, sub, sub/b
    bool payloadAsked = false;
    EXPECT_FALSE(owned::isValidatedLegacy(
        tree.path("base/tool"), base, QStringLiteral("tool"), std::nullopt,
        [&] {
            payloadAsked = true;
            return true;
        },
        [] { return false; }));
    EXPECT_FALSE(payloadAsked);
}

TEST_F(OwnedRoot, MarkedRootIsJudgedWithoutAWalk)
{
    tree.marker("base/tool", QStringLiteral("kilda"));
    tree.link(tree.path("outside"), "base/tool/escape");
    int entries = 0;
    EXPECT_FALSE(owned::isValidatedLegacy(
        tree.path("base/tool"), base, QStringLiteral("tool"), std::nullopt, [] { return true; }, {},
        [&] { ++entries; }));
    EXPECT_EQ(entries, 0);
    EXPECT_TRUE(valid()) << "links inside an owned root are the installer's business";
}

TEST(Haplogrep3ArchiveValidator, IsLinkSeesDanglingLinks)
{
    ToolTree tree;
    tree.write("file", "x");
    tree.link(QStringLiteral("missing"), "dangling");
    EXPECT_TRUE(Haplogrep3ArchiveValidator::isLink(tree.path("dangling")));
    EXPECT_FALSE(Haplogrep3ArchiveValidator::isLink(tree.path("file")));
    EXPECT_FALSE(Haplogrep3ArchiveValidator::isLink(tree.path("missing")));
}

} // namespace
} // namespace veltor
