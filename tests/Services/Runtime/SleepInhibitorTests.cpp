#include "Services/Runtime/SleepInhibitor.h"

#include "Platform/ProcessInfo.h"
#include "Services/Core/Error.h"

#include "TestProcesses.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor {
namespace {

// Whatever this machine offers (logind, systemd-inhibit or nothing), taking and
// releasing an inhibition either works or says why, and leaves no process.
TEST(SleepInhibitor, SystemInhibitorHoldsOrSaysWhyAndLeavesNothingBehind)
{
    const auto before = ProcessInfo::children(::getpid());
    try {
        auto hold = SleepInhibitor::system()->acquire(QStringLiteral("Veltor: test"));
        EXPECT_TRUE(hold);
        hold.reset();
    } catch (const Error& error) {
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    EXPECT_TRUE(test::waitUntil([&] { return ProcessInfo::children(::getpid()) == before; }));
}

} // namespace
} // namespace veltor
