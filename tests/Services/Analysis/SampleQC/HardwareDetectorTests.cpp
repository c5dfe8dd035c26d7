#include "Services/Analysis/SampleQC/HardwareDetector.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(HardwareDetector, DetectsThisMachineWithinTheLowMemoryCap)
{
    test::TestRoot test;
    const HardwareInfo info = HardwareDetector::detect(test.path());
    EXPECT_GE(info.pCores, 1);
    EXPECT_GT(info.physicalRAMBytes, 0u);
    EXPECT_LE(info.availableRAMBytes, info.physicalRAMBytes);
    EXPECT_GE(info.bwaThreads, 1);
    EXPECT_GE(info.fixmateThreads, 1);
    EXPECT_GE(info.sortMemMB, 256);
    if (info.availableRAMBytes < HardwareDetector::lowMemoryBytes) {
        EXPECT_LE(info.bwaThreads, 4);
        EXPECT_LE(info.fixmateThreads, 4);
    }
    EXPECT_EQ(info.sortUnbuffered, HardwareDetector::isInternalDrive(test.path()));
}

TEST(HardwareDetector, UnreadableVolumeHasNoFreeSpaceAndFallsBackByPrefix)
{
    EXPECT_EQ(HardwareDetector::freeDiskGB(QStringLiteral("/nonexistent/volume/path")), 0);
    EXPECT_FALSE(HardwareDetector::isInternalDrive(QStringLiteral("/nonexistent/volume/path")));
    EXPECT_GE(HardwareDetector::freeDiskGB(QStringLiteral("/")), 0);
}

} // namespace
} // namespace veltor
