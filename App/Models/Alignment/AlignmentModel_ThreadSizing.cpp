// The aligner threads and sort memory the FASTQ screen shows and the user's
// thread override, from the machine's hardware profile and resource budget.
#include "App/Models/AlignmentModel.h"

#include "App/Models/Workspace/WorkspaceModel.h"

#include <algorithm>

namespace veltor {

void AlignmentModel::setAlignThreadOverride(int value)
{
    if (m_alignThreadOverride == value)
        return;
    m_alignThreadOverride = value;
    emit alignThreadOverrideChanged();
}

void AlignmentModel::setHardwareDetection(HardwareDetection detection)
{
    m_hardwareDetection = std::move(detection);
    m_cachedHardware.reset();
    m_cachedHardwareTempPath.reset();
}

// Detection reads processor, memory and volume facts, so it runs once per
// temporary folder; the memory inside stays as measured then.
HardwareInfo AlignmentModel::detectedHardware() const
{
    const QString tempPath = m_workspace ? m_workspace->tempDirectory() : QStringLiteral("/tmp");
    if (m_cachedHardware && m_cachedHardwareTempPath == tempPath)
        return *m_cachedHardware;
    m_cachedHardware = m_hardwareDetection ? m_hardwareDetection(tempPath) : HardwareDetector::detect(tempPath);
    m_cachedHardwareTempPath = tempPath;
    return *m_cachedHardware;
}

// The budget is captured anew on every query so that the current resource
// profile and memory pressure count.
ComputeProfile AlignmentModel::computeProfile() const
{
    const HardwareInfo hw = detectedHardware();
    return ComputeProfile::make(hw, m_budgetCapture ? m_budgetCapture() : ExecutionResourceBudget::current());
}

int AlignmentModel::autoAlignThreads() const
{
    return computeProfile().alignmentThreads();
}

int AlignmentModel::maxAlignThreads() const
{
    return autoAlignThreads();
}

AlignmentModel::AlignResources AlignmentModel::safeAlignResources() const
{
    const ComputeProfile profile = computeProfile();
    const std::optional<int> manual =
        m_alignThreadOverride >= 1 ? std::optional<int>(m_alignThreadOverride) : std::nullopt;
    const int threads = profile.alignmentThreads(manual);
    return {threads, profile.sortMemoryMB(threads)};
}

void AlignmentModel::reduceAlignThreads()
{
    setAlignThreadOverride(std::max(1, safeAlignResources().threads - 1));
}

void AlignmentModel::increaseAlignThreads()
{
    setAlignThreadOverride(std::min(maxAlignThreads(), safeAlignResources().threads + 1));
}

void AlignmentModel::resetAlignThreads()
{
    setAlignThreadOverride(0);
}

} // namespace veltor
