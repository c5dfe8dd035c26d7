#include "App/Models/OperationModel.h"

#include "Platform/ChildProcess.h"
#include "Platform/ProcessInfo.h"
#include "Services/Core/Error.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/StreamingRunner.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace veltor {

// ---- Cancellable unit of work -------------------------------------------------------

quint64 OperationModel::registerCancellableOperationTask(CancellationToken token, QFuture<void> finished)
{
    const quint64 generation = ++m_activeCancellableOperationGeneration;
    m_activeCancellableTask = std::move(token);
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, generation] {
        clearCancellableOperationTask(generation);
        watcher->deleteLater();
    });
    watcher->setFuture(finished);
    return generation;
}

void OperationModel::clearCancellableOperationTask(quint64 generation)
{
    // A newer registration or a cancel came in between: leave theirs alone.
    if (generation == m_activeCancellableOperationGeneration)
        m_activeCancellableTask.reset();
}

// ---- Process registration -----------------------------------------------------------------

quint64 OperationModel::beginActiveProcessRegistration()
{
    ++m_activeProcessGeneration;
    m_activeProcesses.clear();
    emit processesChanged();
    return m_activeProcessGeneration;
}

void OperationModel::stopProcess(const std::shared_ptr<ChildProcess>& process) const
{
    if (process)
        OwnedProcessGroup::terminate(*process);
}

void OperationModel::registerActiveProcess(const std::shared_ptr<ChildProcess>& process,
                                           std::optional<quint64> generation)
{
    if (!process)
        return;
    const bool current = !generation || *generation == m_activeProcessGeneration;
    if (current && !m_isCancelling) {
        m_activeProcesses.append(process);
        emit processesChanged();
        return;
    }
    // Launched after the user's cancel, or for work that was cancelled
    // meanwhile: it must not be left running.
    stopProcess(process);
}

void OperationModel::deregisterActiveProcesses(std::optional<quint64> generation)
{
    if (generation && *generation != m_activeProcessGeneration)
        return;
    m_activeProcessGeneration = (generation ? *generation : m_activeProcessGeneration) + 1;
    m_activeProcesses.clear();
    emit processesChanged();
}

void OperationModel::removeActiveProcess(const std::shared_ptr<ChildProcess>& process)
{
    if (process && m_activeProcesses.removeAll(process) > 0)
        emit processesChanged();
}

void OperationModel::setActiveProcess(std::shared_ptr<ChildProcess> process)
{
    if (m_activeProcess == process)
        return;
    m_activeProcess = std::move(process);
    emit processesChanged();
}

void OperationModel::addActiveRunner(std::shared_ptr<StreamingRunner> runner)
{
    if (!runner || m_activeRunners.contains(runner))
        return;
    m_activeRunners.append(std::move(runner));
    emit processesChanged();
}

void OperationModel::removeActiveRunner(const std::shared_ptr<StreamingRunner>& runner)
{
    if (m_activeRunners.removeAll(runner) > 0)
        emit processesChanged();
}

// ---- The user's cancel ------------------------------------------------------------------------

void OperationModel::cancelCurrentOperation()
{
    setCancelling(true);
    resolveRetryAlert(false);

    if (m_activeCancellableTask)
        m_activeCancellableTask->cancel();
    // The reserved run learns of the cancel from its own token, not from the
    // slot above nor from isCancelling, which the step's next operation resets.
    if (m_workflowExecutionID && m_workflowCancellation)
        m_workflowCancellation->cancel();
    ++m_activeCancellableOperationGeneration;
    m_activeCancellableTask.reset();

    ++m_activeProcessGeneration;
    ++m_processCancellationEpoch;

    if (m_activeProcess) {
        const auto process = m_activeProcess;
        stopProcess(process);
        m_activeProcess.reset();
    }
    // OwnedProcessGroup::terminate skips ended processes, pids below 2, the
    // application itself and processes whose identity cannot be read, and
    // stops supervised runs through their supervisor.
    for (const auto& process : std::as_const(m_activeProcesses))
        stopProcess(process);
    m_activeProcesses.clear();
    // StreamingRunner::terminate records the request ("user_requested"), marks
    // its cancellation state and stops its group gracefully.
    for (const auto& runner : std::as_const(m_activeRunners))
        runner->terminate();
    m_activeRunners.clear();
    emit processesChanged();

    stopCaffeinate();
    markOperationCancelled();

    const bool reserved = m_workflowExecutionID.has_value();
    if (m_pipelineRunState && m_pipelineRunState->isRunning != reserved) {
        m_pipelineRunState->isRunning = reserved;
        emit pipelineRunStateChanged();
    }
    setProcessing(reserved);
    setCurrentTask(QString());
    setBamTask(QString());

    if (m_activeOperation) {
        m_lastOperationSummary = label(m_activeOperation->section) + QStringLiteral(" · abgebrochen");
        m_lastOperationOutcome = OperationOutcome::cancelled;
        recordCalibration(*m_activeOperation, QStringLiteral("cancelled"));
    }
    m_lastOperationFinishedAt = QDateTime::currentDateTime();
    emit lastOperationChanged();
    setOperationStartedAt(std::nullopt);
    setActiveOperationValue(std::nullopt);

    if (!reserved) {
        endSleepAssertion();
        endAutomaticTerminationProtection();
    }

    m_showCancelConfirmation = false;
    clearOpenFolderOffers();
    m_pendingCancelDownloadLabel.reset();
    m_pendingCancelMessage.clear();
    m_pendingCancelHandler = nullptr;
    emit cancelConfirmationChanged();

    writeLog(QStringLiteral("⏹ Abgebrochen"), LogLevel::info);
}

// ---- Quit sweep ----------------------------------------------------------------------------------

void OperationModel::terminateDescendantsSyncNow(pid_t pid)
{
    // Breadth first from `pid`: identities are taken when found, so a signal
    // never reaches a process that merely reused a pid.
    std::vector<ProcessIdentity> found;
    std::deque<pid_t> queue{pid};
    while (!queue.empty()) {
        const pid_t parent = queue.front();
        queue.pop_front();
        for (const pid_t child : ProcessInfo::children(parent)) {
            const auto identity = ProcessInfo::identity(child);
            if (!identity || child <= 1)
                continue;
            found.push_back(*identity);
            queue.push_back(child);
        }
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        ProcessInfo::signalIfSame(*it, SIGTERM);
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        ProcessInfo::signalIfSame(*it, SIGKILL);
}

// ---- Retry-or-cancel prompt -------------------------------------------------------------------------

struct OperationModel::RetryAsk {
    QString step;
    QString error;
    CancellationToken token;
    std::function<void(bool)> answer;
    QUuid requestID;
    CancellationToken::Registration onCancel;
    bool answered = false;
};

namespace {
constexpr std::chrono::milliseconds retryPollInterval{100};
}

void OperationModel::askRetryOrCancel(const QString& step, const QString& error, const CancellationToken& token,
                                      std::function<void(bool)> answer)
{
    auto ask = std::make_shared<RetryAsk>();
    ask->step = step;
    ask->error = error;
    ask->token = token;
    ask->answer = std::move(answer);
    m_retryAsks.append(ask);
    if (token.isCancelled() || m_isCancelling) {
        finishRetryAsk(ask, false);
        return;
    }
    const int sleeps = int(std::max<qint64>(1, m_retryWaitLimit.count() / retryPollInterval.count()));
    continueRetryAsk(ask, m_isRetryAlertActive ? sleeps : 0);
}

void OperationModel::continueRetryAsk(const std::shared_ptr<RetryAsk>& ask, int sleepsLeft)
{
    if (ask->answered)
        return;
    if (ask->token.isCancelled() || m_isCancelling) {
        finishRetryAsk(ask, false);
        return;
    }
    if (m_isRetryAlertActive && sleepsLeft > 0) {
        const auto interval = std::min(retryPollInterval, m_retryWaitLimit);
        QTimer::singleShot(interval, this, [this, ask, sleepsLeft] { continueRetryAsk(ask, sleepsLeft - 1); });
        return;
    }
    if (m_isRetryAlertActive) {
        // The open prompt is never replaced: this asker gives up safely.
        writeLog(QStringLiteral("⚠️ Retry-Dialog-Timeout (60s): Sicherheits-Abbruch"), LogLevel::info);
        finishRetryAsk(ask, false);
        return;
    }
    openRetryPrompt(ask);
}

void OperationModel::openRetryPrompt(const std::shared_ptr<RetryAsk>& ask)
{
    ask->requestID = QUuid::createUuid();
    m_retryAlertRequestID = ask->requestID;
    m_isRetryAlertActive = true;
    m_retryAlertStep = ask->step;
    m_retryAlertMessage = ask->error;
    m_showRetryAlert = true;
    emit retryAlertChanged();

    QPointer<OperationModel> guard(this);
    const QUuid requestID = ask->requestID;
    ask->onCancel = ask->token.onCancel([guard, requestID] {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, requestID] {
                if (guard && guard->m_retryAlertRequestID == requestID)
                    guard->resolveRetryAlert(false);
            },
            Qt::QueuedConnection);
    });

    std::weak_ptr<RetryAsk> weakAsk = ask;
    setRetryContinuation([guard, weakAsk](bool delivered) {
        // The asker resumes on a later turn of the event loop, as an awaiting
        // task would; a cancel in between still turns the answer into false.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, weakAsk, delivered] {
                const auto ask = weakAsk.lock();
                if (!guard || !ask)
                    return;
                guard->finishRetryAsk(ask, delivered && !ask->token.isCancelled() && !guard->m_isCancelling);
            },
            Qt::QueuedConnection);
    });
    if (ask->token.isCancelled()) {
        setRetryFlags(std::nullopt, false, false);
        resumeRetryContinuation(false);
    }
}

void OperationModel::finishRetryAsk(const std::shared_ptr<RetryAsk>& ask, bool answer)
{
    if (ask->answered)
        return;
    ask->answered = true;
    ask->onCancel.reset();
    m_retryAsks.removeAll(ask);
    if (ask->answer)
        ask->answer(answer);
}

void OperationModel::setRetryFlags(std::optional<QUuid> requestID, bool show, bool active)
{
    m_retryAlertRequestID = requestID;
    m_showRetryAlert = show;
    m_isRetryAlertActive = active;
    emit retryAlertChanged();
}

void OperationModel::resolveRetryAlert(bool retry)
{
    setRetryFlags(std::nullopt, false, false);
    resumeRetryContinuation(retry);
}

void OperationModel::setRetryContinuation(std::function<void(bool)> continuation)
{
    // No waiter is ever dropped without an answer.
    if (m_retryContinuation) {
        auto previous = std::move(m_retryContinuation);
        m_retryContinuation = nullptr;
        previous(false);
    }
    m_retryContinuation = std::move(continuation);
    emit retryAlertChanged();
}

void OperationModel::resumeRetryContinuation(bool answer)
{
    if (!m_retryContinuation)
        return;
    auto continuation = std::move(m_retryContinuation);
    m_retryContinuation = nullptr;
    emit retryAlertChanged();
    continuation(answer);
}

bool OperationModel::askRetryOrCancelBlocking(const QString& step, const QString& error, const CancellationToken& token)
{
    Q_ASSERT(QThread::currentThread() != thread());
    struct Wait {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<bool> answer;
    };
    auto wait = std::make_shared<Wait>();
    auto deliver = [wait](bool answer) {
        {
            std::lock_guard guard(wait->lock);
            if (!wait->answer)
                wait->answer = answer;
        }
        wait->changed.notify_all();
    };
    // A model that goes away before it gets to the question answers cancel.
    const auto whenGone = connect(this, &QObject::destroyed, [deliver] { deliver(false); });
    const bool posted = QMetaObject::invokeMethod(
        this, [this, step, error, token, deliver] { askRetryOrCancel(step, error, token, deliver); },
        Qt::QueuedConnection);
    if (!posted) {
        disconnect(whenGone);
        return false;
    }
    const auto wakeOnCancel = token.onCancel([wait] { wait->changed.notify_all(); });
    std::unique_lock guard(wait->lock);
    // The model answers a cancelled asker itself, but a blocked model thread
    // must not keep a cancelled worker waiting.
    wait->changed.wait(guard, [&] { return wait->answer.has_value() || token.isCancelled(); });
    guard.unlock();
    disconnect(whenGone);
    guard.lock();
    return wait->answer.value_or(false) && !token.isCancelled();
}

// ---- Keep-awake --------------------------------------------------------------------------------------

void OperationModel::startCaffeinate()
{
    m_keepAwake.reset();
    if (!m_inhibitor)
        return;
    try {
        m_keepAwake = m_inhibitor->acquire(QStringLiteral("Veltor: alignment running"));
    } catch (...) {
        writeLog(QStringLiteral("⚠️ caffeinate konnte nicht gestartet werden: ")
                     + describeError(std::current_exception()),
                 LogLevel::info);
    }
    emit keepAwakeChanged();
}

void OperationModel::stopCaffeinate()
{
    if (!m_keepAwake)
        return;
    m_keepAwake.reset();
    emit keepAwakeChanged();
}

} // namespace veltor
