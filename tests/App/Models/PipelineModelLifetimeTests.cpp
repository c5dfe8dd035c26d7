#include "App/Models/PipelineModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace veltor {
namespace {

bool isGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The application quits (or the model is replaced) while a workflow runs a
// tool: the model's engine stops the tool, waits for it and gives the
// operation slot back; nothing reaches the destroyed model afterwards (the
// sanitizer build would see it).
TEST(PipelineModelLifetime, DestroyingTheModelMidRunStopsTheToolAndFreesTheSlot)
{
    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    const QString out = test.file(QStringLiteral("out"));
    QDir().mkpath(out);
    workspace.setOutputDirectory(out);
    workspace.setTempDirectory(test.tempDir());

    auto pipeline = std::make_unique<PipelineModel>(*defaults);
    pipeline->setAppModel(&app);
    pipeline->setOperationModel(&operation);
    pipeline->setWorkspaceModel(&workspace);
    pipeline->setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });
    const QString pidFile = test.file(QStringLiteral("sleep.pid"));
    pipeline->workflowSteps().add(
        PipelineStepType::vcfLiftover,
        [pidFile](const WorkflowStepContext& context, const CancellationToken& token, PipelineStepCompletion done) {
            context.runInBackground(
                token,
                [pidFile](const CancellationToken& runToken) {
                    ProcessRunner::run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                        QStringLiteral("echo $$ > \"$1\"; exec sleep 300"), QStringLiteral("sh"),
                                        pidFile},
                                       runToken);
                },
                [done](Outcome<void> outcome) { done(outcome.error()); });
        });

    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Abbruch beim Beenden");
    preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), PipelineStepType::vcfLiftover, true};
    bool finished = false;
    pipeline->runPipeline(preset, [&finished](const QString&) { finished = true; });

    std::vector<pid_t> sleeper;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            sleeper = test::readPids(pidFile);
            return !sleeper.empty();
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(operation.pipelineRunState() && operation.pipelineRunState()->isRunning);

    pipeline.reset();
    EXPECT_TRUE(isGone(sleeper.front())) << "the tool outlived the model";
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(operation.pipelineRunState()->isRunning);
    EXPECT_FALSE(operation.activeOperation().has_value());
    // The slot is free again: the next run may start.
    const std::optional<QUuid> next = operation.reserveWorkflowExecution();
    EXPECT_TRUE(next.has_value());
    if (next)
        operation.releaseWorkflowExecution(*next);
}

} // namespace
} // namespace veltor
