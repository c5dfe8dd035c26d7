#include "Platform/ThermalState.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(ThermalState, TheWorstReachedTripPointDecides)
{
    test::TestRoot root;
    auto zone = [&](const QString& name, const QByteArray& temperature,
                    const QList<std::pair<QByteArray, QByteArray>>& trips) {
        root.writeFile(QStringLiteral("thermal/%1/temp").arg(name), temperature + '\n');
        for (int i = 0; i < trips.size(); ++i) {
            root.writeFile(QStringLiteral("thermal/%1/trip_point_%2_type").arg(name).arg(i), trips[i].first + '\n');
            root.writeFile(QStringLiteral("thermal/%1/trip_point_%2_temp").arg(name).arg(i), trips[i].second + '\n');
        }
    };
    const QString folder = root.path() + QStringLiteral("/thermal");
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::nominal) << "no zones";

    zone(QStringLiteral("thermal_zone0"), "45000", {{"passive", "80000"}, {"critical", "100000"}});
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::nominal);

    zone(QStringLiteral("thermal_zone1"), "85000", {{"passive", "80000"}, {"hot", "90000"}, {"critical", "0"}});
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::fair) << "an unset trip point counts for nothing";

    zone(QStringLiteral("thermal_zone2"), "95000", {{"active", "50000"}, {"hot", "90000"}});
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::serious);

    zone(QStringLiteral("thermal_zone3"), "garbage", {{"critical", "1"}});
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::serious) << "an unreadable zone is skipped";

    zone(QStringLiteral("thermal_zone4"), "105000", {{"critical", "100000"}});
    EXPECT_EQ(ThermalInfo::fromThermalClass(folder), ThermalState::critical);
}

} // namespace
} // namespace veltor
