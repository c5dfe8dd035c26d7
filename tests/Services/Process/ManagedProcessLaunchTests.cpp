// Putting the supervisor in front of a tool.
#include "Services/Process/ManagedProcessLaunch.h"

#include "Models/VeltorError.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "support/TestPaths.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace veltor::test {
namespace {

TEST(ManagedProcessLaunch, FindsTheSupervisorBesideTheExecutable)
{
    const auto path = ManagedProcessLaunch::supervisorPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QDir::cleanPath(*path), QDir::cleanPath(binDir() + QStringLiteral("/VeltorProcessSupervisor")));
}

TEST(ManagedProcessLaunch, PrepareRunsTheToolBehindTheSupervisor)
{
    ChildProcess process;
    process.setExecutable(QStringLiteral("/bin/echo"));
    process.setArguments({QStringLiteral("a b"), QStringLiteral("c")});
    EXPECT_FALSE(ManagedProcessLaunch::isSupervised(process));

    ManagedProcessLaunch::prepare(process);
    EXPECT_EQ(process.executable(), *ManagedProcessLaunch::supervisorPath());
    EXPECT_EQ(process.arguments(),
              (QStringList{QStringLiteral("--lifeline-fd=3"), QStringLiteral("/bin/echo"), QStringLiteral("a b"),
                           QStringLiteral("c")}));
    EXPECT_TRUE(ManagedProcessLaunch::isSupervised(process));

    ChildProcess bare;
    bare.setExecutable(QStringLiteral("/bin/true"));
    ManagedProcessLaunch::prepare(bare);
    EXPECT_EQ(bare.arguments(), (QStringList{QStringLiteral("--lifeline-fd=3"), QStringLiteral("/bin/true")}));
}

// The supervisor holds the lifeline's read end as descriptor 3; the tool has
// no descriptor beyond its three streams; the application's end is never
// inherited by a child of its own.
TEST(ManagedProcessLaunch, OnlyTheSupervisorGetsTheLifeline)
{
    const int lifeline = ManagedProcessLaunch::lifelineDescriptor();
    EXPECT_EQ(ManagedProcessLaunch::lifelineDescriptor(), lifeline); // made once
    ASSERT_GE(lifeline, 0);
    EXPECT_TRUE(::fcntl(lifeline, F_GETFD) & FD_CLOEXEC);
    char link[256] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(lifeline);
    ASSERT_GT(::readlink(self.c_str(), link, sizeof link - 1), 0);
    const QString pipe = QString::fromUtf8(link);
    ASSERT_TRUE(pipe.startsWith(QStringLiteral("pipe:"))) << link;

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ChildProcess process;
    process.setExecutable(QStringLiteral("/bin/sh"));
    process.setArguments(
        // No pipeline: the shell would hold its pipe ends while `ls` looks.
        {QStringLiteral("-c"), QStringLiteral("readlink /proc/$PPID/fd/3; ls /proc/$$/fd")});
    process.setStandardOutput(out[1]);
    ManagedProcessLaunch::prepare(process);
    process.launch();
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(out[0]);
    ASSERT_TRUE(process.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(process.terminationStatus(), 0);
    QList<QByteArray> lines = text.trimmed().split('\n');
    ASSERT_GE(lines.size(), 1) << text.toStdString();
    EXPECT_EQ(QString::fromUtf8(lines.takeFirst()), pipe);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{"0", "1", "2"})) << text.toStdString();
}

TEST(ManagedProcessLaunch, RefusesToolsThatCannotRunAndLeavesTheProcessUnchanged)
{
    TestRoot root;
    const QString plain = root.writeFile(QStringLiteral("plain.txt"), "text\n");
    const QString folder = root.file(QStringLiteral("folder"));
    QDir().mkpath(folder);
    const QString cases[] = {QString(), root.path() + QStringLiteral("/missing"), plain, folder,
                             QStringLiteral("bin/true")};
    for (const QString& tool : cases) {
        SCOPED_TRACE(tool.toStdString());
        ChildProcess process;
        process.setExecutable(tool);
        process.setArguments({QStringLiteral("x")});
        try {
            ManagedProcessLaunch::prepare(process);
            ADD_FAILURE() << "prepared";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
        EXPECT_EQ(process.executable(), tool);
        EXPECT_EQ(process.arguments(), QStringList{QStringLiteral("x")});
    }
}

TEST(ManagedProcessLaunch, MissingSupervisorIsAMissingTool)
{
    TestRoot root;
    ManagedProcessLaunch::SupervisorDirectoryOverride elsewhere(root.path());
    EXPECT_FALSE(ManagedProcessLaunch::supervisorPath().has_value());
    ChildProcess process;
    process.setExecutable(QStringLiteral("/bin/true"));
    try {
        ManagedProcessLaunch::prepare(process);
        ADD_FAILURE() << "prepared";
    } catch (const VeltorError& error) {
        EXPECT_EQ(error, VeltorError(VeltorError::MissingTool{QStringLiteral("VeltorProcessSupervisor")}));
    }
    EXPECT_EQ(process.executable(), QStringLiteral("/bin/true"));
    EXPECT_FALSE(ManagedProcessLaunch::isSupervised(process));

    // A supervisor that is there but cannot be executed counts as missing too.
    root.writeFile(QStringLiteral("VeltorProcessSupervisor"), "#!/bin/sh\n", false);
    EXPECT_THROW(ManagedProcessLaunch::prepare(process), VeltorError);
}

} // namespace
} // namespace veltor::test
