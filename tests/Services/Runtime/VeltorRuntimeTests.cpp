#include "Services/Runtime/VeltorRuntime.h"

#include "Platform/PosixError.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltor {
namespace {

using IsolationError = VeltorRuntimeContext::IsolationError;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".veltor-write-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

class IsolatedRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test.path() + QStringLiteral("/root");
        QDir().mkpath(root);
    }

    test::TestRoot test;
    QString root;
    VeltorRuntimeContext context{test.path() + QStringLiteral("/root"), false, std::nullopt, {}};
};

// --- folders -----------------------------------------------------------------

TEST(VeltorRuntime, ProductionFoldersAreTheUsersOwn)
{
    test::TestRoot test; // HOME, XDG folders and TMPDIR point into it
    const VeltorRuntimeContext production;
    EXPECT_EQ(VeltorRuntime::homeDirectory(production), test.home());
    EXPECT_EQ(VeltorRuntime::applicationSupportDirectory(production), test.dataHome());
    EXPECT_EQ(VeltorRuntime::temporaryDirectory(production), test.tempDir());
    EXPECT_EQ(VeltorRuntime::urls(QStandardPaths::GenericDataLocation, production), QStringList{test.dataHome()});
    EXPECT_NO_FATAL_FAILURE(VeltorRuntime::requireContained(QStringLiteral("/etc/passwd"), production));
}

TEST_F(IsolatedRuntime, FoldersLieBelowTheRootAndComeBack)
{
    EXPECT_EQ(VeltorRuntime::homeDirectory(context), root + "/Home");
    EXPECT_EQ(VeltorRuntime::applicationSupportDirectory(context), root + "/Application Support");
    EXPECT_EQ(VeltorRuntime::temporaryDirectory(context), root + "/Temporary");
    EXPECT_EQ(VeltorRuntime::urls(QStandardPaths::GenericDataLocation, context),
              QStringList{root + "/Application Support"});
    for (const char* name : {"Home", "Application Support", "Temporary"})
        EXPECT_TRUE(QFileInfo(root + u'/' + QLatin1StringView(name)).isDir()) << name;
    QDir(root + "/Temporary").removeRecursively();
    EXPECT_TRUE(QFileInfo(VeltorRuntime::temporaryDirectory(context)).isDir());
}

// The death tests create no files before the statement: the child process runs
// the test body again and ends without cleaning up.
TEST(VeltorRuntimeDeathTest, IsolatedStopsAreImmediate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const VeltorRuntimeContext context(QStringLiteral("/nonexistent-veltor-root"), false, std::nullopt, {});
    EXPECT_EXIT(VeltorRuntime::urls(QStandardPaths::CacheLocation, context), ::testing::ExitedWithCode(78),
                "Veltor: Unsupported isolated search directory");
    // /dev/null is no folder, so nothing can be created below it.
    const VeltorRuntimeContext blocked(QStringLiteral("/dev/null/veltor-root"), false, std::nullopt, {});
    EXPECT_EXIT(VeltorRuntime::homeDirectory(blocked), ::testing::ExitedWithCode(78),
                "Veltor: Isolated directory is unavailable");
}

TEST(VeltorRuntimeDeathTest, RequireContainedEndsTheProcessWithPathAndStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const VeltorRuntimeContext context(QStringLiteral("/nonexistent-veltor-root"), false, std::nullopt, {});
    EXPECT_EXIT(VeltorRuntime::requireContained(QStringLiteral("/etc/passwd"), context), ::testing::ExitedWithCode(78),
                "Veltor: test I/O target outside owned root; operation refused\\.\n"
                "Rejected test path: /etc/passwd\n"
                ".*veltor_core_tests.*\n\n$");
    VeltorRuntime::requireContained(QStringLiteral("/nonexistent-veltor-root/a/b"), context); // returns
}

// --- atomic writes ---------------------------------------------------------------

TEST_F(IsolatedRuntime, AtomicWriteReplacesWithAPrivateFile)
{
    const QString target = root + "/store.json";
    VeltorRuntime::writeAtomically("first", target, context);
    VeltorRuntime::writeAtomically("second", target, context);
    EXPECT_EQ(readAll(target), "second");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(leftovers(root).isEmpty());
}

TEST_F(IsolatedRuntime, AtomicWriteOutsideTheRootCreatesNothing)
{
    const QString outside = test.path() + "/outside.json";
    try {
        VeltorRuntime::writeAtomically("x", outside, context);
        ADD_FAILURE() << "write outside the root succeeded";
    } catch (const IsolationError& error) {
        EXPECT_EQ(error.errorCase(), IsolationError::Case::outsideRoot);
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(leftovers(test.path()).isEmpty());
}

TEST_F(IsolatedRuntime, AtomicWriteFailuresLeaveTargetAndFolderAsTheyWere)
{
    // A missing folder fails at the exclusive open.
    try {
        VeltorRuntime::writeAtomically("x", root + "/missing/store.json", context);
        ADD_FAILURE() << "write into a missing folder succeeded";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_TRUE(error.errorDescription().contains(root + "/missing/store.json"));
    }

    // A leftover with the temporary file's name is neither written through nor
    // removed; a planted link there is refused before anything is opened.
    const QString target = root + "/store.json";
    VeltorRuntime::writeAtomically("old", target, context);
    const QString leftover = root + "/.veltor-write-LEFTOVER";
    VeltorRuntime::writeAtomically("leftover", leftover, context);
    try {
        VeltorRuntime::detail::writeAtomicallyThrough("new", target, leftover, context);
        ADD_FAILURE() << "exclusive open succeeded over an existing name";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(readAll(leftover), "leftover");

    const QString planted = root + "/.veltor-write-PLANTED";
    const QString victim = root + "/victim";
    VeltorRuntime::writeAtomically("victim", victim, context);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
    EXPECT_THROW(VeltorRuntime::detail::writeAtomicallyThrough("new", target, planted, context), IsolationError);
    EXPECT_EQ(readAll(victim), "victim");
    EXPECT_EQ(readAll(target), "old");
    QFile::remove(planted);

    // A failed rename (the target is a folder) removes the temporary file.
    const QString folderTarget = root + "/folder";
    QDir().mkpath(folderTarget + "/content");
    EXPECT_THROW(VeltorRuntime::writeAtomically("x", folderTarget, context), PosixError);
    EXPECT_TRUE(QFileInfo(folderTarget + "/content").isDir());
    EXPECT_EQ(leftovers(root), QStringList{QStringLiteral(".veltor-write-LEFTOVER")});
}

TEST(VeltorRuntime, ProductionAtomicWriteUsesTheDefaultMode)
{
    test::TestRoot test;
    const VeltorRuntimeContext production;
    const QString target = test.path() + "/settings.json";
    VeltorRuntime::writeAtomically("one", target, production);
    VeltorRuntime::writeAtomically("two", target, production);
    EXPECT_EQ(readAll(target), "two");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(target), 0666u & ~mask);
    EXPECT_TRUE(leftovers(test.path()).isEmpty());
    EXPECT_THROW(VeltorRuntime::writeAtomically("x", test.path() + "/missing/x.json", production), PosixError);

    // Without containment checks, O_EXCL and O_NOFOLLOW still refuse a planted link.
    const QString victim = test.path() + "/victim";
    VeltorRuntime::writeAtomically("victim", victim, production);
    const QString planted = test.path() + "/.veltor-write-PLANTED";
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
    try {
        VeltorRuntime::detail::writeAtomicallyThrough("new", target, planted, production);
        ADD_FAILURE() << "write went through a planted link";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(readAll(victim), "victim");
    EXPECT_EQ(readAll(target), "two");
}

TEST_F(IsolatedRuntime, ConcurrentAtomicWritesLeaveOneWholeContent)
{
    const QString target = root + "/shared.json";
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
            const QByteArray content = QByteArray(4096, char('a' + w));
            for (int i = 0; i < 20; ++i)
                VeltorRuntime::writeAtomically(content, target, context);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const QByteArray content = readAll(target);
    ASSERT_EQ(content.size(), 4096);
    EXPECT_EQ(content.count(content.front()), 4096);
    EXPECT_TRUE(leftovers(root).isEmpty());
}

// --- defaults --------------------------------------------------------------------

TEST_F(IsolatedRuntime, IsolatedDefaultsLiveInTheRoot)
{
    {
        const auto defaults = VeltorRuntime::openDefaults(context);
        EXPECT_EQ(defaults->fileName(), root + u'/' + *context.defaultsSuiteName() + ".conf");
        defaults->setValue(QStringLiteral("customBioToolsDirectory"), root + "/tools");
        defaults->setValue(QStringLiteral("runHistoryLimit"), 250);
    }
    // Reopened: paths inside the root pass the check, values persist.
    const auto reopened = VeltorRuntime::openDefaults(context);
    EXPECT_EQ(reopened->value(QStringLiteral("customBioToolsDirectory")).toString(), root + "/tools");
    EXPECT_EQ(reopened->integer(QStringLiteral("runHistoryLimit")), 250);
}

TEST(VeltorRuntime, ProductionDefaultsAreTheVeltorSettingsFile)
{
    test::TestRoot test;
    const auto defaults = VeltorRuntime::openDefaults(VeltorRuntimeContext());
    EXPECT_EQ(defaults->fileName(), test.configHome() + "/Veltor/Veltor.conf");
}

// --- the process's own context, in a child process ------------------------------------

struct ChildRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs one DISABLED_IsolatedProcess test of this executable in a new process
// with `variables` added to the environment.
ChildRun runChild(const char* test, const QList<std::pair<QString, QString>>& variables)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_IsolatedProcess.") + QLatin1StringView(test)});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAllStandardOutput()),
            QString::fromLocal8Bit(child.readAllStandardError())};
}

QString reported(const ChildRun& run, const QString& key)
{
    for (const QString& line : run.output.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return QStringLiteral("<not reported>");
}

TEST_F(IsolatedRuntime, ProcessEnvironmentSwitchesIsolationOn)
{
    const ChildRun run = runChild(
        "ReportContext",
        {{QStringLiteral("VELTOR_TEST_ROOT"), root}, {QStringLiteral("VELTOR_TEST_RESUME_JOBS"), QStringLiteral("1")}});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(reported(run, QStringLiteral("root")), root);
    EXPECT_EQ(reported(run, QStringLiteral("resume")), QStringLiteral("1"));
    EXPECT_EQ(reported(run, QStringLiteral("home")), root + "/Home");
    EXPECT_EQ(reported(run, QStringLiteral("defaults")), root + u'/' + *context.defaultsSuiteName() + ".conf");
}

TEST_F(IsolatedRuntime, InvalidIsolationRefusesStartup)
{
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(test.path() + "/link").constData()), 0);
    const ChildRun run = runChild("ReportContext", {{QStringLiteral("VELTOR_TEST_ROOT"), test.path() + "/link"}});
    EXPECT_EQ(run.exitCode, 78);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Veltor: invalid test isolation configuration; startup refused.\n")))
        << run.errors.toStdString();
}

TEST_F(IsolatedRuntime, StoredPathOutsideTheRootEndsTheProcessAtFirstUseOfDefaults)
{
    {
        QSettings stored(root + u'/' + *context.defaultsSuiteName() + ".conf", QSettings::IniFormat);
        stored.setValue(QStringLiteral("relative"), QStringLiteral("some/relative/path"));
        stored.setValue(QStringLiteral("url"), QStringLiteral("file:///etc/passwd"));
        stored.setValue(QStringLiteral("nested"),
                        QVariantList{1, QVariantList{QStringLiteral("ok"), QStringLiteral("/etc/passwd")}});
    }
    const ChildRun run = runChild("OpenDefaults", {{QStringLiteral("VELTOR_TEST_ROOT"), root}});
    EXPECT_EQ(run.exitCode, 78);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Veltor: test I/O target outside owned root; operation refused.\n"
                                                   "Rejected test path: /etc/passwd\n")))
        << run.errors.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("opened")));

    // Without the outside path the same store opens.
    QSettings(root + u'/' + *context.defaultsSuiteName() + ".conf", QSettings::IniFormat)
        .remove(QStringLiteral("nested"));
    const ChildRun clean = runChild("OpenDefaults", {{QStringLiteral("VELTOR_TEST_ROOT"), root}});
    EXPECT_EQ(clean.exitCode, 0) << clean.errors.toStdString();
    EXPECT_TRUE(clean.output.contains(QStringLiteral("opened")));
}

// Entry points of the child processes above; disabled, so they run only when a
// test starts them with the isolation variables set.
TEST(DISABLED_IsolatedProcess, ReportContext)
{
    const VeltorRuntimeContext& context = VeltorRuntimeContext::current();
    std::printf("root=%s\nresume=%d\nhome=%s\ndefaults=%s\n", qPrintable(context.testRoot().value_or(QString())),
                int(context.allowsAutomaticResume()), qPrintable(VeltorRuntime::homeDirectory()),
                qPrintable(VeltorRuntime::defaults().fileName()));
    std::fflush(stdout);
}

TEST(DISABLED_IsolatedProcess, OpenDefaults)
{
    VeltorRuntime::defaults();
    std::printf("opened\n");
    std::fflush(stdout);
}

} // namespace
} // namespace veltor
