#include "App/Models/OperationModel.h"

#include "OperationModelHarness.h"
#include "Platform/ChildProcess.h"
#include "Platform/ProcessInfo.h"
#include "Services/Process/ProcessRunner.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QPromise>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace veltor {
namespace {

using test::OperationModelHarness;
using test::pumpUntil;

// Starts a tool, then a grandchild sleep whose pid it writes, and waits.
const QByteArray sleepingTool = R"sh(#!/bin/sh
sleep 1000 &
echo "$!" > "$1"
wait
)sh";

std::shared_ptr<ChildProcess> launchSleep()
{
    auto process = std::make_shared<ChildProcess>();
    process->setExecutable(QStringLiteral("/bin/sleep"));
    process->setArguments({QStringLiteral("1000")});
    process->launch();
    return process;
}

TEST(OperationModelCancel, CancelStopsARegisteredProcessGroupAndLateRegistrations)
{
    test::TestRoot root;
    test::OrphanReaper reaper;
    OperationModelHarness h;
    auto& model = *h.model;
    const QString tool = root.writeFile(QStringLiteral("tool.sh"), sleepingTool, true);
    const QString pidFile = root.file(QStringLiteral("grandchild.pid"));

    model.setActiveOperation(AppSection::analyze, QStringLiteral("vcf_call"), 2, QStringLiteral("call"));
    const quint64 generation = model.beginActiveProcessRegistration();
    const auto epoch = model.processCancellationEpoch();

    std::promise<ProcessRunner::Result> finished;
    auto result = finished.get_future();
    std::thread worker([&] {
        ProcessRunner::Options options;
        // Tool runs hand their process to the model on its thread.
        options.processRef = [&model, generation](const std::shared_ptr<ChildProcess>& process) {
            QMetaObject::invokeMethod(
                &model, [&model, process, generation] { model.registerActiveProcess(process, generation); },
                Qt::QueuedConnection);
        };
        finished.set_value(ProcessRunner::run({tool, pidFile}, CancellationToken::none(), options));
    });

    ASSERT_TRUE(pumpUntil([&] { return model.activeProcesses().size() == 1 && QFile::exists(pidFile); }));
    std::optional<ProcessIdentity> grandchild;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto pids = test::readPids(pidFile);
        grandchild = pids.size() == 1 ? ProcessInfo::identity(pids.front()) : std::nullopt;
        return grandchild.has_value();
    }));

    model.cancelCurrentOperation();
    EXPECT_TRUE(model.activeProcesses().isEmpty());
    EXPECT_EQ(model.processCancellationEpoch(), epoch + 1);
    ASSERT_EQ(result.wait_for(test::generousTimeout), std::future_status::ready);
    worker.join();
    const auto ran = result.get();
    EXPECT_FALSE(ran.isSuccess());
    test::OrphanReaper::reap(grandchild->pid);
    EXPECT_FALSE(ProcessInfo::isAlive(*grandchild)) << "the whole group is stopped, not only the tool";

    // Work of the old generation that launches only now is stopped at once.
    const auto late = launchSleep();
    model.registerActiveProcess(late, generation);
    EXPECT_TRUE(model.activeProcesses().isEmpty());
    EXPECT_TRUE(late->waitForExit(test::generousTimeout));

    // So is anything registered while the cancel is still in force.
    const auto during = launchSleep();
    model.registerActiveProcess(during, std::nullopt);
    EXPECT_TRUE(model.activeProcesses().isEmpty());
    EXPECT_TRUE(during->waitForExit(test::generousTimeout));
}

TEST(OperationModelCancel, GenerationsDecideWhichDeregistrationCounts)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::analyze, QStringLiteral("x"), 1, QStringLiteral("a"));
    const quint64 old = model.beginActiveProcessRegistration();
    const quint64 current = model.beginActiveProcessRegistration();
    const auto process = launchSleep();
    model.registerActiveProcess(process, current);
    model.deregisterActiveProcesses(old);
    EXPECT_EQ(model.activeProcesses().size(), 1);
    EXPECT_EQ(model.activeProcessGeneration(), current);
    model.deregisterActiveProcesses(std::nullopt);
    EXPECT_TRUE(model.activeProcesses().isEmpty());
    EXPECT_EQ(model.activeProcessGeneration(), current + 1);
    ::kill(process->pid(), SIGKILL);
    process->waitForExit(test::generousTimeout);
}

TEST(OperationModelCancel, CancelCancelsOnlyTheLatestUnitOfWork)
{
    OperationModelHarness h;
    auto& model = *h.model;
    CancellationToken first, second;
    QPromise<void> firstDone, secondDone;
    firstDone.start();
    secondDone.start();
    model.registerCancellableOperationTask(first, firstDone.future());
    model.registerCancellableOperationTask(second, secondDone.future());
    firstDone.finish();
    test::pump();
    EXPECT_TRUE(model.hasCancellableOperationTask()) << "the first unit's end must not clear the second";
    model.cancelCurrentOperation();
    EXPECT_FALSE(first.isCancelled());
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(model.hasCancellableOperationTask());
    secondDone.finish();
    test::pump();

    CancellationToken third;
    QPromise<void> thirdDone;
    thirdDone.start();
    model.registerCancellableOperationTask(third, thirdDone.future());
    thirdDone.finish();
    EXPECT_TRUE(pumpUntil([&] { return !model.hasCancellableOperationTask(); }));
}

TEST(OperationModelCancel, CancelEndsTheOperationUnlessAWorkflowIsReserved)
{
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "not reserved");
        OperationModelHarness h;
        auto& model = *h.model;
        std::optional<QUuid> reservation;
        if (reserved)
            reservation = model.reserveWorkflowExecution();
        model.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
        model.setActiveOperation(AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("a"));
        model.setCurrentTask(QStringLiteral("läuft"));
        model.enqueueOpenFolderOffer(QUrl::fromLocalFile(QStringLiteral("/out")));
        model.cancelCurrentOperation();
        EXPECT_TRUE(model.isCancelling());
        EXPECT_FALSE(model.activeOperation());
        EXPECT_EQ(model.isProcessing(), reserved);
        EXPECT_EQ(model.pipelineRunState()->isRunning, reserved);
        EXPECT_EQ(h.inhibitor->held(), reserved ? 1 : 0);
        EXPECT_TRUE(model.currentTask().isEmpty());
        EXPECT_FALSE(model.pendingOpenFolderURL());
        EXPECT_EQ(model.lastOperationSummary(), label(AppSection::analyze) + QStringLiteral(" · abgebrochen"));
        EXPECT_EQ(model.lastOperationOutcome(), OperationModel::OperationOutcome::cancelled);
        EXPECT_TRUE(h.eventNames().contains(QStringLiteral("operation.cancelRequested")));
        EXPECT_FALSE(h.eventNames().contains(QStringLiteral("operation.finished")));
        ASSERT_EQ(h.calibration.size(), 1u);
        EXPECT_EQ(h.calibration[0].outcome, QStringLiteral("cancelled"));
        EXPECT_EQ(h.log.back(), std::pair(QStringLiteral("⏹ Abgebrochen"), LogLevel::info));
        if (reservation) {
            model.releaseWorkflowExecution(*reservation);
            EXPECT_FALSE(model.isProcessing());
            EXPECT_EQ(h.inhibitor->held(), 0);
        }
    }
}

TEST(OperationModelCancel, CancelReachesTheReservedRunWhoeverHoldsTheTaskSlot)
{
    OperationModelHarness h;
    auto& model = *h.model;
    const auto reservation = model.reserveWorkflowExecution();
    ASSERT_TRUE(reservation);
    CancellationToken run, step, foreign;
    model.bindWorkflowCancellation(QUuid::createUuid(), foreign); // not the reservation: ignored
    model.bindWorkflowCancellation(*reservation, run);
    // The step takes the slot with its own unit of work.
    QPromise<void> stepDone;
    stepDone.start();
    model.setActiveOperation(AppSection::analyze, QStringLiteral("step"), 1, QStringLiteral("a"));
    model.registerCancellableOperationTask(step, stepDone.future());
    model.cancelCurrentOperation();
    EXPECT_TRUE(step.isCancelled());
    EXPECT_TRUE(run.isCancelled());
    EXPECT_FALSE(foreign.isCancelled());
    stepDone.finish();
    test::pump();

    // Released with the reservation: a later run's cancel never reaches it.
    model.releaseWorkflowExecution(*reservation);
    CancellationToken released;
    const auto next = model.reserveWorkflowExecution();
    ASSERT_TRUE(next);
    model.bindWorkflowCancellation(*next, released);
    model.releaseWorkflowExecution(*next);
    model.setActiveOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("b"));
    model.cancelCurrentOperation();
    EXPECT_FALSE(released.isCancelled());
}

TEST(OperationModelCancel, CancelWithoutAnOperationStillLogs)
{
    OperationModelHarness h;
    h.model->setActiveOperation(AppSection::analyze, QStringLiteral("x"), 1, QStringLiteral("a"));
    h.model->finishOperation();
    const QString summary = h.model->lastOperationSummary();
    h.calibration.clear();
    h.model->cancelCurrentOperation();
    EXPECT_TRUE(h.calibration.empty());
    EXPECT_EQ(h.model->lastOperationSummary(), summary);
    EXPECT_EQ(h.log.back().first, QStringLiteral("⏹ Abgebrochen"));
}

TEST(OperationModelCancel, QuitSweepStopsEveryDescendantButNotTheRoot)
{
    test::TestRoot root;
    test::OrphanReaper reaper;
    const QString aFile = root.file(QStringLiteral("a.pid"));
    const QString bFile = root.file(QStringLiteral("b.pid"));
    // root -> A (a shell) -> B (a sleep)
    const QString script =
        QStringLiteral("sh -c 'sleep 1000 & echo $! > %2; wait' & echo $! > %1; wait").arg(aFile, bFile);
    ChildProcess top;
    top.setExecutable(QStringLiteral("/bin/sh"));
    top.setArguments({QStringLiteral("-c"), script});
    top.launch();
    std::optional<ProcessIdentity> a, b;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto as = test::readPids(aFile);
        const auto bs = test::readPids(bFile);
        if (as.size() == 1 && bs.size() == 1) {
            a = ProcessInfo::identity(as.front());
            b = ProcessInfo::identity(bs.front());
        }
        return a && b;
    }));

    OperationModel::terminateDescendantsSyncNow(top.pid());
    test::OrphanReaper::reap(b->pid);
    EXPECT_FALSE(ProcessInfo::isAlive(*a));
    EXPECT_FALSE(ProcessInfo::isAlive(*b));
    EXPECT_TRUE(top.isRunning()) << "the given process itself is never signalled";
    ::kill(top.pid(), SIGKILL);
    top.waitForExit(test::generousTimeout);
}

// ---- Retry prompt ---------------------------------------------------------------------

TEST(OperationModelRetry, AnswersReachTheAskerOnce)
{
    struct Case {
        const char* name;
        std::function<void(OperationModel&)> respond;
        bool expected;
    };
    const Case cases[] = {
        {"retry", [](OperationModel& m) { m.resolveRetryAlert(true); }, true},
        {"cancel", [](OperationModel& m) { m.resolveRetryAlert(false); }, false},
        {"user cancel", [](OperationModel& m) { m.cancelCurrentOperation(); }, false},
        {"retry then user cancel before resuming",
         [](OperationModel& m) {
             m.resolveRetryAlert(true);
             m.cancelCurrentOperation();
         },
         false},
        {"answered twice",
         [](OperationModel& m) {
             m.resolveRetryAlert(true);
             m.resolveRetryAlert(false);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationModelHarness h;
        auto& model = *h.model;
        model.setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("a"));
        std::vector<bool> answers;
        model.askRetryOrCancel(QStringLiteral("Alignment"), QStringLiteral("bwa ist abgestürzt"), CancellationToken(),
                               [&](bool retry) { answers.push_back(retry); });
        ASSERT_TRUE(model.showRetryAlert());
        EXPECT_TRUE(model.isRetryAlertActive());
        EXPECT_EQ(model.retryAlertStep(), QStringLiteral("Alignment"));
        EXPECT_EQ(model.retryAlertMessage(), QStringLiteral("bwa ist abgestürzt"));
        c.respond(model);
        ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
        test::pump();
        EXPECT_EQ(answers, std::vector<bool>{c.expected});
        EXPECT_FALSE(model.showRetryAlert());
        EXPECT_FALSE(model.isRetryAlertActive());
        EXPECT_FALSE(model.retryAlertRequestID());
    }
}

TEST(OperationModelRetry, OnePromptAtATimeAndLaterAskersGiveUp)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setRetryWaitLimit(std::chrono::milliseconds(300));
    std::optional<bool> first, second, third;
    model.askRetryOrCancel(QStringLiteral("eins"), QStringLiteral("e1"), CancellationToken(),
                           [&](bool a) { first = a; });
    const auto firstPrompt = model.retryAlertRequestID();
    model.askRetryOrCancel(QStringLiteral("zwei"), QStringLiteral("e2"), CancellationToken(),
                           [&](bool a) { second = a; });
    EXPECT_EQ(model.retryAlertStep(), QStringLiteral("eins")) << "a second asker never replaces the open prompt";
    ASSERT_TRUE(pumpUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_EQ(h.log.back(),
              std::pair(QStringLiteral("⚠️ Retry-Dialog-Timeout (60s): Sicherheits-Abbruch"), LogLevel::info));
    EXPECT_EQ(model.retryAlertRequestID(), firstPrompt) << "the first prompt stays open";
    EXPECT_FALSE(first);

    // An asker whose wait ends in time opens its own prompt.
    model.setRetryWaitLimit(std::chrono::seconds(30));
    model.askRetryOrCancel(QStringLiteral("drei"), QStringLiteral("e3"), CancellationToken(),
                           [&](bool a) { third = a; });
    model.resolveRetryAlert(true);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value() && model.retryAlertStep() == QStringLiteral("drei"); }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(model.showRetryAlert());
    model.resolveRetryAlert(false);
    ASSERT_TRUE(pumpUntil([&] { return third.has_value(); }));
    EXPECT_FALSE(*third);
}

TEST(OperationModelRetry, CancelledAskersAnswerCancel)
{
    OperationModelHarness h;
    auto& model = *h.model;
    std::optional<bool> answer;
    CancellationToken cancelled;
    cancelled.cancel();
    model.askRetryOrCancel(QStringLiteral("x"), QString(), cancelled, [&](bool a) { answer = a; });
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(model.showRetryAlert());

    CancellationToken token;
    answer.reset();
    model.askRetryOrCancel(QStringLiteral("x"), QString(), token, [&](bool a) { answer = a; });
    ASSERT_TRUE(model.showRetryAlert());
    token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(model.showRetryAlert());

    // Cancelling an asker that was already answered leaves a later prompt alone.
    CancellationToken earlier;
    answer.reset();
    model.askRetryOrCancel(QStringLiteral("a"), QString(), earlier, [&](bool a) { answer = a; });
    model.resolveRetryAlert(true);
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    std::optional<bool> later;
    model.askRetryOrCancel(QStringLiteral("b"), QString(), CancellationToken(), [&](bool a) { later = a; });
    earlier.cancel();
    test::pump();
    EXPECT_TRUE(model.showRetryAlert());
    EXPECT_FALSE(later);
    model.resolveRetryAlert(true);
    ASSERT_TRUE(pumpUntil([&] { return later.has_value(); }));

    // Asking during the user's cancel answers at once.
    model.setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("a"));
    model.cancelCurrentOperation();
    answer.reset();
    model.askRetryOrCancel(QStringLiteral("x"), QString(), CancellationToken(), [&](bool a) { answer = a; });
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(model.showRetryAlert());
}

TEST(OperationModelRetry, ReplacedWaiterIsAnsweredCancel)
{
    OperationModelHarness h;
    std::vector<int> calls;
    h.model->setRetryContinuation([&](bool a) { calls.push_back(a ? 11 : 10); });
    h.model->setRetryContinuation([&](bool a) { calls.push_back(a ? 21 : 20); });
    h.model->resumeRetryContinuation(true);
    h.model->resumeRetryContinuation(false);
    EXPECT_EQ(calls, (std::vector<int>{10, 21}));
}

TEST(OperationModelRetry, WorkerThreadsWaitForTheAnswer)
{
    OperationModelHarness h;
    auto& model = *h.model;
    std::optional<bool> answer;
    std::thread worker([&] {
        answer = model.askRetryOrCancelBlocking(QStringLiteral("s"), QStringLiteral("e"), CancellationToken());
    });
    ASSERT_TRUE(pumpUntil([&] { return model.showRetryAlert(); }));
    model.resolveRetryAlert(true);
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    worker.join();
    EXPECT_TRUE(*answer);
}

TEST(OperationModelRetry, DestroyingTheModelAnswersWaitingAskersCancel)
{
    OperationModelHarness h;
    auto& model = *h.model;
    std::optional<bool> answer;
    std::thread worker([&] {
        answer = model.askRetryOrCancelBlocking(QStringLiteral("s"), QStringLiteral("e"), CancellationToken());
    });
    ASSERT_TRUE(pumpUntil([&] { return model.showRetryAlert(); }));
    std::optional<bool> queued;
    model.askRetryOrCancel(QStringLiteral("t"), QString(), CancellationToken(), [&](bool a) { queued = a; });
    bool preflightDone = false;
    model.setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("a"));
    model.finishOperation();
    model.runWorkflowWithPreflight(
        QUuid::createUuid(), std::nullopt, [](auto) {}, [](auto d) { d(); }, CancellationToken(),
        [&] { preflightDone = true; });
    h.model.reset();
    worker.join();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(queued, false);
    test::pump();
    EXPECT_EQ(h.inhibitor->held(), 0) << "a model that goes away releases what it holds";
}

// ---- Keep-awake --------------------------------------------------------------------------

TEST(OperationModelKeepAwake, HeldWhileRunningAndReleasedExactlyOnce)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.stopCaffeinate();
    EXPECT_EQ(h.inhibitor->acquired, 0);
    model.startCaffeinate();
    model.startCaffeinate();
    EXPECT_EQ(h.inhibitor->acquired, 2);
    EXPECT_EQ(h.inhibitor->held(), 1) << "at most one keep-awake hold at a time";
    model.stopCaffeinate();
    model.stopCaffeinate();
    EXPECT_EQ(h.inhibitor->released, 2);
    EXPECT_FALSE(model.isKeepAwakeRunning());

    model.startCaffeinate();
    model.setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("a"));
    model.cancelCurrentOperation();
    EXPECT_EQ(h.inhibitor->held(), 0) << "the user's cancel ends keep-awake and the process activity";

    h.inhibitor->refuse = true;
    model.startCaffeinate();
    EXPECT_FALSE(model.isKeepAwakeRunning());
    EXPECT_TRUE(h.log.back().first.startsWith(QStringLiteral("⚠️ caffeinate konnte nicht gestartet werden: ")));
}

// ---- Workflow execution gate -----------------------------------------------------------------

TEST(OperationModelGate, OneWorkflowAtATime)
{
    OperationModelHarness h;
    auto& model = *h.model;
    const auto first = model.reserveWorkflowExecution();
    ASSERT_TRUE(first);
    EXPECT_FALSE(model.reserveWorkflowExecution());
    model.releaseWorkflowExecution(QUuid::createUuid());
    EXPECT_FALSE(model.reserveWorkflowExecution()) << "a foreign release leaves the slot held";
    model.releaseWorkflowExecution(*first);
    const auto second = model.reserveWorkflowExecution();
    EXPECT_TRUE(second);
    model.releaseWorkflowExecution(*second);

    model.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    EXPECT_FALSE(model.reserveWorkflowExecution());
    bool checked = false, done = false;
    model.runWorkflowWithPreflight(
        QUuid::createUuid(), std::nullopt,
        [&](auto answer) {
            checked = true;
            answer(true);
        },
        [](auto d) { d(); }, CancellationToken(), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(model.activeOperation());
}

TEST(OperationModelGate, PassedPreflightFinishesBeforeTheRunReserves)
{
    OperationModelHarness h;
    auto& model = *h.model;
    const QUuid preset = QUuid::createUuid();
    std::function<void(bool)> answerCheck;
    std::optional<QUuid> reservation;
    bool ran = false, done = false;
    model.runWorkflowWithPreflight(
        preset, QStringLiteral("Mein Lauf"), [&](std::function<void(bool)> answer) { answerCheck = answer; },
        [&](std::function<void()> finished) {
            ran = true;
            reservation = model.reserveWorkflowExecution();
            finished();
        },
        CancellationToken(), [&] { done = true; });
    ASSERT_TRUE(model.activeOperation());
    EXPECT_TRUE(model.activeOperation()->tag.startsWith(QStringLiteral("workflow_preflight_")));
    EXPECT_EQ(model.activeOperation()->section, AppSection::start);
    EXPECT_EQ(model.activeOperation()->operationTitle, QStringLiteral("Mein Lauf"));
    EXPECT_TRUE(model.isWorkflowPreflightRunning(preset));
    EXPECT_FALSE(model.isWorkflowPreflightRunning(QUuid::createUuid()));
    answerCheck(true);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reservation) << "no operation is open when the run starts";
    EXPECT_FALSE(model.lastCompletion());
    EXPECT_EQ(model.lastOperationOutcome(), OperationModel::OperationOutcome::success);
    EXPECT_FALSE(model.isWorkflowPreflightRunning(preset));
    model.releaseWorkflowExecution(*reservation);
}

TEST(OperationModelGate, RefusedOrCancelledPreflightNeverRuns)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "refused");
        OperationModelHarness h;
        auto& model = *h.model;
        std::function<void(bool)> answerCheck;
        bool ran = false, done = false;
        model.runWorkflowWithPreflight(
            QUuid::createUuid(), std::nullopt, [&](std::function<void(bool)> answer) { answerCheck = answer; },
            [&](std::function<void()> finished) {
                ran = true;
                finished();
            },
            CancellationToken(), [&] { done = true; });
        if (cancel) {
            model.cancelCurrentOperation();
            ASSERT_TRUE(pumpUntil([&] { return done; }));
            answerCheck(true);
        } else {
            answerCheck(false);
            ASSERT_TRUE(pumpUntil([&] { return done; }));
            EXPECT_EQ(model.lastOperationOutcome(), OperationModel::OperationOutcome::failed);
        }
        test::pump();
        EXPECT_FALSE(ran);
        EXPECT_FALSE(model.activeOperation());
        EXPECT_FALSE(model.lastCompletion());
    }
}

TEST(OperationModelGate, OverrideAppliesAndRuns)
{
    OperationModelHarness h;
    auto& model = *h.model;
    QStringList calls;
    bool done = false;
    model.runWorkflowAfterOverride(
        QUuid::createUuid(), QStringLiteral("t"), false, [&] { calls << "apply"; },
        [&](std::function<void()> d) {
            calls << "run";
            d();
        },
        CancellationToken(), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, QStringList{QStringLiteral("apply")});
    EXPECT_FALSE(model.activeOperation());

    calls.clear();
    done = false;
    model.runWorkflowAfterOverride(
        QUuid::createUuid(), QStringLiteral("t"), true, [&] { calls << "apply"; },
        [&](std::function<void()> d) {
            calls << (model.activeOperation() ? "run with operation" : "run");
            d();
        },
        CancellationToken(), [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("apply"), QStringLiteral("run")}));
}

} // namespace
} // namespace veltor
