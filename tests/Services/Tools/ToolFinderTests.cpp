#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"
#include "support/TestRoot.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace veltor {
namespace {

using test::ToolTree;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

class ToolFinderTest : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }

    ToolTree tree;
};

TEST(ToolFinderNames, ManagedNamesFollowTheCatalogueInAnyCase)
{
    EXPECT_EQ(ToolFinder::managedSource(QStringLiteral("SAMTOOLS")), ToolDescriptorSource::conda);
    EXPECT_EQ(ToolFinder::managedSource(QStringLiteral("hla-la.pl")), ToolDescriptorSource::veltorAdapter);
    EXPECT_EQ(ToolFinder::managedSource(QStringLiteral("verifybamid")), ToolDescriptorSource::conda);
    for (const char* unmanaged : {"haplogrep3", "PRSice", "PRSice_linux", "PRSice_mac", "prsice", "ls"})
        EXPECT_FALSE(ToolFinder::isManagedExecutable(QString::fromLatin1(unmanaged))) << unmanaged;
}

TEST(ToolFinderNames, SearchFoldersInTheirFixedOrder)
{
    EXPECT_EQ(ToolFinder::customSearchPaths(QStringLiteral("/c")),
              (QStringList{"/c/conda/bin", "/c/conda/lib/jvm/bin", "/c/bin", "/c"}));
    const QStringList system = ToolFinder::systemSearchPaths(QStringLiteral("/h"));
    ASSERT_EQ(system.size(), 13);
    EXPECT_EQ(system.at(0), QStringLiteral("/h/.veltor/conda/bin"));
    EXPECT_EQ(system.at(4), QStringLiteral("/usr/bin"));
    EXPECT_EQ(system.at(12), QStringLiteral("/usr/local/Caskroom/miniconda/base/bin"));
}

// The distribution's own tools: found through /usr/bin when nothing is managed,
// and named as system packages.
TEST_F(ToolFinderTest, FindsTheDebianToolsAsSystemPackages)
{
    const ToolSearchScope scope{&test::productionContext(), tree.folder("home"), QStringLiteral("/usr")};
    for (const char* name : {"samtools", "bcftools", "tabix", "bwa", "minimap2"}) {
        const std::optional<QString> found = ToolFinder::find(QString::fromLatin1(name), std::nullopt, {}, scope);
        ASSERT_EQ(found, QStringLiteral("/usr/bin/") + QString::fromLatin1(name)) << name;
        EXPECT_EQ(ToolFinder::installationSource(*found, std::nullopt, scope), ToolInstallationSource::systemPackage);
    }
    for (const ToolInstallationSource source : allCases<ToolInstallationSource>())
        EXPECT_FALSE(description(source).startsWith(u'⟦')) << toRaw(source).toStdString();
    // Debian's java is a chain of links through /etc/alternatives into /usr/lib/jvm.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/java"))) {
        EXPECT_EQ(ToolFinder::find(QStringLiteral("java"), std::nullopt, {}, scope), QStringLiteral("/usr/bin/java"));
    }
}

TEST_F(ToolFinderTest, ManagedPrefixWinsOverTheSystemPackage)
{
    const ToolSearchScope scope{&test::productionContext(), tree.folder("home"), QStringLiteral("/usr")};
    const QString wrapper = tree.executable("home/.veltor/conda/bin/samtools", "exec /usr/bin/samtools \"$@\"\n");
    EXPECT_EQ(ToolFinder::find(QStringLiteral("samtools"), std::nullopt, {}, scope), wrapper);
    EXPECT_EQ(ToolFinder::installationSource(wrapper, std::nullopt, scope), ToolInstallationSource::managedEnvironment);
}

TEST_F(ToolFinderTest, ManagedLinksCountOnlyWhenTheyStayInsideTheRoot)
{
    const ToolSearchScope scope = tree.productionScope();
    tree.executable("home/.veltor/conda/libexec/bwa");
    const QString inside = tree.link("../libexec/bwa", "home/.veltor/conda/bin/bwa");
    tree.executable("elsewhere/minimap2");
    tree.link(tree.path("elsewhere/minimap2"), "home/.veltor/conda/bin/minimap2");
    // The link path is handed out, not its target.
    EXPECT_EQ(ToolFinder::find(QStringLiteral("bwa"), std::nullopt, {}, scope), inside);
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("minimap2"), std::nullopt, {}, scope));
}

TEST_F(ToolFinderTest, AFolderLinkedOutOfTheRootIsRefused)
{
    const ToolSearchScope scope = tree.productionScope();
    tree.executable("elsewhere/bin/fastp");
    tree.folder("home/.veltor");
    tree.link(tree.path("elsewhere"), "home/.veltor/conda");
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("fastp"), std::nullopt, {}, scope));
}

TEST_F(ToolFinderTest, NonExecutableDanglingAndFolderCandidatesAreSkipped)
{
    const ToolSearchScope scope = tree.productionScope();
    tree.write("home/.veltor/conda/bin/pigz", "#!/bin/sh\n", 0644);
    tree.link("missing-target", "home/.veltor/conda/bin/kallisto");
    tree.folder("home/.veltor/conda/bin/bedtools");
    tree.executable("home/.veltor/conda/lib/jvm/bin/bedtools");
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("pigz"), std::nullopt, {}, scope));
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("kallisto"), std::nullopt, {}, scope));
    // The second managed folder is tried after the first.
    EXPECT_EQ(ToolFinder::find(QStringLiteral("bedtools"), std::nullopt, {}, scope),
              tree.path("home/.veltor/conda/lib/jvm/bin/bedtools"));
}

TEST_F(ToolFinderTest, ManagedToolsIgnoreOtherFoldersUnmanagedOnesUseThem)
{
    // An unmanaged tool may come from the home's other conda installs; a
    // managed one never does.
    const ToolSearchScope scope = tree.productionScope();
    tree.executable("home/miniconda3/bin/haplogrep3");
    tree.executable("home/miniconda3/bin/jellyfish");
    EXPECT_EQ(ToolFinder::find(QStringLiteral("haplogrep3"), std::nullopt, {}, scope),
              tree.path("home/miniconda3/bin/haplogrep3"));
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("jellyfish"), std::nullopt, {}, scope));
}

TEST_F(ToolFinderTest, CustomFolderIsTheOnlyPlaceSearched)
{
    const ToolSearchScope scope{&test::productionContext(), tree.folder("home"), QStringLiteral("/usr")};
    const QString custom = tree.folder("custom");
    tree.executable("home/miniconda3/bin/haplogrep3");
    const QString own = tree.executable("custom/bin/bcftools");
    EXPECT_EQ(ToolFinder::find(QStringLiteral("bcftools"), custom, {}, scope), own);
    // Neither /usr/bin nor the home folders are looked at, for any tool.
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("samtools"), custom, {}, scope));
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("haplogrep3"), custom, {}, scope));
    ASSERT_TRUE(ToolFinder::cacheGet(QStringLiteral("find:samtools:") + custom));
    EXPECT_FALSE(ToolFinder::cacheGet(QStringLiteral("find:samtools:")));
    // The same name without custom folder has its own entry.
    EXPECT_EQ(ToolFinder::find(QStringLiteral("samtools"), std::nullopt, {}, scope),
              QStringLiteral("/usr/bin/samtools"));
}

TEST_F(ToolFinderTest, CustomFolderKeepsStrictContainment)
{
    const ToolSearchScope scope = tree.productionScope();
    const QString custom = tree.folder("custom");
    tree.executable("elsewhere/tabix");
    tree.link(tree.path("elsewhere/tabix"), "custom/conda/bin/tabix");
    tree.executable("custom/tools/tabix-real");
    tree.link("../../tools/tabix-real", "custom/conda/lib/tabix");
    tree.link("../lib/tabix", "custom/conda/bin/bgzip");
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("tabix"), custom, {}, scope));
    EXPECT_EQ(ToolFinder::find(QStringLiteral("bgzip"), custom, {}, scope), tree.path("custom/conda/bin/bgzip"));
}

TEST_F(ToolFinderTest, MissesStayCachedUntilInvalidated)
{
    const ToolSearchScope scope = tree.productionScope();
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("nextflow"), std::nullopt, {}, scope));
    const QString installed = tree.executable("home/.veltor/conda/bin/nextflow");
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("nextflow"), std::nullopt, {}, scope)); // the remembered miss
    ToolFinder::invalidateCache();
    EXPECT_EQ(ToolFinder::find(QStringLiteral("nextflow"), std::nullopt, {}, scope), installed);
    // A found path is cached the same way, also after the file is gone.
    QFile::remove(installed);
    EXPECT_EQ(ToolFinder::find(QStringLiteral("nextflow"), std::nullopt, {}, scope), installed);
}

TEST_F(ToolFinderTest, CancelledLookupSearchesNothingAndCachesNothing)
{
    const ToolSearchScope scope = tree.productionScope();
    tree.executable("home/.veltor/conda/bin/kraken2");
    const ToolDiscoveryContext cancelled{[] { return false; }, {}, {}};
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("kraken2"), std::nullopt, cancelled, scope));
    EXPECT_FALSE(ToolFinder::cacheGet(QStringLiteral("find:kraken2:")));
    EXPECT_EQ(ToolFinder::find(QStringLiteral("kraken2"), std::nullopt, {}, scope),
              tree.path("home/.veltor/conda/bin/kraken2"));
}

TEST_F(ToolFinderTest, NamesThatArePathsAreNeverFound)
{
    const ToolSearchScope scope = tree.productionScope();
    tree.executable("home/.veltor/escape");
    for (const char* name : {"", ".", "..", "../escape", "/usr/bin/samtools"})
        EXPECT_FALSE(ToolFinder::find(QString::fromLatin1(name), std::nullopt, {}, scope)) << name;
}

TEST_F(ToolFinderTest, IsolationRefusesLookupsOutsideItsRoots)
{
    const ToolSearchScope scope = tree.isolatedScope();
    tree.executable("home/.veltor/conda/bin/samtools");
    // Without a custom folder nothing is searched, not even the isolated home.
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("samtools"), std::nullopt, {}, scope));
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("samtools"), QString(), {}, scope));
    // A custom folder outside the test root is refused as a whole.
    const test::TestRoot outside(test::TestRoot::Placement::outsideIsolationRoot);
    const QString foreign = outside.path() + QStringLiteral("/custom");
    outside.writeFile(QStringLiteral("custom/conda/bin/samtools"), "#!/bin/sh\n", true);
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("samtools"), foreign, {}, scope));
    EXPECT_FALSE(ToolFinder::cacheGet(QStringLiteral("find:samtools:")));
    EXPECT_FALSE(ToolFinder::cacheGet(QStringLiteral("find:samtools:") + foreign));
    // Inside the test root a custom folder works, but a link out of it does not.
    const QString custom = tree.folder("custom");
    const QString own = tree.executable("custom/conda/bin/bwa");
    tree.link(QStringLiteral("/usr/bin/samtools"), "custom/conda/bin/samtools");
    EXPECT_EQ(ToolFinder::find(QStringLiteral("bwa"), custom, {}, scope), own);
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("samtools"), custom, {}, scope));
}

TEST_F(ToolFinderTest, PermitsLookupUnderIsolation)
{
    const VeltorRuntimeContext& isolated = VeltorRuntimeContext::current();
    ASSERT_TRUE(isolated.isIsolated());
    const QString inside = tree.executable("bin/tool");
    tree.link(QStringLiteral("/usr/bin/samtools"), "bin/escape");
    EXPECT_TRUE(ToolFinder::permitsLookup(inside, isolated));
    EXPECT_FALSE(ToolFinder::permitsLookup(tree.path("bin/escape"), isolated));
    EXPECT_FALSE(ToolFinder::permitsLookup(tree.path("bin/../bin/tool"), isolated));
    EXPECT_FALSE(ToolFinder::permitsLookup(QStringLiteral("/usr/bin/samtools"), isolated));
    EXPECT_TRUE(ToolFinder::permitsLookup(QStringLiteral("/usr/bin/samtools"), test::productionContext()));
}

// The package rule, on a prefix of the test's own: root-owned, not writable by
// group or others, and resolving below the prefix.
TEST_F(ToolFinderTest, SystemPackageRule)
{
    if (!runsAsRoot())
        GTEST_SKIP() << "files owned by root can only be made as root";
    const ToolSearchScope scope = tree.productionScope(QStringLiteral("home"), QStringLiteral("usr"));
    const QString prefix = scope.systemPackagePrefix;
    struct Case {
        const char* name;
        mode_t mode;
        bool accepted;
    };
    for (const Case& c : {Case{"fastqc", 0755, true}, Case{"fastp", 0775, false}, Case{"mosdepth", 0757, false},
                          Case{"bedtools", 0644, false}}) {
        tree.write(QStringLiteral("usr/bin/") + QString::fromLatin1(c.name), "#!/bin/sh\n", c.mode);
        EXPECT_EQ(ToolFinder::find(QString::fromLatin1(c.name), std::nullopt, {}, scope).has_value(), c.accepted)
            << c.name;
    }
    const QString foreignOwned = tree.executable("usr/bin/pigz");
    ASSERT_EQ(::chown(QFile::encodeName(foreignOwned).constData(), 65534, 65534), 0);
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("pigz"), std::nullopt, {}, scope));
    // A link is followed: into the prefix it counts (the link is handed out), out of it not.
    tree.executable("usr/lib/jvm/bin/java");
    const QString java = tree.link("../lib/jvm/bin/java", "usr/bin/java");
    tree.executable("opt/python3");
    tree.link(tree.path("opt/python3"), "usr/bin/python3");
    EXPECT_EQ(ToolFinder::find(QStringLiteral("java"), std::nullopt, {}, scope), java);
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("python3"), std::nullopt, {}, scope));
    // Unmanaged names never take the package rule, and a custom folder excludes it.
    tree.executable("usr/bin/PRSice");
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("PRSice"), std::nullopt, {}, scope));
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("fastqc"), tree.folder("custom"), {}, scope));
}

TEST_F(ToolFinderTest, ConcurrentLookupsAgree)
{
    const ToolSearchScope scope = tree.productionScope();
    const QString wrapper = tree.executable("home/.veltor/conda/bin/samtools");
    std::atomic<int> agreeing{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                if (round % 10 == 0)
                    ToolFinder::invalidateCache();
                if (ToolFinder::find(QStringLiteral("samtools"), std::nullopt, {}, scope) == wrapper)
                    agreeing.fetch_add(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(agreeing.load(), 8 * 50);
}

} // namespace
} // namespace veltor
