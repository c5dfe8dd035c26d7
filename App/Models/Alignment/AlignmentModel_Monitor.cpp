#include "App/Models/AlignmentModel.h"

#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "Services/Process/ExecutionResourceBudget.h"

namespace veltor {

namespace detail {

// The free-memory watch of one alignment: a wake every 30 seconds.
struct AlignmentRAMMonitor {
    std::unique_ptr<ProgressHeartbeatScheduler::Wake> wake;
    std::optional<double> lastStatusLine; // on the scheduler's clock
    bool cancelled = false;
};

} // namespace detail

namespace {

constexpr double monitorIntervalSeconds = 30;
constexpr quint64 gibibyte = 1ULL << 30;
constexpr quint64 lowMemoryWarningBytes = 2 * gibibyte;

} // namespace

void AlignmentModel::startRAMMonitor()
{
    stopRAMMonitor();
    if (!m_operation)
        return;
    m_ramMonitor = std::make_shared<detail::AlignmentRAMMonitor>();
    scheduleRAMMonitorCycle(m_ramMonitor);
}

void AlignmentModel::stopRAMMonitor()
{
    if (!m_ramMonitor)
        return;
    m_ramMonitor->cancelled = true;
    m_ramMonitor->wake.reset();
    m_ramMonitor.reset();
}

bool AlignmentModel::isRAMMonitorRunning() const
{
    return m_ramMonitor && !m_ramMonitor->cancelled;
}

void AlignmentModel::scheduleRAMMonitorCycle(const std::shared_ptr<detail::AlignmentRAMMonitor>& monitor)
{
    std::weak_ptr<detail::AlignmentRAMMonitor> weak = monitor;
    monitor->wake = alignmentScheduler()->wakeAfter(this, monitorIntervalSeconds, [this, weak] {
        if (const std::shared_ptr<detail::AlignmentRAMMonitor> monitor = weak.lock(); monitor && !monitor->cancelled)
            ramMonitorCycle(monitor);
    });
}

void AlignmentModel::ramMonitorCycle(const std::shared_ptr<detail::AlignmentRAMMonitor>& monitor)
{
    // The loop outlives the pipeline until it is stopped, but stays silent
    // while no operation is processing. A reading of /proc/meminfo is a
    // single small read, cheap enough for this thread.
    if (m_operation && m_operation->isProcessing()) {
        const quint64 freeBytes =
            m_availableMemory ? m_availableMemory() : ExecutionResourceBudget::detectAvailableMemoryBytes();
        const quint64 freeGB = freeBytes / gibibyte;
        const double now = alignmentScheduler()->now();
        if (developerMenuShown()
            && (!monitor->lastStatusLine || now - *monitor->lastStatusLine >= monitorIntervalSeconds)) {
            if (m_alignPipelineStartTime) {
                const qint64 seconds =
                    std::max<qint64>(0, m_alignPipelineStartTime->secsTo(QDateTime::currentDateTime()));
                logLine(QString::asprintf("[%02d:%02d]", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60))
                        + QStringLiteral(" RAM frei: ") + QString::number(freeGB) + QStringLiteral(" GB ")
                        + (freeGB > 4 ? QStringLiteral("✓") : QStringLiteral("⚠️")));
            }
            monitor->lastStatusLine = now;
        }
        if (freeBytes < lowMemoryWarningBytes)
            logLine(QStringLiteral("⚠️ Freier RAM niedrig: ") + QString::number(freeGB)
                    + QStringLiteral(" GB, System swappt (Prozess läuft weiter)"));
        if (m_etaUpdater)
            m_etaUpdater();
    }
    if (!monitor->cancelled)
        scheduleRAMMonitorCycle(monitor);
}

} // namespace veltor
