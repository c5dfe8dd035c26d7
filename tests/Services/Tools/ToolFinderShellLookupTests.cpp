// The shell lookup through "/usr/bin/which", its place as the last step of the
// generic lookup, and the version texts read from a tool's own output.

#include "Services/Tools/ToolFinder.h"

#include "ToolTree.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace veltor {
namespace {

using test::OrphanReaper;
using test::productionContext;
using test::readPids;
using test::ToolTree;

// Sets an environment variable of this process for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_previous(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

class ShellLookupTest : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }
    ToolTree tree;
};

TEST_F(ShellLookupTest, WhichGivesItsRawAnswerOrNothing)
{
    const std::optional<QString> found = ToolFinder::shellWhich(QStringLiteral("samtools"), productionContext());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, QStringLiteral("/usr/bin/samtools\n")); // the caller trims
    EXPECT_FALSE(ToolFinder::shellWhich(QStringLiteral("veltor-no-such-tool"), productionContext()));
    // A name that "which" would read as an option, and paths, are not looked up.
    for (const char* name : {"-a", "--help", "", "bin/sh", "/usr/bin/sh"})
        EXPECT_FALSE(ToolFinder::shellWhich(QString::fromLatin1(name), productionContext())) << name;
}

TEST_F(ShellLookupTest, IsolationStartsNothing)
{
    // The test process itself runs isolated.
    ASSERT_TRUE(VeltorRuntimeContext::current().isIsolated());
    EXPECT_FALSE(ToolFinder::shellWhich(QStringLiteral("samtools")));
}

TEST_F(ShellLookupTest, LookupFallsBackToThePathOfTheUserForUnmanagedTools)
{
    const QString folder = tree.folder(QStringLiteral("path-bin"));
    const QString tool = tree.executable(QStringLiteral("path-bin/veltor-path-tool"));
    tree.executable(QStringLiteral("path-bin/samtools"));
    const ScopedEnvironment path("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
    const ToolSearchScope scope{&productionContext(), tree.folder(QStringLiteral("home")), QStringLiteral("/usr")};

    EXPECT_EQ(ToolFinder::find(QStringLiteral("veltor-path-tool"), std::nullopt, {}, scope), tool);
    EXPECT_EQ(ToolFinder::cacheGet(QStringLiteral("find:veltor-path-tool:"))->path, tool);
    // A managed tool never comes from the user's PATH.
    EXPECT_EQ(ToolFinder::find(QStringLiteral("samtools"), std::nullopt, {}, scope),
              QStringLiteral("/usr/bin/samtools"));
    // Nothing anywhere: a remembered miss.
    EXPECT_FALSE(ToolFinder::find(QStringLiteral("veltor-nowhere"), std::nullopt, {}, scope));
    ASSERT_TRUE(ToolFinder::cacheGet(QStringLiteral("find:veltor-nowhere:")));
}

TEST_F(ShellLookupTest, LookupTakesNoRelativeAnswerOfWhich)
{
    const ScopedEnvironment path("PATH", QByteArray("relative-bin:") + qgetenv("PATH"));
    const ToolSearchScope scope{&productionContext(), tree.folder(QStringLiteral("home")), QStringLiteral("/usr")};
    const QString previous = QDir::currentPath();
    tree.executable(QStringLiteral("cwd/relative-bin/veltor-relative-tool"));
    ASSERT_TRUE(QDir::setCurrent(tree.path(QStringLiteral("cwd"))));
    const std::optional<QString> found =
        ToolFinder::find(QStringLiteral("veltor-relative-tool"), std::nullopt, {}, scope);
    QDir::setCurrent(previous);
    EXPECT_FALSE(found);
}

TEST(VersionText, FromOutput)
{
    struct Case {
        const char* output;
        int status;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"samtools 1.21\nUsing htslib 1.21\n", 0, QStringLiteral("1.21")},
        {"Program version 2.3.4\n", 0, QStringLiteral("2.3.4")},
        {"tool v0.7.17\n", 0, QStringLiteral("0.7.17")},
        {"tool 1.2.3-rc1 (2024)\n", 0, QStringLiteral("1.2.3-rc1")},
        {"tool 4.0+galaxy1\n", 0, QStringLiteral("4.0+galaxy1")},
        {"ALDY v4\n", 0, QStringLiteral("ALDY v4")},
        {"Starting ExpansionHunter 5\n", 0, QStringLiteral("ExpansionHunter 5")},
        {"tool 2.1\n", 1, QStringLiteral("2.1")}, // a version counts whatever the status
        {"build 20240131\n", 0, QStringLiteral("build 20240131")},
        {"build 20240131\n", 2, std::nullopt},
        {"\n\n  release   \n", 0, QStringLiteral("release")},
        {"abcdefghijklmnopqrstuvwxyzabcdefg\n", 0, std::nullopt}, // 33 characters
        {"abcdefghijklmnopqrstuvwxyzabcdef\n", 0, QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdef")},
        {"usage: tool [options]\n", 0, std::nullopt},
        {"sh: tool: not found\n", 0, std::nullopt},
        {"Traceback (most recent call last):\n", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolFinder::versionFromOutput(QString::fromUtf8(c.output), c.status), c.expected) << c.output;
}

TEST_F(ShellLookupTest, VersionTextOfRealTools)
{
    // Under the test run's isolation "/usr/bin" may not be read at all.
    EXPECT_FALSE(ToolFinder::versionString(QStringLiteral("/usr/bin/samtools"), {QStringLiteral("--version")}));
    EXPECT_EQ(ToolFinder::versionString(QStringLiteral("/usr/bin/samtools"), {QStringLiteral("--version")},
                                        productionContext()),
              QStringLiteral("1.16.1"));
    // samtools also prints bytes that are not UTF-8 further down; they do not
    // hide its version. minimap2 prints "2.24-r1122": the suffix stays.
    EXPECT_EQ(ToolFinder::versionString(QStringLiteral("/usr/bin/minimap2"), {QStringLiteral("--version")},
                                        productionContext()),
              QStringLiteral("2.24-r1122"));
    // fastp writes its version to standard error.
    EXPECT_EQ(
        ToolFinder::versionString(QStringLiteral("/usr/bin/fastp"), {QStringLiteral("--version")}, productionContext()),
        QStringLiteral("0.23.2"));
}

TEST_F(ShellLookupTest, VersionTextRefusesWithoutStartingAnything)
{
    const QString marker = tree.path(QStringLiteral("started"));
    const QString script =
        tree.write(QStringLiteral("bin/tool"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\necho 1.0\n", 0644);
    EXPECT_FALSE(ToolFinder::versionString(std::nullopt, {}));
    EXPECT_FALSE(ToolFinder::versionString(script, {})); // not executable
    tree.chmod(QStringLiteral("bin/tool"), 0755);
    EXPECT_FALSE(ToolFinder::versionString(tree.path(QStringLiteral("bin/../bin/tool")), {})); // ".." under isolation
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(ToolFinder::versionString(script, {}), QStringLiteral("1.0"));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(ShellLookupTest, VersionTextUnderIsolationUsesThePreparedEnvironment)
{
    const QString script = tree.executable(QStringLiteral("bin/tool"), "echo \"tool ${VELTOR_LEAK_PROBE:-1}.2\"\n");
    const ScopedEnvironment leak("VELTOR_LEAK_PROBE", "7");
    EXPECT_EQ(ToolFinder::versionString(script, {}), QStringLiteral("1.2"));
    EXPECT_EQ(ToolFinder::versionString(script, {}, productionContext()), QStringLiteral("7.2"));
}

TEST_F(ShellLookupTest, AHangingToolIsStoppedWithItsGroupAndItsOutputStillCounts)
{
    OrphanReaper reaper;
    const QString pidFile = tree.path(QStringLiteral("child.pid"));
    // Ignores the request to terminate, so only the kill after the grace ends it.
    const QString script = tree.executable(QStringLiteral("bin/hang"),
                                           "trap '' TERM\necho 'hang 3.1.4'\nsleep 1000 &\necho $! > '"
                                               + pidFile.toUtf8() + "'\nwhile :; do wait; done\n");
    EXPECT_EQ(ToolFinder::versionString(script, {}, VeltorRuntimeContext::current(), std::chrono::seconds(1)),
              QStringLiteral("3.1.4"));
    const auto pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 1u);
    const std::optional<int> status = OrphanReaper::reap(pids.front());
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << test::describeStatus(status);
}

} // namespace
} // namespace veltor
