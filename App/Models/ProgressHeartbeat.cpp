#include "App/Models/ProgressHeartbeat.h"

#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeatBackoffState.h"
#include "Services/Process/FileSizeProbe.h"
#include "Services/Updates/DownloadStats.h"

#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace veltor {
namespace {

const std::array<QString, 10> spinnerFrames{
    QStringLiteral("⠋"), QStringLiteral("⠙"), QStringLiteral("⠹"), QStringLiteral("⠸"), QStringLiteral("⠼"),
    QStringLiteral("⠴"), QStringLiteral("⠦"), QStringLiteral("⠧"), QStringLiteral("⠇"), QStringLiteral("⠏"),
};

constexpr double previousRateWeight = 0.7;
constexpr double newRateWeight = 0.3;
constexpr int stallTicks = 4;
constexpr qint64 stallSeconds = 300;

// What one tick measured.
struct Measured {
    qint64 growth = 0;
    QString statistics;
};

// One running heartbeat. Owns itself: it deletes itself once cancelled, but
// never while one of its own callbacks is still on the stack (a log observer
// may cancel the handle from inside a tick).
class HeartbeatRun final : public QObject {
public:
    HeartbeatRun(AppState* appState, ProgressHeartbeatRequest request,
                 std::shared_ptr<ProgressHeartbeatScheduler> scheduler)
        : m_appState(appState), m_request(std::move(request)), m_scheduler(std::move(scheduler))
    {
        m_intervals = m_request.heartbeatIntervals.value_or(ProgressHeartbeatRequest::defaultIntervals());
        // An empty schedule has nothing to repeat; it takes the standard one.
        if (m_intervals.isEmpty())
            m_intervals = ProgressHeartbeatRequest::defaultIntervals();
        m_maxAdaptiveInterval =
            m_request.maxAdaptiveInterval.value_or(ProgressHeartbeatRequest::defaultMaxAdaptiveInterval);
        m_hasWatch = m_request.watchDir.has_value() || m_request.watchFile.has_value();
        m_promise.start();
    }

    std::shared_ptr<ProgressHeartbeatHandle> begin()
    {
        auto handle = std::make_shared<ProgressHeartbeatHandle>(m_token, m_promise.future());
        m_registration = m_token.onCancel([this] { cancelled(); });
        m_startTime = m_scheduler->now();
        if (m_hasWatch)
            measure([this](qint64 size) {
                m_baseline = size;
                startLoop();
            });
        else
            startLoop();
        return handle;
    }

private:
    // Runs on the cancelling thread, inside the token's cancel().
    void cancelled()
    {
        m_cancelled = true;
        // Finished here, so the handle's wait returns at once on any thread.
        m_promise.finish();
        if (QThread::currentThread() == thread())
            finish();
        else
            QMetaObject::invokeMethod(
                this, [this] { finish(); }, Qt::QueuedConnection);
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_wake.reset();
        // Waits only for a cancel callback running on another thread, which
        // never needs this thread.
        m_registration.reset();
        if (m_depth == 0)
            delete this;
    }

    // Every entry from the event loop goes through here.
    template <class Body> void enter(Body&& body)
    {
        ++m_depth;
        if (!m_cancelled)
            body();
        if (--m_depth == 0 && m_finished)
            delete this;
    }

    void measure(std::function<void(qint64)> use)
    {
        ProgressHeartbeatScheduler::Measurement work;
        if (m_request.sizeProbe)
            work = m_request.sizeProbe;
        else if (m_request.watchDir)
            work = [dir = *m_request.watchDir](const CancellationToken&) -> std::optional<qint64> {
                return FileSizeProbe::directorySize(dir);
            };
        else
            work = [file = *m_request.watchFile](const CancellationToken&) -> std::optional<qint64> {
                return FileSizeProbe::fileSizeBytes(file);
            };
        m_scheduler->measure(this, m_token, std::move(work),
                             [this, use = std::move(use)](Outcome<std::optional<qint64>> outcome) {
                                 enter([&] {
                                     // A failed measurement counts as nothing measured: 0 bytes.
                                     use(outcome.ok() ? outcome.value().value_or(0) : 0);
                                 });
                             });
    }

    void startLoop()
    {
        m_lastMeasuredTick = m_scheduler->now();
        m_scheduledInterval = m_intervals.first();
        sleep(m_scheduledInterval);
    }

    void sleep(quint64 seconds)
    {
        // A zero entry would spin; one second is the shortest sleep.
        const double duration = static_cast<double>(std::max<quint64>(seconds, 1));
        m_wake = m_scheduler->wakeAfter(this, duration, [this] { enter([this] { tick(); }); });
    }

    void tick()
    {
        const double elapsed = m_scheduler->now() - m_startTime;
        const QString& frame = spinnerFrames[static_cast<std::size_t>(m_tickNumber % spinnerFrames.size())];
        if (!m_hasWatch)
            return finishTick(elapsed, frame, std::nullopt, false);
        measure([this, elapsed, frame](qint64 size) { measured(elapsed, frame, size); });
    }

    void measured(double elapsed, const QString& frame, qint64 size)
    {
        const qint64 growth = std::max<qint64>(size - m_baseline, 0);
        const double now = m_scheduler->now();
        const double dt = now - m_lastMeasuredTick;
        m_lastMeasuredTick = now;
        if (dt > 0 && m_lastGrowth >= 0) {
            const double rate = static_cast<double>(growth - m_lastGrowth) / dt;
            m_smoothedRate = m_smoothedRate == 0 ? rate : previousRateWeight * m_smoothedRate + newRateWeight * rate;
        }
        const DownloadStats stats{growth, m_request.estimatedBytes.value_or(0), false, m_smoothedRate,
                                  std::trunc(elapsed)};
        const bool changed = growth != m_lastGrowth;
        m_lastGrowth = growth;
        finishTick(elapsed, frame, Measured{growth, stats.formatted()}, changed);
    }

    void finishTick(double elapsed, const QString& frame, const std::optional<Measured>& measurement, bool changed)
    {
        m_backoff.observe(m_hasWatch, changed, m_scheduledInterval, m_maxAdaptiveInterval);
        const qint64 wholeSeconds = static_cast<qint64>(std::trunc(elapsed));
        const bool stalled =
            m_request.warnOnStall && m_backoff.unchangedTicks > stallTicks && wholeSeconds >= stallSeconds;
        update(elapsed, frame, measurement, stalled);
        if (m_cancelled)
            return;
        if (stalled)
            m_backoff.rearmStallWarning();
        ++m_tickNumber;
        m_scheduledInterval = m_intervals[std::min<qsizetype>(m_tickNumber, m_intervals.size() - 1)];
        // A back-off ceiling of 0 leaves the schedule in charge.
        const bool backingOff = m_backoff.backoffActive && m_backoff.adaptiveInterval > 0;
        sleep(backingOff ? m_backoff.adaptiveInterval : m_scheduledInterval);
    }

    // The main-thread step of a tick. Any call below may reach an observer that
    // cancels the handle, so each one is followed by a check.
    void update(double elapsed, const QString& frame, const std::optional<Measured>& measurement, bool stalled)
    {
        if (!m_appState)
            return;
        const QString elapsedText = ProgressHeartbeat::elapsedText(elapsed);
        const QString& label = m_request.label;
        const QString operationLabel =
            m_request.operationLabel.value_or(label + QStringLiteral(" läuft · kann mehrere Minuten dauern"));

        if (m_request.operationTag) {
            OperationModel* operation = m_appState ? m_appState->operationModel() : nullptr;
            if (operation && operation->activeOperation()
                && operation->activeOperation()->tag == *m_request.operationTag)
                operation->advanceStep(operation->activeOperation()->step, operationLabel);
            if (m_cancelled)
                return;
        }

        if (m_request.logTicks) {
            const QString line = measurement
                ? QStringLiteral("  %1 %2 (%3) | %4").arg(frame, label, elapsedText, measurement->statistics)
                : QStringLiteral("  %1 %2 läuft (%3)").arg(frame, label, elapsedText);
            writeLog(line);
            if (m_cancelled)
                return;
        }

        if (measurement && m_request.stepProgressRange && m_request.estimatedBytes && *m_request.estimatedBytes > 0) {
            const auto [start, end] = *m_request.stepProgressRange;
            const double filled = std::min(
                static_cast<double>(measurement->growth) / static_cast<double>(*m_request.estimatedBytes), 1.0);
            if (OperationModel* operation = m_appState ? m_appState->operationModel() : nullptr)
                operation->updateStepProgress(start + (end - start) * filled);
            if (m_cancelled)
                return;
        }

        if (stalled)
            writeLog(QStringLiteral("  ⚠ %1 seit %2 keine Fortschritts-Änderung").arg(label, elapsedText));
    }

    void writeLog(const QString& line)
    {
        if (LogModel* log = m_appState ? m_appState->logModel() : nullptr)
            log->log(line, LogLevel::info, false, true);
    }

    QPointer<AppState> m_appState;
    const ProgressHeartbeatRequest m_request;
    const std::shared_ptr<ProgressHeartbeatScheduler> m_scheduler;
    QList<quint64> m_intervals;
    quint64 m_maxAdaptiveInterval = 0;
    bool m_hasWatch = false;

    CancellationToken m_token;
    CancellationToken::Registration m_registration;
    QPromise<void> m_promise;
    // Set by the cancelling thread, read here between steps.
    std::atomic<bool> m_cancelled{false};
    bool m_finished = false;
    int m_depth = 0; // own callbacks on the stack
    std::unique_ptr<ProgressHeartbeatScheduler::Wake> m_wake;

    double m_startTime = 0;
    qint64 m_baseline = 0;
    qint64 m_tickNumber = 0;
    double m_lastMeasuredTick = 0;
    qint64 m_lastGrowth = -1; // none measured yet
    double m_smoothedRate = 0;
    quint64 m_scheduledInterval = 0;
    ProgressHeartbeatBackoffState m_backoff;
};

} // namespace

std::shared_ptr<ProgressHeartbeatHandle> ProgressHeartbeat::start(AppState* appState, ProgressHeartbeatRequest request,
                                                                  std::shared_ptr<ProgressHeartbeatScheduler> scheduler)
{
    auto* run = new HeartbeatRun(appState, std::move(request),
                                 scheduler ? std::move(scheduler) : ProgressHeartbeatScheduler::system());
    return run->begin();
}

QString ProgressHeartbeat::elapsedText(double seconds)
{
    const qint64 whole = static_cast<qint64>(std::trunc(std::max(seconds, 0.0)));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

} // namespace veltor
