#include "Services/HLA/HLALAAdapter.h"

#include "Services/Tools/ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

class HLALAAdapterTest : public ::testing::Test {
protected:
    // A complete install with a "paths.ini" naming tools in the tree.
    void install(const QByteArray& pathsIni) const
    {
        tree.executable("hla/HLA-LA");
        tree.executable("hla/bin/HLA-LA");
        tree.write("hla/src/HLA-LA.pl", "#!/usr/bin/perl\n");
        tree.write("hla/src/paths.ini", pathsIni);
    }

    ToolTree tree;
    HLALAAdapter adapter{tree.path("hla")};
    QString samtools = tree.executable("tools/samtools");
    QString bwa = tree.executable("tools/bwa");
    QString java = tree.executable("tools/java");
    QString jar = tree.write("tools/picard.jar", "PK");
};

TEST_F(HLALAAdapterTest, InstallRootOfTheWrapperAndTheProgram)
{
    EXPECT_EQ(HLALAAdapter::installRoot(QStringLiteral("/x/HLA-LA/bin/HLA-LA")), QStringLiteral("/x/HLA-LA"));
    EXPECT_EQ(HLALAAdapter::installRoot(QStringLiteral("/x/HLA-LA/HLA-LA")), QStringLiteral("/x/HLA-LA"));
}

TEST_F(HLALAAdapterTest, PathsIniEntries)
{
    install("  samtools_bin  =  /opt/samtools \t\n"
            "=/nothing-before\n"
            "java_bin=\n"
            "no separator\n"
            "picard_sam2fastq_bin=/opt/a=b.jar\r\n"
            "bwa_bin=/first\nbwa_bin=/second\n");
    const std::optional<QHash<QString, QString>> entries = adapter.pathsIniEntries();
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries,
              (QHash<QString, QString>{{"samtools_bin", "/opt/samtools"},
                                       {"picard_sam2fastq_bin", "/opt/a=b.jar"},
                                       {"bwa_bin", "/second"}}));
    tree.write("hla/src/paths.ini", "samtools_bin=/opt/\xff\n");
    EXPECT_FALSE(adapter.pathsIniEntries());
}

TEST_F(HLALAAdapterTest, ReadyWhenInstallAndToolsAreFine)
{
    install("samtools_bin=" + samtools.toUtf8() + "\nbwa_bin=" + bwa.toUtf8() + "\njava_bin=" + java.toUtf8()
            + "\npicard_sam2fastq_bin=" + jar.toUtf8() + "\n");
    EXPECT_TRUE(adapter.runtimeReadinessIssues().isEmpty())
        << adapter.runtimeReadinessIssues().join(u'|').toStdString();
}

TEST_F(HLALAAdapterTest, ToolProblemsWithoutTheGraphOrRepeats)
{
    install("samtools_bin=" + samtools.toUtf8() + "\npicard_sam2fastq_bin=" + tree.path("tools/missing.jar").toUtf8()
            + "\n");
    tree.chmod("hla/bin/HLA-LA", 0644);
    EXPECT_EQ(adapter.runtimeReadinessIssues(),
              (QStringList{QStringLiteral("HLA*LA C++ binary missing: ") + tree.path("hla/bin/HLA-LA"),
                           QStringLiteral("bwa path missing"),
                           QStringLiteral("Picard SamToFastq JAR missing or empty: ") + tree.path("tools/missing.jar"),
                           QStringLiteral("HLA*LA java_bin missing for Picard JAR")}));
}

TEST_F(HLALAAdapterTest, UnreadablePathsIni)
{
    install("");
    QFile::remove(tree.path("hla/src/paths.ini"));
    // The install check already names the missing file.
    EXPECT_EQ(adapter.runtimeReadinessIssues(),
              QStringList{QStringLiteral("paths.ini missing: ") + tree.path("hla/src/paths.ini")});
    tree.write("hla/src/paths.ini", "\xfe\xff");
    EXPECT_EQ(adapter.runtimeReadinessIssues(),
              QStringList{QStringLiteral("HLA*LA paths.ini unreadable: ") + tree.path("hla/src/paths.ini")});
}

TEST_F(HLALAAdapterTest, HealthCheckReportsTheGraphFolder)
{
    install("");
    const HLALAHealthReport missing = adapter.healthCheck(samtools, bwa, std::nullopt, jar, std::nullopt);
    EXPECT_EQ(missing.issues, QStringList{QStringLiteral("HLA*LA graph directory missing")});
    const HLALAHealthReport notFolder = adapter.healthCheck(samtools, bwa, QString(), jar, jar);
    EXPECT_EQ(notFolder.issues, QStringList{QStringLiteral("HLA*LA graph directory missing: ") + jar});
    EXPECT_EQ(notFolder.checkedPaths.last(), jar);
}

} // namespace
} // namespace veltor
