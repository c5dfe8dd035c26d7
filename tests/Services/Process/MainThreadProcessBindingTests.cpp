#include "Services/Process/MainThreadProcessBinding.h"

#include "Platform/ChildProcess.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace veltor {
namespace {

struct BoundRun {
    std::optional<ProcessRunner::Result> result;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

// Runs `command` on a worker thread with the binding as its process callback
// while this (the main) thread delivers the posted binding.
void runBound(const QStringList& command, const ProcessRunner::ProcessRef& processRef, BoundRun& run)
{
    ProcessRunner::Options options;
    options.processRef = processRef;
    options.acceptedExitCodes = {0};
    CancellationToken token;
    std::thread worker([&] {
        try {
            run.result = ProcessRunner::run(command, token, options);
        } catch (...) {
            run.error = std::current_exception();
        }
        run.done = true;
    });
    // Generous: only a broken binding lets the sleep run this long.
    const QDeadlineTimer deadline(120'000);
    while (!run.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    token.cancel(); // a run still going here fails the test instead of hanging it
    worker.join();
    QCoreApplication::processEvents();
}

TEST(MainThreadProcessBinding, ARefusedProcessIsStoppedWithItsGroup)
{
    std::atomic<bool> askedOnMainThread{false};
    const ProcessRunner::ProcessRef ref = bindProcessOnMainThread([&](const std::shared_ptr<ChildProcess>& process) {
        askedOnMainThread = process && QThread::currentThread() == QCoreApplication::instance()->thread();
        return false;
    });
    BoundRun run;
    runBound({QStringLiteral("/bin/sleep"), QStringLiteral("1000")}, ref, run);
    EXPECT_TRUE(askedOnMainThread);
    ASSERT_TRUE(run.result) << "the run failed instead of ending";
    EXPECT_TRUE(run.result->terminatedBySignal);
    EXPECT_FALSE(run.result->isSuccess());
}

TEST(MainThreadProcessBinding, AnAcceptedProcessRunsToItsEnd)
{
    std::shared_ptr<ChildProcess> bound;
    const ProcessRunner::ProcessRef ref = bindProcessOnMainThread([&](const std::shared_ptr<ChildProcess>& process) {
        bound = process;
        return true;
    });
    BoundRun run;
    runBound({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo done")}, ref, run);
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.result->isSuccess());
    EXPECT_FALSE(run.result->terminatedBySignal);
    EXPECT_TRUE(bound);
}

TEST(MainThreadProcessBinding, ANullProcessIsIgnored)
{
    bool asked = false;
    const ProcessRunner::ProcessRef ref = bindProcessOnMainThread([&](const std::shared_ptr<ChildProcess>&) {
        asked = true;
        return true;
    });
    ref(nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace veltor
