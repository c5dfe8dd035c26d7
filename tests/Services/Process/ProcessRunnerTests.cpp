// The process runner on real tools behind the real supervisor: results, exit
// statuses, output capture and lines, stopping by cancellation, timeout and from
// outside, and launch errors.
#include "Services/Process/ProcessRunner.h"

#include "Models/VeltorError.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "ProcessTreeFixture.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessRunnerCancellationState.h"
#include "Services/Process/ShellCommandPipeline.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace veltor::test {
namespace {

using Result = ProcessRunner::Result;

QStringList script(const QString& text)
{
    return {QStringLiteral("/bin/bash"), QStringLiteral("-c"), text};
}

template <class F> void expectVeltorError(F&& call, const VeltorError& expected)
{
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const VeltorError& error) {
        EXPECT_EQ(error, expected) << error.errorDescription().toStdString();
    }
}

TEST(ProcessRunner, EmptyCommandAndCancelledTokenStartNothing)
{
    OrphanReaper reaper;
    expectVeltorError([] { ProcessRunner::run({}, CancellationToken::none()); },
                      VeltorError(VeltorError::ValidationFailed{QStringLiteral("Kein Kommando übergeben")}));

    CancellationToken cancelled;
    cancelled.cancel();
    bool started = false;
    ProcessRunner::Options options;
    options.processRef = [&](const std::shared_ptr<ChildProcess>&) { started = true; };
    EXPECT_THROW(ProcessRunner::run({QStringLiteral("/bin/true")}, cancelled, options), CancellationError);
    // The cancellation wins over the empty command: nothing is looked at.
    EXPECT_THROW(ProcessRunner::run({}, cancelled), CancellationError);
    EXPECT_FALSE(started);
    EXPECT_TRUE(ProcessInfo::children(::getpid()).empty());
}

TEST(ProcessRunner, ExitStatusesAsSeenThroughTheResult)
{
    TestRoot root;
    // Executable, but no program the kernel can run: the exec fails.
    const QString noFormat = root.writeFile(QStringLiteral("no-format"), "\x01\x02 not a program\n", true);
    // Its interpreter does not exist: the exec reports a missing file.
    const QString noInterpreter = root.writeFile(QStringLiteral("no-interpreter"), "#!/does/not/exist\n", true);
    struct Case {
        const char* name;
        QStringList command;
        qint32 exitCode;
        bool bySignal;
        std::optional<QString> signalName;
    };
    const Case cases[] = {
        {"success", {QStringLiteral("/bin/true")}, 0, false, std::nullopt},
        {"exit 3", script(QStringLiteral("exit 3")), 3, false, std::nullopt},
        {"tool exits 125", script(QStringLiteral("exit 125")), 125, false, std::nullopt},
        {"cannot execute", {noFormat}, 126, false, std::nullopt},
        {"interpreter missing", {noInterpreter}, 127, false, std::nullopt},
        // A shell reporting its child's signal as 128 + signal is a plain exit.
        {"128 + signal from the tool", script(QStringLiteral("exit 137")), 137, false, std::nullopt},
        // The supervisor re-raises the tool's signal.
        {"SIGUSR2", script(QStringLiteral("kill -USR2 $$")), SIGUSR2, true, QStringLiteral("Signal %1").arg(SIGUSR2)},
        {"SIGKILL", script(QStringLiteral("kill -KILL $$")), SIGKILL, true, QStringLiteral("SIGKILL")},
        {"SIGTERM", script(QStringLiteral("kill -TERM $$")), SIGTERM, true, QStringLiteral("SIGTERM")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = ProcessRunner::run(c.command, CancellationToken::none());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.terminatedBySignal, c.bySignal);
        EXPECT_EQ(result.signalName(), c.signalName);
        EXPECT_EQ(result.isSuccess(), c.exitCode == 0 && !c.bySignal);
        EXPECT_FALSE(result.wasCancelled);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(ProcessRunner, CheckedRunsMapFailuresToErrors)
{
    const QStringList failing = script(QStringLiteral("echo kaputt >&2; exit 1"));
    const Result result = ProcessRunner::run(failing, CancellationToken::none());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.combined(), QStringLiteral("kaputt"));
    EXPECT_TRUE(result.stdoutText.isEmpty());
    EXPECT_FALSE(result.isSuccess());
    expectVeltorError(
        [&] { ProcessRunner::runChecked(failing, CancellationToken::none()); },
        VeltorError(VeltorError::ProcessFailed{ProcessRunner::commandString(failing), 1, QStringLiteral("kaputt")}));

    // The tool itself ended by SIGTERM counts as a cancellation.
    expectVeltorError(
        [] { ProcessRunner::runChecked(script(QStringLiteral("kill -TERM $$")), CancellationToken::none()); },
        VeltorError(VeltorError::Cancelled{}));

    const Result fine = ProcessRunner::runChecked(script(QStringLiteral("echo fine")), CancellationToken::none());
    EXPECT_EQ(fine.stdoutText, QStringLiteral("fine"));
}

TEST(ProcessRunner, ValidateExitCodeChecksInOrder)
{
    const auto make = [](qint32 code, bool signal, bool cancelled, bool timedOut) {
        Result result(QStringLiteral("out"), QStringLiteral("err"), code, signal, false);
        result.wasCancelled = cancelled;
        result.timedOut = timedOut;
        return result;
    };
    const QString command = QStringLiteral("tool");
    const VeltorError cancelled{VeltorError::Cancelled{}};
    struct Case {
        const char* name;
        Result result;
        std::optional<VeltorError> error;
    };
    const Case cases[] = {
        {"clean", make(0, false, false, false), std::nullopt},
        {"timed out with 0", make(0, false, false, true),
         VeltorError(VeltorError::ProcessFailed{command, 0, QStringLiteral("Zeitüberschreitung")})},
        {"timed out and cancelled", make(9, true, true, true),
         VeltorError(VeltorError::ProcessFailed{command, 9, QStringLiteral("Zeitüberschreitung")})},
        {"cancelled with 0", make(0, false, true, false), cancelled},
        {"SIGINT", make(SIGINT, true, false, false), cancelled},
        {"SIGTERM", make(SIGTERM, true, false, false), cancelled},
        {"-999", make(-999, false, false, false), cancelled},
        {"exit 15", make(15, false, false, false),
         VeltorError(VeltorError::ProcessFailed{command, 15, QStringLiteral("out\nerr")})},
        {"SIGKILL", make(SIGKILL, true, false, false),
         VeltorError(VeltorError::ProcessFailed{command, SIGKILL, QStringLiteral("out\nerr")})},
        {"signal 0 is not a clean exit", make(0, true, false, false),
         VeltorError(VeltorError::ProcessFailed{command, 0, QStringLiteral("out\nerr")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_NO_THROW(ProcessRunner::validateExitCode(c.result, command));
            continue;
        }
        expectVeltorError([&] { ProcessRunner::validateExitCode(c.result, command); }, *c.error);
    }
}

TEST(ProcessRunner, CommandStringAndShellEscape)
{
    EXPECT_EQ(ProcessRunner::commandString(
                  {QStringLiteral("/usr/bin/samtools"), QStringLiteral("my file.bam"), QStringLiteral("-o")}),
              QStringLiteral("/usr/bin/samtools \"my file.bam\" -o"));
    EXPECT_EQ(ProcessRunner::shellEscape(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(ProcessRunner::shellEscape(QString()), QStringLiteral("''"));
}

// The 16 MiB default with 20 MiB of output, and the archive holding all of
// it, are in ProcessRunnerDiagnosticsTests.
TEST(ProcessRunner, CapsStandardOutputButNotStandardError)
{
    ProcessRunner::Options small;
    small.maxBufferedOutputBytes = 5;
    const Result exact = ProcessRunner::run(script(QStringLiteral("printf abcde")), CancellationToken::none(), small);
    EXPECT_EQ(exact.stdoutText, QStringLiteral("abcde"));
    EXPECT_FALSE(exact.outputTruncated);
    const Result over = ProcessRunner::run(script(QStringLiteral("printf abcdef; printf 0123456789 >&2")),
                                           CancellationToken::none(), small);
    EXPECT_EQ(over.stdoutText, QStringLiteral("abcde"));
    EXPECT_TRUE(over.outputTruncated);
    EXPECT_TRUE(over.isSuccess());
    EXPECT_EQ(over.stderrText, QStringLiteral("0123456789"));
}

TEST(ProcessRunner, LinesOfBothStreamsNeverOverlapAndKeepTheirOrder)
{
    constexpr int count = 3000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    QStringList out, err;
    ProcessRunner::Options options;
    options.onLine = [&](const QString& line) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        (line.startsWith(QLatin1String("out")) ? out : err) << line;
        std::this_thread::yield();
        inside.fetch_sub(1);
    };
    const Result result = ProcessRunner::run(
        script(QStringLiteral("for i in $(seq 1 %1); do echo \"out $i\"; echo \"err $i\" >&2; done").arg(count)),
        CancellationToken::none(), options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(out.size(), count);
    ASSERT_EQ(err.size(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(out[i], QStringLiteral("out %1").arg(i + 1));
        ASSERT_EQ(err[i], QStringLiteral("err %1").arg(i + 1));
    }
}

TEST(ProcessRunner, LinesAreTrimmedOfControlsAndTheLastOneArrivesToo)
{
    struct Case {
        const char* name;
        QString script;
        QStringList lines;
        QString stdoutText;
    };
    const Case cases[] = {
        {"one letter", QStringLiteral("echo x"), {QStringLiteral("x")}, QStringLiteral("x")},
        {"no final line feed",
         QStringLiteral("printf 'a\\nb'"),
         {QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("a\nb")},
        {"blanks stay, lone controls go",
         QStringLiteral("printf '   \\n\\r\\n\\t tab\\t\\n\\n'"),
         {QStringLiteral("   "), QStringLiteral(" tab")},
         QStringLiteral("   \n\r\n\t tab\t")},
        {"invalid UTF-8",
         QStringLiteral("printf 'a\\377b\\n'"),
         {QStringLiteral("a\uFFFDb")},
         QStringLiteral("a\uFFFDb")},
        {"carriage-return progress",
         QStringLiteral("printf '10%%\\r20%%\\r30%%\\n'"),
         {QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("30%")},
         QStringLiteral("10%\r20%\r30%")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        ProcessRunner::Options options;
        options.onLine = [&](const QString& line) { lines << line; };
        const Result result = ProcessRunner::run(script(c.script), CancellationToken::none(), options);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(result.stdoutText, c.stdoutText);
    }
}

// Through the supervisor, too, a tool sees only its three standard streams and
// every signal at its default, whatever the application ignores or has open.
TEST(ProcessRunner, ToolInheritsNoDescriptorsAndNoIgnoredSignals)
{
    TestRoot root;
    const int stray = ::open(QFile::encodeName(root.writeFile(QStringLiteral("open.txt"), "x")).constData(), O_RDONLY);
    ASSERT_GE(stray, 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous);
    const Result result = ProcessRunner::run(
        script(QStringLiteral("ls /proc/$$/fd; grep -E '^Sig(Ign|Blk):' /proc/$$/status")), CancellationToken::none());
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(stray);

    const QStringList lines = result.stdoutText.split(u'\n');
    ASSERT_EQ(lines.size(), 5) << result.stdoutText.toStdString();
    // The tool's own descriptors (bash run with -c opens none of its own).
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    const unsigned long long classic = (1ULL << 31) - 1;
    for (const QString& line : lines.mid(3))
        EXPECT_EQ(line.mid(7).trimmed().toULongLong(nullptr, 16) & classic, 0ULL) << line.toStdString();
}

TEST(ProcessRunner, CallersEnvironmentWinsAndTheFolderIsUsed)
{
    // Working folders must lie inside the process's test root.
    const QString folder = VeltorRuntime::temporaryDirectory() + QStringLiteral("/runner work folder");
    QDir().mkpath(folder);
    ProcessRunner::Options options;
    options.workingDirectory = folder;
    options.environment = {{QStringLiteral("PATH"), QStringLiteral("/only/this:/usr/bin:/bin")},
                           {QStringLiteral("EXTRA"), QStringLiteral("yes")}};
    const Result result =
        ProcessRunner::run(script(QStringLiteral("echo \"$PATH|$EXTRA|$PYTHONNOUSERSITE|$(pwd -P)\"")),
                           CancellationToken::none(), options);
    EXPECT_EQ(result.stdoutText, QStringLiteral("/only/this:/usr/bin:/bin|yes|1|") + folder);

    // Without a folder the tool starts in the runtime's home folder.
    const Result home = ProcessRunner::run(script(QStringLiteral("pwd -P")), CancellationToken::none());
    EXPECT_EQ(home.stdoutText, QDir(VeltorRuntime::homeDirectory()).canonicalPath());
}

TEST(ProcessRunner, LaunchErrorsAreMapped)
{
    TestRoot root;
    const QString missing = root.path() + QStringLiteral("/no-such-tool");
    expectVeltorError([&] { ProcessRunner::run({missing}, CancellationToken::none()); },
                      VeltorError(VeltorError::MissingTool{missing}));
    const QString plain = root.writeFile(QStringLiteral("plain.txt"), "text\n");
    expectVeltorError([&] { ProcessRunner::run({plain}, CancellationToken::none()); },
                      VeltorError(VeltorError::MissingTool{plain}));

    {
        ManagedProcessLaunch::SupervisorDirectoryOverride elsewhere(root.path());
        expectVeltorError([] { ProcessRunner::run({QStringLiteral("/bin/true")}, CancellationToken::none()); },
                          VeltorError(VeltorError::MissingTool{QStringLiteral("VeltorProcessSupervisor")}));
    }

    // A working folder that does not exist is not reported as a missing tool.
    ProcessRunner::Options options;
    options.workingDirectory = VeltorRuntime::temporaryDirectory() + QStringLiteral("/no-such-folder");
    try {
        ProcessRunner::run({QStringLiteral("/bin/true")}, CancellationToken::none(), options);
        ADD_FAILURE() << "launched";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

// Runs the process tree tool on a worker thread and returns the run's outcome.
struct TreeRun {
    std::optional<Result> result;
    std::exception_ptr error;
    std::shared_ptr<ChildProcess> process;
    std::mutex lock;
};

std::thread startTreeRun(const QString& tool, const QString& folder, const CancellationToken& token,
                         ProcessRunner::Options options, TreeRun& run)
{
    options.processRef = [&run](const std::shared_ptr<ChildProcess>& process) {
        std::lock_guard lock(run.lock);
        run.process = process;
    };
    return std::thread([=, &run] {
        try {
            run.result = ProcessRunner::run({tool, folder}, token, options);
        } catch (...) {
            run.error = std::current_exception();
        }
    });
}

TEST(ProcessRunner, CancellationStopsTheWholeTree)
{
    TestRoot root;
    OrphanReaper reaper;
    const auto [tool, folder] = writeProcessTreeTool(root);
    CancellationToken token;
    TreeRun run;
    std::thread worker = startTreeRun(tool, folder, token, {}, run);
    const auto tree = waitForProcessTree(folder);
    token.cancel();
    worker.join();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(run.error);
    EXPECT_TRUE(isCancellation(run.error));
    expectTreeGone(*tree);
}

TEST(ProcessRunner, TimeoutStopsTheWholeTree)
{
    TestRoot root;
    OrphanReaper reaper;
    const auto [tool, folder] = writeProcessTreeTool(root);
    ProcessRunner::Options options;
    options.timeout = 1.0;
    TreeRun run;
    std::thread worker = startTreeRun(tool, folder, CancellationToken::none(), options, run);
    const auto tree = waitForProcessTree(folder);
    worker.join();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(run.result) << describeError(run.error).toStdString();
    EXPECT_TRUE(run.result->timedOut);
    EXPECT_TRUE(run.result->terminatedBySignal);
    EXPECT_EQ(run.result->exitCode, SIGKILL);
    EXPECT_EQ(run.result->signalName(), QStringLiteral("SIGKILL"));
    EXPECT_FALSE(run.result->wasCancelled);
    expectVeltorError(
        [&] { ProcessRunner::validateExitCode(*run.result, QStringLiteral("tool")); },
        VeltorError(VeltorError::ProcessFailed{QStringLiteral("tool"), SIGKILL, QStringLiteral("Zeitüberschreitung")}));
    expectTreeGone(*tree);
}

TEST(ProcessRunner, StopFromOutsideThroughTheProcessStopsTheWholeTree)
{
    TestRoot root;
    OrphanReaper reaper;
    const auto [tool, folder] = writeProcessTreeTool(root);
    TreeRun run;
    std::thread worker = startTreeRun(tool, folder, CancellationToken::none(), {}, run);
    const auto tree = waitForProcessTree(folder);
    {
        std::lock_guard lock(run.lock);
        ASSERT_TRUE(run.process);
        OwnedProcessGroup::terminate(*run.process);
    }
    worker.join();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(run.result) << describeError(run.error).toStdString();
    EXPECT_TRUE(run.result->terminatedBySignal);
    EXPECT_EQ(run.result->exitCode, SIGKILL);
    EXPECT_FALSE(run.result->wasCancelled);
    EXPECT_FALSE(run.result->timedOut);
    EXPECT_EQ(run.result->stdoutText, QStringLiteral("tree starting"));
    expectVeltorError(
        [&] { ProcessRunner::validateExitCode(*run.result, QStringLiteral("tool")); },
        VeltorError(VeltorError::ProcessFailed{QStringLiteral("tool"), SIGKILL, QStringLiteral("tree starting")}));
    expectTreeGone(*tree);
}

TEST(ProcessRunner, CancellationBeforeTheStartStopsTheGroupRightAfterIt)
{
    OrphanReaper reaper;
    ProcessRunner::Options options;
    std::shared_ptr<ChildProcess> seen;
    options.processRef = [&](const std::shared_ptr<ChildProcess>& process) { seen = process; };
    auto run = ProcessRunner::prepareCapturedRun({QStringLiteral("/bin/sleep"), QStringLiteral("1000")},
                                                 VeltorRuntime::homeDirectory(), options);
    EXPECT_FALSE(run.cancellationState->requestCancellation());
    const Result result = ProcessRunner::runCapturedProcess(run);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(result.wasCancelled);
    EXPECT_TRUE(result.terminatedBySignal);
    // SIGKILL with its group after the grace, or SIGTERM itself when the stop
    // reached the supervisor before it had set up its handlers.
    EXPECT_TRUE(result.exitCode == SIGKILL || result.exitCode == SIGTERM) << result.exitCode;
    EXPECT_THROW(ProcessRunner::validateExitCode(result, QStringLiteral("sleep")), VeltorError);
}

TEST(ProcessRunner, WaitsForTheOutputOfABackgroundChildTheToolWaitsFor)
{
    const Result result = ProcessRunner::run(script(QStringLiteral("(sleep 0.3; echo late) & echo early; wait")),
                                             CancellationToken::none());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutText, QStringLiteral("early\nlate"));
}

// No descendant outlives a finished run: what the tool leaves running, in its
// group or escaped from it, is stopped when the tool ends, and the output pipe
// it held closes with it. The tool's own exit status stands.
TEST(ProcessRunner, FinishedRunLeavesNoProcessBehind)
{
    const QByteArray marker = uniqueMarker();
    const QString text = QStringLiteral("sleep 1000.%1 >/dev/null 2>&1 & setsid sleep 1000.%1 >/dev/null 2>&1 & "
                                        "(setsid sleep 1000.%1 >/dev/null 2>&1 &); echo early; exit 4")
                             .arg(QLatin1String(marker));
    const Result result = ProcessRunner::run(script(text), CancellationToken::none());
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_FALSE(result.terminatedBySignal);
    EXPECT_EQ(result.stdoutText, QStringLiteral("early"));
    // The supervisor ends only once it has reaped them all.
    EXPECT_TRUE(processesCarrying(marker).empty());
    expectNoProcessCarrying(marker);
}

TEST(ProcessRunner, StrayHoldingTheOutputDoesNotKeepTheRunWaiting)
{
    TestRoot root;
    OrphanReaper reaper;
    // The tool ends at once, leaving a process in a session of its own that
    // keeps the output pipe open: it goes with the run, and so does the pipe.
    const QString pidFile = root.file(QStringLiteral("stray.pid"));
    const Result result = ProcessRunner::run(
        script(QStringLiteral("setsid sleep 1000 & echo $! > '%1'; echo bye").arg(pidFile)), CancellationToken::none());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutText, QStringLiteral("bye"));
    const auto pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 1u);
    // Killed and reaped by the supervisor, its subreaper, not by us.
    EXPECT_FALSE(OrphanReaper::reap(pids.front()).has_value());
    EXPECT_FALSE(ProcessInfo::stat(pids.front()).has_value());
}

TEST(ProcessRunner, ExceptionFromACallbackStopsTheRunAndIsRethrown)
{
    TestRoot root;
    OrphanReaper reaper;
    const QString pidFile = root.file(QStringLiteral("tool.pid"));
    ProcessRunner::Options options;
    options.onLine = [](const QString&) { throw std::runtime_error("consumer failed"); };
    EXPECT_THROW(ProcessRunner::run(script(QStringLiteral("echo $$ > '%1'; echo one; exec sleep 1000").arg(pidFile)),
                                    CancellationToken::none(), options),
                 std::runtime_error);
    const auto pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_FALSE(ProcessInfo::stat(pids.front()).has_value());
}

// The escaping tools of the early-cancel runs, each leaving a process outside
// its group: by setsid, by a double fork, and inside a pipeline.
QList<QStringList> escapingTools(const QByteArray& marker)
{
    const QString m = QString::fromLatin1(marker);
    const QString setsid = QStringLiteral("setsid sleep 1000.%1 & sleep 1000.%1").arg(m);
    const QString doubleFork = QStringLiteral("(setsid sleep 1000.%1 &); (sleep 1000.%1 &); sleep 1000.%1").arg(m);
    return {
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), setsid},
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), doubleFork},
        ShellCommandPipeline::fromValidatedStages(
            {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), setsid}, {QStringLiteral("/bin/cat")}}, true)
            .bashArguments(),
    };
}

// Cancels come at a random early moment, while the tool may still be starting
// its children: whatever it managed to start, nothing outlives the run.
TEST(ProcessRunner, EarlyCancelsLeaveNoEscapedProcess)
{
    const QByteArray marker = uniqueMarker();
    const QList<QStringList> tools = escapingTools(marker);
    for (int i = 0; i < 24; ++i) {
        CancellationToken token;
        const int delay = QRandomGenerator::global()->bounded(21);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            token.cancel();
        });
        EXPECT_THROW(ProcessRunner::run(tools[i % tools.size()], token), CancellationError) << i;
        canceller.join();
    }
    expectNoProcessCarrying(marker);
}

// Entry point of the child of the next test: runs a long tool that leaves
// processes in and outside its group, until the child is killed.
TEST(DISABLED_ProcessRunnerKilledApplication, Run)
{
    const QString marker = qEnvironmentVariable("VELTOR_TEST_LIFELINE_MARKER");
    ASSERT_FALSE(marker.isEmpty());
    ProcessRunner::run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("sleep 1000.%1 & (setsid sleep 1000.%1 &); exec sleep 1000.%1").arg(marker)},
                       CancellationToken::none());
}

// The application killed outright cannot stop its runs; their supervisors
// notice through the lifeline and end everything the tools started.
TEST(ProcessRunner, ToolsEndWhenTheApplicationIsKilled)
{
    const QByteArray marker = uniqueMarker();
    QStringList environment;
    for (char** entry = environ; *entry; ++entry)
        environment << QString::fromLocal8Bit(*entry);
    environment << QStringLiteral("VELTOR_TEST_LIFELINE_MARKER=") + QString::fromLatin1(marker);
    SpawnOptions options;
    options.environment = environment;
    options.captureOutput = true;
    SpawnedProcess child({QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=DISABLED_ProcessRunnerKilledApplication.Run")},
                         options);
    const auto sleeping = [&] {
        int count = 0;
        for (const pid_t pid : processesCarrying(marker)) {
            const auto name = ProcessInfo::commandName(pid);
            count += name && *name == QStringLiteral("sleep") ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return sleeping() == 3; })) << child.standardError().toStdString();
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    const auto status = child.wait();
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    expectNoProcessCarrying(marker);
}

TEST(ProcessRunnerCancellationState, ExactlyOneSideActs)
{
    ProcessRunnerCancellationState cancelFirst;
    EXPECT_FALSE(cancelFirst.requestCancellation()); // nothing started: the starter must act
    EXPECT_TRUE(cancelFirst.markStarted());
    EXPECT_TRUE(cancelFirst.isCancelled());

    ProcessRunnerCancellationState startFirst;
    EXPECT_FALSE(startFirst.markStarted());
    EXPECT_TRUE(startFirst.requestCancellation()); // started: the canceller must act
    EXPECT_TRUE(startFirst.hasStarted());
}

} // namespace
} // namespace veltor::test
