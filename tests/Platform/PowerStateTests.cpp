#include "Platform/PowerState.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

// Writes one thermal zone with its temperature and trip points (millidegrees).
void writeZone(const TestRoot& root, int zone, const char* temperature,
               std::initializer_list<std::pair<const char*, const char*>> trips)
{
    const QString folder = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(zone);
    root.writeFile(folder + QStringLiteral("temp"), QByteArray(temperature) + '\n');
    int index = 0;
    for (const auto& [type, value] : trips) {
        root.writeFile(folder + QStringLiteral("trip_point_%1_type").arg(index), QByteArray(type) + '\n');
        root.writeFile(folder + QStringLiteral("trip_point_%1_temp").arg(index), QByteArray(value) + '\n');
        ++index;
    }
}

TEST(PowerState, NominalAndOffWhenSysSaysNothing)
{
    TestRoot root;
    EXPECT_EQ(PowerState::thermalState(root.file(QStringLiteral("sys"))), ThermalState::nominal);
    EXPECT_FALSE(PowerState::lowPowerModeEnabled(root.file(QStringLiteral("sys"))));
    // A zone without trip points tells nothing either.
    writeZone(root, 0, "99000", {});
    EXPECT_EQ(PowerState::thermalState(root.file(QStringLiteral("sys"))), ThermalState::nominal);
}

TEST(PowerState, WorstZoneDecides)
{
    struct Case {
        const char* temperature;
        ThermalState state;
    };
    const Case cases[] = {
        {"40000", ThermalState::nominal},
        {"85000", ThermalState::fair},
        {"95000", ThermalState::serious},
        {"105000", ThermalState::critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        TestRoot root;
        writeZone(root, 0, "30000", {{"critical", "105000"}});
        writeZone(root, 1, c.temperature,
                  {{"active", "50000"}, {"passive", "85000"}, {"hot", "95000"}, {"critical", "105000"}, {"hot", "0"}});
        EXPECT_EQ(PowerState::thermalState(root.file(QStringLiteral("sys"))), c.state);
    }
}

TEST(PowerState, LowPowerPlatformProfile)
{
    TestRoot root;
    root.writeFile(QStringLiteral("sys/firmware/acpi/platform_profile"), "balanced\n");
    EXPECT_FALSE(PowerState::lowPowerModeEnabled(root.file(QStringLiteral("sys"))));
    root.writeFile(QStringLiteral("sys/firmware/acpi/platform_profile"), "low-power\n");
    EXPECT_TRUE(PowerState::lowPowerModeEnabled(root.file(QStringLiteral("sys"))));
}

} // namespace
} // namespace veltor::test
