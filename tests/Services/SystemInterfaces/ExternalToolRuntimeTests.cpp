#include "Services/SystemInterfaces/ExternalToolRuntime.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Tools/ToolStatus.h"
#include "Services/Tools/ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

// The first bytes of an ELF file built for `machine` (little-endian).
QByteArray elfHeader(quint16 machine)
{
    QByteArray header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 2; // 64-bit
    header[5] = 1; // little-endian
    header[6] = 1;
    header[18] = char(machine & 0xff);
    header[19] = char(machine >> 8);
    return header;
}

TEST(ExternalToolRuntime, ForeignMachineAnywhereInTheChainIsRefused)
{
    ToolTree tree;
    const std::optional<quint16> host = ExternalToolRuntime::elfMachine(QStringLiteral("/usr/bin/samtools"));
    ASSERT_TRUE(host);
    const quint16 foreign = *host == 62 ? 183 : 62; // x86-64 / AArch64
    const QString binary = tree.write(QStringLiteral("bin/foreign"), elfHeader(foreign), 0755);
    const QString script = tree.executable(QStringLiteral("bin/script"), "");
    tree.write(QStringLiteral("bin/wrapped"), "#!" + binary.toUtf8() + " -x\nexit 0\n", 0755);
    tree.link(QStringLiteral("wrapped"), QStringLiteral("bin/link"));

    EXPECT_TRUE(ExternalToolRuntime::isHostNativeExecutionChain(QStringLiteral("/usr/bin/samtools")));
    EXPECT_TRUE(ExternalToolRuntime::isHostNativeExecutionChain(script)); // through /bin/sh
    EXPECT_FALSE(ExternalToolRuntime::isHostNativeExecutionChain(binary));
    EXPECT_FALSE(ExternalToolRuntime::isHostNativeExecutionChain(tree.path(QStringLiteral("bin/link"))));
    EXPECT_EQ(ExternalToolRuntime::scriptExecutionTarget(tree.path(QStringLiteral("bin/wrapped"))), binary);

    // A script that names itself ends the chain instead of looping.
    const QString self = tree.path(QStringLiteral("bin/self"));
    tree.write(QStringLiteral("bin/self"), "#!" + self.toUtf8() + "\n", 0755);
    EXPECT_TRUE(ExternalToolRuntime::isHostNativeExecutionChain(self));

    // The warm-up test says so and starts nothing.
    ToolWarmupTestCase testCase;
    testCase.toolName = QStringLiteral("bwa");
    testCase.command = {tree.path(QStringLiteral("bin/link"))};
    testCase.acceptedExitCodes = {0};
    const auto outcome = ToolWarmupTestRunner::testSingleTool(testCase, CancellationToken::none());
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.errorMessage, ToolWarmupTestRunner::architectureIssue(binary));
    EXPECT_TRUE(outcome.errorMessage);
}

} // namespace
} // namespace veltor
