#include "Services/Suite/Foundation/VeltorDirectoryDefaults.h"

#include "Platform/PosixError.h"
#include "Services/Runtime/UserPathPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor::test {
namespace {

TEST(VeltorDirectoryDefaults, FoldersBelowTheRuntimesHome)
{
    const VeltorDirectoryDefaults defaults = VeltorDirectoryDefaults::current();
    EXPECT_EQ(defaults.homeDirectory, VeltorRuntime::homeDirectory());
    EXPECT_EQ(defaults.temporaryDirectory, VeltorRuntime::temporaryDirectory());
    const VeltorDirectoryDefaults fixed{QStringLiteral("/home/u"), QStringLiteral("/tmp")};
    EXPECT_EQ(fixed.tools(), QStringLiteral("/home/u/.veltor"));
    EXPECT_EQ(fixed.output(), QStringLiteral("/home/u/.veltor/output"));
    EXPECT_EQ(fixed.references(), QStringLiteral("/home/u/.veltor/references"));
}

TEST(VeltorDirectoryDefaults, PrepareCreatesNestedFoldersAndRefusesWhitespaceBeforeCreatingAnything)
{
    TestRoot root;
    const QString nested = root.file(QStringLiteral("home/.veltor/references"));
    VeltorDirectoryDefaults::prepare(nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_NO_THROW(VeltorDirectoryDefaults::prepare(nested)); // already there

    const QString spaced = root.path() + QStringLiteral("/my data/output");
    EXPECT_THROW(VeltorDirectoryDefaults::prepare(spaced), UserPathPolicy::RejectionError);
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/my data")));

    const QString file = root.writeFile(QStringLiteral("blocked"), "x");
    EXPECT_THROW(VeltorDirectoryDefaults::prepare(file + QStringLiteral("/output")), PosixError);
}

} // namespace
} // namespace veltor::test
