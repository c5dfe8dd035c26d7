// The process runner's cost per run, against spawning the tool directly:
//   PosixSpawnTrue      posix_spawn + waitpid of /bin/true, nothing else
//   ChildProcessTrue    our launch (fresh signal state, closed descriptors,
//                       /dev/null input, own group) + reaping
//   SupervisedTrue      the same behind the supervisor
//   ProcessRunnerTrue   ProcessRunner::run: supervisor, pipes, environment,
//                       group ownership, capture, diagnostics and telemetry
// The runs are confined to a temporary test root, so their logs and archives
// never reach the user's folders.
#include "Platform/ChildProcess.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Process/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace veltor {
namespace {

void confineToTemporaryRoot()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/veltor-bench-XXXXXX"));
    static const bool set = [] {
        if (!qEnvironmentVariableIsSet("VELTOR_TEST_ROOT") && root.isValid())
            qputenv("VELTOR_TEST_ROOT", QFileInfo(root.path()).canonicalFilePath().toUtf8());
        return true;
    }();
    (void)set;
}

void PosixSpawnTrue(benchmark::State& state)
{
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(PosixSpawnTrue)->Unit(benchmark::kMicrosecond);

void launchAndReap(benchmark::State& state, bool supervised)
{
    for (auto _ : state) {
        ChildProcess process;
        process.setExecutable(QStringLiteral("/bin/true"));
        if (supervised)
            ManagedProcessLaunch::prepare(process);
        process.launch();
        if (!process.waitForExit(std::chrono::seconds(30)) || process.terminationStatus() != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

void ChildProcessTrue(benchmark::State& state)
{
    launchAndReap(state, false);
}
BENCHMARK(ChildProcessTrue)->Unit(benchmark::kMicrosecond);

void SupervisedTrue(benchmark::State& state)
{
    launchAndReap(state, true);
}
BENCHMARK(SupervisedTrue)->Unit(benchmark::kMicrosecond);

void ProcessRunnerTrue(benchmark::State& state)
{
    confineToTemporaryRoot();
    const QStringList command{QStringLiteral("/bin/true")};
    for (auto _ : state) {
        const ProcessRunner::Result result = ProcessRunner::run(command, CancellationToken::none());
        if (!result.isSuccess()) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}
BENCHMARK(ProcessRunnerTrue)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltor
