// Early cancels of tools that escape their process group, counted: each run
// starts a tool that puts a process outside its group (setsid, a double fork,
// a pipeline stage doing so) and is cancelled at a random moment within its
// first 20 ms. The counter "survivors" is the number of the runs' processes
// still there afterwards; it must be 0. Run it through
// bench/escaped-process-survivors.sh, which does 1,000 runs.
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Process/ShellCommandPipeline.h"
#include "support/ProcessMarkers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <thread>
#include <unistd.h>

namespace veltor {
namespace {

void confineRunsToTemporaryRoot()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/veltor-bench-XXXXXX"));
    if (!qEnvironmentVariableIsSet("VELTOR_TEST_ROOT") && root.isValid())
        qputenv("VELTOR_TEST_ROOT", QFileInfo(root.path()).canonicalFilePath().toUtf8());
}

void EscapedProcessSurvivors(benchmark::State& state)
{
    confineRunsToTemporaryRoot();
    const QString marker =
        QString::number(QRandomGenerator::global()->bounded(1, 1'000'000'000)) + u'7' + QString::number(::getpid());
    const QString setsid = QStringLiteral("setsid sleep 1000.%1 & sleep 1000.%1").arg(marker);
    const QString doubleFork = QStringLiteral("(setsid sleep 1000.%1 &); (sleep 1000.%1 &); sleep 1000.%1").arg(marker);
    const QList<QStringList> tools{
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), setsid},
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), doubleFork},
        ShellCommandPipeline::fromValidatedStages(
            {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), setsid}, {QStringLiteral("/bin/cat")}}, true)
            .bashArguments(),
    };
    qint64 runs = 0;
    qint64 notCancelled = 0;
    for (auto _ : state) {
        CancellationToken token;
        const int delay = QRandomGenerator::global()->bounded(21);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            token.cancel();
        });
        try {
            ProcessRunner::run(tools[runs % tools.size()], token);
            ++notCancelled;
        } catch (const CancellationError&) {}
        canceller.join();
        ++runs;
    }
    // A survivor of the fault this counts lives for ever; a moment is enough.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto survivors = test::processesCarrying(marker.toLatin1());
    for (const pid_t pid : survivors)
        ::kill(pid, SIGKILL);
    state.counters["runs"] = double(runs);
    state.counters["survivors"] = double(survivors.size());
    state.counters["notCancelled"] = double(notCancelled);
}
BENCHMARK(EscapedProcessSurvivors)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltor
