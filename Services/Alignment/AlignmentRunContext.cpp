#include "Services/Alignment/AlignmentRunContext.h"

#include <QUuid>

#include <algorithm>

namespace veltor {

AlignmentRunResources AlignmentRunResources::capture(const QString& tempDirectory,
                                                     const AlignmentRunPreferences& preferences,
                                                     std::optional<int> manualThreadOverride)
{
    const HardwareInfo hw = HardwareDetector::detect(tempDirectory);
    return derive(hw, ExecutionResourceBudget::capture(preferences.resourceProfile), manualThreadOverride);
}

AlignmentRunResources AlignmentRunResources::derive(const HardwareInfo& hw, const ExecutionResourceBudget& budget,
                                                    std::optional<int> manualThreadOverride)
{
    AlignmentRunResources resources;
    resources.hw = hw;
    resources.computeProfile = ComputeProfile::make(hw, budget);
    const ComputeProfile& profile = resources.computeProfile;
    const std::optional<int> manual =
        manualThreadOverride && *manualThreadOverride >= 1 ? manualThreadOverride : std::nullopt;
    resources.safeThreads = profile.alignmentThreads(manual);
    resources.sortMemMB = profile.sortMemoryMB(resources.safeThreads);
    resources.fixmateThreads = profile.fixmateThreads(resources.safeThreads);
    resources.javaHeapGB = budget.recommendedJavaHeapGB(6, 2);
    return resources;
}

void AlignmentExecutionContext::applyResources(const AlignmentRunResources& resources)
{
    hw = resources.hw;
    computeProfile = resources.computeProfile;
    safeThreads = resources.safeThreads;
    sortMemMB = resources.sortMemMB;
    cpu = QString::number(resources.safeThreads);
    fixmateT = QString::number(resources.fixmateThreads);
    javaHeapGB = resources.javaHeapGB;
}

namespace AlignmentRunNaming {

QString readGroupLine(const QString& base)
{
    return QStringLiteral("@RG\\tID:") + base + QStringLiteral("\\tSM:") + base + QStringLiteral("\\tPL:ILLUMINA\\tLB:")
        + base + QStringLiteral("\\tPU:") + base;
}

QString newRunNamespace()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

} // namespace AlignmentRunNaming
} // namespace veltor
