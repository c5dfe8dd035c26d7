#include "Services/Runtime/UserPathPolicy.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace veltor;

namespace {

void link(const QString& target, const QString& at)
{
    ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
}

bool rejected(const QString& path)
{
    try {
        UserPathPolicy::validate(path);
        return false;
    } catch (const UserPathPolicy::RejectionError&) {
        return true;
    }
}

} // namespace

TEST(UserPathPolicy, WhitespaceOfEveryKind)
{
    const char16_t* blanks[] = {u" ",      u"\t",     u"\n",     u"\u000B", u"\u000C", u"\r",    u"\u0085",
                                u"\u00A0", u"\u2007", u"\u202F", u"\u2028", u"\u2029", u"\u3000"};
    for (const char16_t* blank : blanks)
        EXPECT_TRUE(UserPathPolicy::containsWhitespace(QStringLiteral("/data/a") + QString::fromUtf16(blank) + u'b'))
            << int(blank[0]);
    EXPECT_FALSE(UserPathPolicy::containsWhitespace(QStringLiteral("/data/Ärger_ß-1.bam")));
}

TEST(UserPathPolicy, JudgesWrittenAndResolvedPaths)
{
    test::TestRoot root;
    const QString spaced = root.path() + QStringLiteral("/with space");
    const QString plain = root.path() + QStringLiteral("/plain");
    ASSERT_TRUE(QDir().mkpath(spaced));
    ASSERT_TRUE(QDir().mkpath(plain));
    link(spaced, root.path() + QStringLiteral("/alias"));

    EXPECT_TRUE(rejected(spaced));
    EXPECT_TRUE(rejected(root.path() + QStringLiteral("/tab\there")));
    EXPECT_TRUE(rejected(root.path() + QStringLiteral("/nbsp\u00A0here")));
    // A link without blanks that leads to a folder with one, and a folder that
    // does not exist yet below such a link.
    EXPECT_TRUE(rejected(root.path() + QStringLiteral("/alias")));
    EXPECT_TRUE(rejected(root.path() + QStringLiteral("/alias/not/yet")));
    // A folder that does not exist yet below a plain folder: only its written path counts.
    EXPECT_FALSE(rejected(plain + QStringLiteral("/not/yet")));
    EXPECT_EQ(UserPathPolicy::resolvedPath(root.path() + QStringLiteral("/alias/not/yet")),
              spaced + QStringLiteral("/not/yet"));
    EXPECT_EQ(UserPathPolicy::resolvedPath(QStringLiteral("/no/such//place/")), QStringLiteral("/no/such/place"));
}

TEST(UserPathPolicy, RefusalNamesThePathAsChosen)
{
    test::TestRoot root;
    const QString spaced = root.path() + QStringLiteral("/with space");
    ASSERT_TRUE(QDir().mkpath(spaced));
    const QString alias = root.path() + QStringLiteral("/alias");
    link(spaced, alias);
    const std::optional<QString> message = UserPathPolicy::validationMessage(QUrl::fromLocalFile(alias));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->contains(alias)) << message->toStdString();
    EXPECT_FALSE(message->contains(spaced)) << message->toStdString();
    // Not a file location: nothing to check.
    EXPECT_EQ(UserPathPolicy::validationMessage(QUrl(QStringLiteral("https://example.org/a b"))), std::nullopt);
}
