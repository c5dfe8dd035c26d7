// veltor_workflow_bench <output-folder> <command-file>
//
// Runs one workflow through the engine (PipelineModel::runPipeline) whose
// steps are the lines of <command-file>, each a shell command run by the
// process runner, exactly as a bash script would run them; then the engine's
// own end of run: journal, checkpoint, output hashing and BGZF checks, run
// manifest. Prints the wall time in seconds from the start of the run until
// the engine reports its end. Started by bench/workflow-vs-bash.sh under a
// test root (VELTOR_TEST_ROOT), so it touches no real settings.

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/VeltorError.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/Async.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace veltor;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: veltor_workflow_bench <output-folder> <command-file>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QFile commandFile(QString::fromLocal8Bit(argv[2]));
    if (!commandFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    QStringList commands;
    for (const QString& line : QString::fromUtf8(commandFile.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('#')))
            commands << line;

    // Step types whose operations the engine lets a caller replace; their
    // order is the order of the command lines.
    const QList<PipelineStepType> types{PipelineStepType::alignFASTQ, PipelineStepType::callVariants,
                                        PipelineStepType::vcfAnnotate, PipelineStepType::vcfLiftover,
                                        PipelineStepType::qcCheck};
    if (commands.isEmpty() || commands.size() > types.size()) {
        std::fprintf(stderr, "between 1 and %d commands\n", int(types.size()));
        return 2;
    }

    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(out + QStringLiteral("/.bench-defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    pipeline.setAppModel(&app);
    pipeline.setOperationModel(&operation);
    pipeline.setWorkspaceModel(&workspace);
    pipeline.setAlignmentModel(&alignment);
    workspace.setOutputDirectory(out);
    workspace.setTempDirectory(out + QStringLiteral("/.tmp"));
    pipeline.setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });

    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("bench");
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QStringList command{QStringLiteral("/bin/bash"), QStringLiteral("-o"), QStringLiteral("pipefail"),
                                  QStringLiteral("-c"), commands[i]};
        pipeline.workflowSteps().add(
            types[i],
            [command, i](const WorkflowStepContext& context, const CancellationToken& token,
                         PipelineStepCompletion done) {
                context.runInBackground(
                    token,
                    [command, i](const CancellationToken& runToken) {
                        QElapsedTimer step;
                        step.start();
                        const ProcessRunner::Result result = ProcessRunner::run(command, runToken);
                        // On stderr, so the total stays the only line on stdout.
                        std::fprintf(stderr, "step %d: %.3f s in the tools\n", int(i) + 1,
                                     double(step.nsecsElapsed()) / 1e9);
                        if (!result.isSuccess())
                            throw PipelineError(PipelineError::StepFailed{result.stderrText.right(2000)});
                    },
                    [done](auto outcome) { done(outcome.error()); });
            });
        preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), types[i], true};
    }

    QElapsedTimer timer;
    timer.start();
    int status = 1;
    pipeline.runPipeline(preset, [&](const QString& outcome) {
        std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
        if (outcome != QLatin1String("success"))
            std::fprintf(stderr, "workflow ended: %s\n", qPrintable(outcome));
        status = outcome == QLatin1String("success") ? 0 : 1;
        QTimer::singleShot(0, &application, [&application] { application.quit(); });
    });
    application.exec();
    return status;
}
