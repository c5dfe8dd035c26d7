// Chain file removal touches only a regular file in the library root, and the
// root check refuses what a download must not write into.

#include "Services/Liftover/LiftoverChainFiles.h"

#include "Platform/PosixError.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

namespace veltor {
namespace {

const QString chainName = QStringLiteral("hg38ToHg19.over.chain.gz");

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("chain\n");
}

int removalError(const QString& root, const QString& name)
{
    try {
        LiftoverChainFiles::removeChain(root, name);
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

TEST(LiftoverChainFiles, RemovalDeletesOnlyARegularFile)
{
    test::TestRoot test;
    const QString root = test.file(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString chain = root + QLatin1Char('/') + chainName;

    touch(chain);
    EXPECT_TRUE(LiftoverChainFiles::removeChain(root, chainName));
    EXPECT_FALSE(QFileInfo::exists(chain));
    EXPECT_FALSE(LiftoverChainFiles::removeChain(root, chainName)) << "nothing there: nothing to do";
}

TEST(LiftoverChainFiles, RemovalRefusesAFolderALinkAndALinkedRoot)
{
    test::TestRoot test;
    const QString root = test.file(QStringLiteral("library"));
    const QString elsewhere = test.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString chain = root + QLatin1Char('/') + chainName;

    // A folder under the chain's name, with content that must survive.
    ASSERT_TRUE(QDir().mkpath(chain));
    touch(chain + QStringLiteral("/keep"));
    EXPECT_EQ(removalError(root, chainName), EISDIR);
    EXPECT_TRUE(QFileInfo::exists(chain + QStringLiteral("/keep")));
    ASSERT_TRUE(QDir(chain).removeRecursively());

    // A link to a file elsewhere: neither the link nor its target goes.
    const QString target = elsewhere + QStringLiteral("/precious.chain.gz");
    touch(target);
    ASSERT_TRUE(QFile::link(target, chain));
    EXPECT_EQ(removalError(root, chainName), ELOOP);
    EXPECT_TRUE(QFileInfo(chain).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    ASSERT_TRUE(QFile::remove(chain));

    // A root reached through a link: the file behind it stays.
    touch(elsewhere + QLatin1Char('/') + chainName);
    const QString linkedRoot = test.file(QStringLiteral("linked-library"));
    ASSERT_TRUE(QFile::link(elsewhere, linkedRoot));
    EXPECT_EQ(removalError(linkedRoot, chainName), ELOOP);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QLatin1Char('/') + chainName));

    // A name that is not one plain component.
    EXPECT_EQ(removalError(root, QStringLiteral("../elsewhere/precious.chain.gz")), EINVAL);
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST(LiftoverChainFiles, RootCheckRefusesWhatADownloadMustNotWriteInto)
{
    test::TestRoot test;
    const QString folder = test.file(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = test.file(QStringLiteral("plain"));
    touch(file);
    const QString link = test.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));
    const QString spaced = test.file(QStringLiteral("with space"));
    ASSERT_TRUE(QDir().mkpath(spaced));

    struct Case {
        QString path;
        int error;
    };
    for (const Case& c : {Case{folder, 0}, Case{file, ENOTDIR}, Case{link, ELOOP}, Case{spaced, EINVAL},
                          Case{test.file(QStringLiteral("missing")), ENOENT}}) {
        SCOPED_TRACE(c.path.toStdString());
        int code = 0;
        try {
            LiftoverChainFiles::validateRoot(c.path);
        } catch (const PosixError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, c.error);
    }
}

TEST(LiftoverChainFiles, DescriptorsFollowOneRule)
{
    const LiftoverChainInfo& down = LiftoverChainFiles::info(LiftoverDirection::hg38ToHg19);
    const LiftoverChainInfo& up = LiftoverChainFiles::info(LiftoverDirection::hg19ToHg38);
    EXPECT_EQ(down.resumeKey, QStringLiteral("dl_reference_liftover_hg38-to-hg19"));
    EXPECT_EQ(up.resumeKey, QStringLiteral("dl_reference_liftover_hg19-to-hg38"));
    EXPECT_EQ(LiftoverChainFiles::downloadURL(QStringLiteral("example.org"), LiftoverDirection::hg19ToHg38),
              QStringLiteral("https://example.org/goldenPath/hg19/liftOver/hg19ToHg38.over.chain.gz"));
    EXPECT_EQ(down.startLogLine, QStringLiteral("⬇ Liftover Chain hg38→hg19 (~0.7 MB) …"));
    EXPECT_EQ(up.removalFailurePrefix, QStringLiteral("[Fehler] hg19→hg38 Chain entfernen: "));
}

} // namespace
} // namespace veltor
