#include "Platform/PowerState.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

TEST(PowerState, LowPowerOnlyWithTheLowPowerPlatformProfile)
{
    TestRoot root;
    const QString sys = root.file(QStringLiteral("sys"));
    EXPECT_FALSE(PowerState::lowPowerModeEnabled(sys));
    root.writeFile(QStringLiteral("sys/firmware/acpi/platform_profile"), "balanced\n");
    EXPECT_FALSE(PowerState::lowPowerModeEnabled(sys));
    root.writeFile(QStringLiteral("sys/firmware/acpi/platform_profile"), "low-power\n");
    EXPECT_TRUE(PowerState::lowPowerModeEnabled(sys));
}

} // namespace
} // namespace veltor::test
