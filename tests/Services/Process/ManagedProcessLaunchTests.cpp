// Putting the supervisor in front of a tool.
#include "Services/Process/ManagedProcessLaunch.h"

#include "Models/VeltorError.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "support/TestPaths.h"
#include "support/TestRoot.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>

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
    EXPECT_EQ(process.arguments(), (QStringList {QStringLiteral("/bin/echo"), QStringLiteral("a b"), QStringLiteral("c")}));
    EXPECT_TRUE(ManagedProcessLaunch::isSupervised(process));

    ChildProcess bare;
    bare.setExecutable(QStringLiteral("/bin/true"));
    ManagedProcessLaunch::prepare(bare);
    EXPECT_EQ(bare.arguments(), QStringList {QStringLiteral("/bin/true")});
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
        EXPECT_EQ(process.arguments(), QStringList {QStringLiteral("x")});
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
        EXPECT_EQ(error, VeltorError(VeltorError::MissingTool {QStringLiteral("VeltorProcessSupervisor")}));
    }
    EXPECT_EQ(process.executable(), QStringLiteral("/bin/true"));
    EXPECT_FALSE(ManagedProcessLaunch::isSupervised(process));

    // A supervisor that is there but cannot be executed counts as missing too.
    root.writeFile(QStringLiteral("VeltorProcessSupervisor"), "#!/bin/sh\n", false);
    EXPECT_THROW(ManagedProcessLaunch::prepare(process), VeltorError);
}

} // namespace
} // namespace veltor::test
