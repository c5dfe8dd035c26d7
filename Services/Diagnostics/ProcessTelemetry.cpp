#include "Services/Diagnostics/ProcessTelemetry.h"

#include "Platform/MountTable.h"

#include "Platform/ProcessInfo.h"
#include "Platform/ThermalState.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Logging.h"
#include "Services/Diagnostics/DiagnosticErrorIdentity.h"
#include "Services/Diagnostics/DiagnosticEventStore.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Process/SystemMemoryPressureMonitor.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <algorithm>
#include <deque>
#include <set>

VELTOR_LOGGING_CATEGORY(lcProcessTelemetry, "ProcessTelemetry")

namespace veltor {
namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString cpuPercent(quint64 cpu, quint64 previousCPU, quint64 now, quint64 previousTime)
{
    const double percent = static_cast<double>(cpu - previousCPU) / static_cast<double>(now - previousTime) * 100.0;
    return QString::asprintf("%.2f", percent);
}

void addDiskCounters(QMap<QString, QString>& fields, const ProcessResourceUsage& usage)
{
    // /proc/<pid>/io can be unreadable (another user's process); then the
    // counters are unknown, which is not the same as zero.
    if (!usage.io)
        return;
    fields.insert(QStringLiteral("diskReadBytes"), QString::number(usage.io->readBytes));
    fields.insert(QStringLiteral("diskWriteBytes"), QString::number(usage.io->writeBytes));
}

} // namespace

ProcessTelemetry::ProcessTelemetry(const QUuid& processID, const QStringList& arguments,
                                   const QString& workingDirectory, std::optional<DiagnosticCorrelation> context,
                                   DiagnosticEventStore* store, std::chrono::milliseconds samplingInterval)
    : m_processID(processID)
    , m_executable(arguments.isEmpty() ? QStringLiteral("process") : diagnostics::lastPathComponent(arguments.first()))
    , m_context(std::move(context))
    , m_workingDirectory(workingDirectory)
    , m_origin(diagnostics::monotonicNanoseconds())
    , m_store(store ? *store : RuntimeDiagnostics::store())
    , m_interval(samplingInterval)
{
    emitEvent(QStringLiteral("process.launch_requested"),
              {{QStringLiteral("argumentCount"), QString::number(std::max<qsizetype>(0, arguments.size() - 1))}});
}

ProcessTelemetry::~ProcessTelemetry()
{
    {
        std::lock_guard lock(m_lock);
        m_timerStopping = true;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable())
        m_timer.join();
}

QString ProcessTelemetry::durationMilliseconds() const
{
    return QString::number((diagnostics::monotonicNanoseconds() - m_origin) / 1'000'000);
}

void ProcessTelemetry::emitEvent(const QString& event, QMap<QString, QString> fields) noexcept
{
    try {
        fields.insert(QStringLiteral("processID"), json::uuidText(m_processID));
        fields.insert(QStringLiteral("executable"), m_executable);
        m_store.record(event, m_context, fields);
    } catch (...) {
        qCCritical(lcProcessTelemetry) << "a telemetry event was lost";
    }
}

void ProcessTelemetry::stopTimerLocked()
{
    m_timerStopping = true;
    m_timerWake.notify_all();
}

void ProcessTelemetry::didStart(pid_t pid) noexcept
{
    try {
        std::lock_guard lock(m_lock);
        // After a launch failure the run has ended: nothing may follow it.
        if (m_started || m_finished)
            return;
        m_pid = pid;
        m_started = true;
        emitEvent(
            QStringLiteral("process.started"),
            {{QStringLiteral("pid"), QString::number(pid)}, {QStringLiteral("pidRole"), QStringLiteral("supervisor")}});
        if (!m_timerStopping)
            m_timer = std::thread([this] { timerLoop(); });
    } catch (...) {
        // Without a sampling thread the run simply has no resource samples.
        qCWarning(lcProcessTelemetry) << "resource sampling could not start";
    }
}

void ProcessTelemetry::launchFailed(const std::exception_ptr& error) noexcept
{
    const DiagnosticErrorIdentity identity = DiagnosticErrorIdentity::of(error);
    launchFailed(identity.domain, identity.code);
}

void ProcessTelemetry::launchFailed(const std::exception& error) noexcept
{
    const DiagnosticErrorIdentity identity = DiagnosticErrorIdentity::of(error);
    launchFailed(identity.domain, identity.code);
}

void ProcessTelemetry::launchFailed(const QString& domain, qint64 code) noexcept
{
    std::lock_guard lock(m_lock);
    m_finished = true;
    stopTimerLocked();
    emitEvent(QStringLiteral("process.launch_failed"),
              {{QStringLiteral("errorDomain"), domain},
               {QStringLiteral("errorCode"), QString::number(code)},
               {QStringLiteral("durationMilliseconds"), durationMilliseconds()}});
}

void ProcessTelemetry::requestCancellation(const QString& reason) noexcept
{
    std::lock_guard lock(m_lock);
    if (m_finished || m_cancellationRequested)
        return;
    m_cancellationRequested = true;
    emitEvent(QStringLiteral("process.cancel_requested"),
              {{QStringLiteral("reason"), reason},
               {QStringLiteral("pid"), m_pid ? QString::number(*m_pid) : QStringLiteral("not_started")}});
}

void ProcessTelemetry::terminated(pid_t pid, qint32 exitCode, bool signal) noexcept
{
    std::lock_guard lock(m_lock);
    if (m_finished)
        return;
    if (!m_started) {
        m_pid = pid;
        m_started = true;
        emitEvent(
            QStringLiteral("process.started"),
            {{QStringLiteral("pid"), QString::number(pid)}, {QStringLiteral("pidRole"), QStringLiteral("supervisor")}});
    }
    m_finished = true;
    stopTimerLocked();
    emitEvent(QStringLiteral("process.exited"),
              {{QStringLiteral("pid"), QString::number(pid)},
               {QStringLiteral("exitCode"), QString::number(exitCode)},
               {QStringLiteral("terminatedBySignal"), boolText(signal)},
               {QStringLiteral("cancellationRequested"), boolText(m_cancellationRequested)},
               {QStringLiteral("durationMilliseconds"), durationMilliseconds()}});
}

void ProcessTelemetry::outputDrained(const ProcessRunner::Result& result) noexcept
{
    try {
        emitEvent(QStringLiteral("process.output_drained"),
                  {{QStringLiteral("durationMilliseconds"), durationMilliseconds()},
                   {QStringLiteral("outputTruncated"), boolText(result.outputTruncated)},
                   {QStringLiteral("outputCaptureComplete"), boolText(!result.outputCaptureError.has_value())},
                   {QStringLiteral("archiveCount"), QString::number(result.outputFiles.size())},
                   {QStringLiteral("wasCancelled"), boolText(result.wasCancelled)}});
    } catch (...) {
        qCCritical(lcProcessTelemetry) << "a telemetry event was lost";
    }
}

void ProcessTelemetry::timerLoop()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_timerWake.wait_for(lock, m_interval, [this] { return m_timerStopping; }))
            return;
        lock.unlock();
        try {
            sample();
        } catch (...) {
            qCWarning(lcProcessTelemetry) << "a resource sample failed";
        }
        lock.lock();
    }
}

void ProcessTelemetry::sample()
{
    std::lock_guard sampling(m_samplingLock);
    pid_t pid = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_finished || !m_pid)
            return;
        pid = *m_pid;
    }

    QMap<QString, QString> fields{{QStringLiteral("pid"), QString::number(pid)},
                                  {QStringLiteral("sampleScope"), QStringLiteral("supervisor_pid")},
                                  {QStringLiteral("durationMilliseconds"), durationMilliseconds()}};
    int error = 0;
    if (const auto usage = ProcessInfo::resourceUsage(pid, &error)) {
        const quint64 now = diagnostics::monotonicNanoseconds();
        const quint64 cpu = usage->userNanoseconds + usage->systemNanoseconds;
        fields.insert(QStringLiteral("residentBytes"), QString::number(usage->residentBytes));
        addDiskCounters(fields, *usage);
        if (m_previousCPU && m_previousTime && cpu >= *m_previousCPU && *m_previousTime < now)
            fields.insert(QStringLiteral("cpuPercent"), cpuPercent(cpu, *m_previousCPU, now, *m_previousTime));
        m_previousCPU = cpu;
        m_previousTime = now;
    } else {
        fields.insert(QStringLiteral("resourceSampleErrorCode"), QString::number(error));
    }
    if (const auto& monitor = VeltorRuntimeContext::current().memoryPressureMonitor())
        fields.insert(QStringLiteral("memoryPressure"), toRaw(monitor->current()));
    fields.insert(QStringLiteral("thermalState"), QString::number(static_cast<int>(ThermalInfo::current())));
    // statvfs of the folder itself: QStorageInfo goes through the mount table,
    // which can name another file system in a chroot or container.
    if (!m_workingDirectory.isEmpty())
        if (const auto capacity = MountTable::capacity(m_workingDirectory))
            fields.insert(QStringLiteral("workingVolumeAvailableBytes"), QString::number(capacity->availableBytes));

    {
        std::lock_guard lock(m_lock);
        if (m_finished)
            return;
        // Emitted under the lock, so no sample can follow "process.exited".
        emitEvent(QStringLiteral("process.resources"), fields);
    }
    sampleDescendants(pid);
}

void ProcessTelemetry::sampleDescendants(pid_t root)
{
    std::deque<pid_t> queue{root};
    std::set<pid_t> seen{root};
    bool limited = false;
    std::map<pid_t, ChildSample> samples;
    const auto limit = static_cast<std::size_t>(maximumDescendants);

    for (std::size_t index = 0; index < queue.size(); ++index) {
        if (seen.size() > limit + 1)
            break;
        const pid_t parent = queue[index];
        const std::vector<pid_t> children = ProcessInfo::children(parent);
        if (children.empty())
            continue;
        if (children.size() >= limit)
            limited = true;
        const std::size_t count = std::min(limit, children.size());
        for (std::size_t position = 0; position < count; ++position) {
            const pid_t child = children[position];
            if (child <= 0 || seen.count(child))
                continue;
            if (seen.size() > limit) {
                limited = true;
                break;
            }
            seen.insert(child);
            queue.push_back(child);
            const auto usage = ProcessInfo::resourceUsage(child);
            if (!usage)
                continue;
            const quint64 now = diagnostics::monotonicNanoseconds();
            const quint64 cpu = usage->userNanoseconds + usage->systemNanoseconds;
            QMap<QString, QString> fields{{QStringLiteral("pid"), QString::number(child)},
                                          {QStringLiteral("parentPID"), QString::number(parent)},
                                          {QStringLiteral("supervisorPID"), QString::number(root)},
                                          {QStringLiteral("sampleScope"), QStringLiteral("descendant_snapshot")},
                                          {QStringLiteral("residentBytes"), QString::number(usage->residentBytes)}};
            addDiskCounters(fields, *usage);
            if (const auto name = ProcessInfo::commandName(child); name && !name->isEmpty())
                fields.insert(QStringLiteral("sampledExecutable"), *name);
            // A reused pid has another start time: no percentage against the old process.
            const auto previous = m_childSamples.find(child);
            if (previous != m_childSamples.end() && previous->second.startTicks == usage->startTicks
                && cpu >= previous->second.cpu && previous->second.time < now) {
                fields.insert(QStringLiteral("cpuPercent"),
                              cpuPercent(cpu, previous->second.cpu, now, previous->second.time));
            }
            samples[child] = {usage->startTicks, cpu, now};
            std::lock_guard lock(m_lock);
            if (m_finished)
                return;
            emitEvent(QStringLiteral("process.resources"), fields);
        }
    }
    m_childSamples = std::move(samples);
    if (limited) {
        std::lock_guard lock(m_lock);
        if (!m_finished) {
            emitEvent(QStringLiteral("process.resource_snapshot_limited"),
                      {{QStringLiteral("maximumDescendants"), QString::number(maximumDescendants)}});
        }
    }
}

} // namespace veltor
