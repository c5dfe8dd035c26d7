// veltor_alignment_bench <output-folder> <reference.fa> <R1> <R2> [--threads N]
// veltor_alignment_bench --plan <temp-folder> [--threads N]
//
// Runs the FASTQ alignment as the application runs it: the models wired
// headless, the pair and the reference selected, and one workflow whose only
// step is "alignFASTQ" through PipelineModel::runPipeline (journal, step
// bookkeeping, manifest and publication included). Prints the wall time in
// seconds from the start of the run until the engine reports its end on
// stdout; the engine process's own peak RSS and the outcome go to stderr.
// The activity log is written to <output-folder>/.bench-session.log, with a
// time on every line, so the script can show where the time went.
//
// --plan prints the thread and memory numbers an alignment would use for a
// temporary folder (the same capture the run driver makes), so the plain
// bash side of bench/alignment-vs-bash.sh runs the tools with the same ones.
//
// Started by bench/alignment-vs-bash.sh under a test root (VELTOR_TEST_ROOT),
// so it touches no real settings.

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/WorkflowPreset.h"
#include "Services/Alignment/AlignmentRunContext.h"
#include "Services/Pipeline/AlignmentCommandBuilder.h"
#include "Services/Runtime/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <sys/resource.h>

#include <cstdio>
#include <optional>

using namespace veltor;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: veltor_alignment_bench <output-folder> <reference.fa> <R1> <R2> [--threads N]\n"
                 "       veltor_alignment_bench --plan <temp-folder> [--threads N]\n");
    return 2;
}

std::optional<QString> tool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// The numbers the run driver derives for one attempt, as shell assignments.
int printPlan(const QString& tempFolder, std::optional<int> threads, DefaultsStore& defaults)
{
    const PreferencesState preferences(defaults);
    const AlignmentRunPreferences prefs = AlignmentModel::alignmentRunPreferences(preferences);
    const AlignmentRunResources resources = AlignmentRunResources::capture(tempFolder, prefs, threads);
    std::printf("align_threads=%d\nsort_threads=%d\nsort_mem_mb=%d\nsort_unbuffered=%d\nfixmate_threads=%d\n"
                "fastp_threads=%lld\n",
                resources.safeThreads, resources.computeProfile.sortThreads(resources.safeThreads), resources.sortMemMB,
                resources.hw.sortUnbuffered ? 1 : 0, resources.fixmateThreads,
                static_cast<long long>(AlignmentCommandBuilder::fastpThreadCount(resources.safeThreads)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    std::optional<int> threads;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--threads")); at >= 0) {
        bool ok = false;
        threads = arguments.value(at + 1).toInt(&ok);
        if (!ok || *threads < 1)
            return usage();
        arguments.remove(at, 2);
    }

    if (arguments.value(0) == QStringLiteral("--plan")) {
        if (arguments.size() != 2)
            return usage();
        const QString temp = QFileInfo(arguments[1]).absoluteFilePath();
        std::unique_ptr<DefaultsStore> defaults =
            DefaultsStore::openFile(temp + QStringLiteral("/.plan-defaults.conf"));
        return printPlan(temp, threads, *defaults);
    }
    if (arguments.size() != 4)
        return usage();
    const QString out = QFileInfo(arguments[0]).absoluteFilePath();
    const QString reference = QFileInfo(arguments[1]).absoluteFilePath();
    const QString r1 = QFileInfo(arguments[2]).absoluteFilePath();
    const QString r2 = QFileInfo(arguments[3]).absoluteFilePath();
    const QString temp = out + QStringLiteral("/.tmp");
    QDir().mkpath(temp);

    ToolPaths paths;
    paths.bwa = tool("bwa");
    paths.samtools = tool("samtools");
    paths.fastp = tool("fastp");
    if (!paths.bwa || !paths.samtools || !paths.fastp) {
        std::fprintf(stderr, "needs bwa, samtools and fastp on PATH\n");
        return 2;
    }

    // The models wired as the application wires them, without the shell.
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(out + QStringLiteral("/.bench-defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    LogModel log{out + QStringLiteral("/.bench-session.log")};
    ToolsModel tools{*defaults};
    WorkspaceModel workspace{*defaults};
    AppState state;
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};

    tools.setTools(paths);
    tools.setOperationModel(&operation);
    state.setOperationModel(&operation);
    state.setLogModel(&log);
    state.setAlignmentModel(&alignment);
    workspace.setLogModel(&log);
    workspace.setAppModel(&app);
    workspace.setOperationModel(&operation);
    workspace.setToolsModel(&tools);
    workspace.setAppState(&state);
    alignment.setLogModel(&log);
    alignment.setAppModel(&app);
    alignment.setOperationModel(&operation);
    alignment.setWorkspaceModel(&workspace);
    alignment.setToolsModel(&tools);
    alignment.setPipelineModel(&pipeline);
    alignment.setAppState(&state);
    pipeline.setLogModel(&log);
    pipeline.setAppModel(&app);
    pipeline.setOperationModel(&operation);
    pipeline.setWorkspaceModel(&workspace);
    pipeline.setToolsModel(&tools);
    pipeline.setAlignmentModel(&alignment);
    pipeline.setAppState(&state);
    // The machine's free space is not what is measured here.
    pipeline.setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });

    workspace.setOutputDirectory(out);
    workspace.setTempDirectory(temp);
    if (threads)
        alignment.setAlignThreadOverride(*threads);
    alignment.setTestReferenceOverride(reference);
    alignment.setFastqR1(r1);
    alignment.setFastqR2(r2);

    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("bench");
    preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), PipelineStepType::alignFASTQ, true};

    QElapsedTimer timer;
    timer.start();
    int status = 1;
    pipeline.runPipeline(preset, [&](const QString& outcome) {
        std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
        std::fprintf(stderr, "workflow ended: %s\n", qPrintable(outcome));
        if (outcome != QLatin1String("success"))
            if (const std::optional<QString>& error = app.lastError())
                std::fprintf(stderr, "last error: %s\n", qPrintable(*error));
        status = outcome == QLatin1String("success") ? 0 : 1;
        QTimer::singleShot(0, &application, [&application] { application.quit(); });
    });
    application.exec();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "engine peak RSS: %ld KiB\n", usage.ru_maxrss);
    // The engine's own work (hashing, checks, copies, log), without its tools.
    std::fprintf(stderr, "engine CPU: %.2f s user, %.2f s system\n",
                 double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
                 double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6);
    try {
        log.flushLogFile();
    } catch (...) {
        std::fprintf(stderr, "the session log could not be written completely\n");
    }
    return status;
}
