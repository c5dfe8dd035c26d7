#include "Services/Workflow/WorkflowEngine.h"

#include "Models/WorkflowPreset.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowTexts.h"
#include "WorkflowTestHost.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace veltor {
namespace {

using test::WorkflowTestHost;

// A step that runs `command` through the process runner, owned by the engine.
WorkflowStepRegistry::StepFunction toolStep(const QStringList& command)
{
    return [command](const WorkflowStepContext& context, const CancellationToken& token, PipelineStepCompletion done) {
        context.runInBackground(
            token,
            [command](const CancellationToken& runToken) {
                const ProcessRunner::Result result = ProcessRunner::run(command, runToken);
                if (result.wasCancelled || runToken.isCancelled())
                    throw CancellationError();
                if (!result.isSuccess())
                    throw PipelineError(PipelineError::StepFailed{
                        QStringLiteral("%1 endete mit Code %2").arg(command.first()).arg(result.exitCode)});
            },
            [done](Outcome<void> outcome) { done(outcome.error()); });
    };
}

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

class EngineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        samtools = QStandardPaths::findExecutable(QStringLiteral("samtools"));
        if (samtools.isEmpty())
            GTEST_SKIP() << "samtools is not installed";
        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        host.in.hasWorkspace = true;
        host.in.outputDirectory = out;
        host.in.effectiveOutputDirectory = out;
        host.in.tempDirectory = test.tempDir();
        fasta = test.writeFile(QStringLiteral("data/ref.fa"), ">chr1\nACGTACGTACGTACGTACGT\n>chr2\nGGGGCCCCAAAATTTT\n");
    }

    static WorkflowPreset preset(const QList<PipelineStepType>& types)
    {
        WorkflowPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Kopflos");
        for (PipelineStepType type : types)
            preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
        return preset;
    }

    std::optional<WorkflowRunOutcome> runToEnd(WorkflowEngine& engine, const WorkflowPreset& preset)
    {
        std::optional<WorkflowRunOutcome> outcome;
        engine.run(preset, [&outcome](WorkflowRunOutcome value) { outcome = value; });
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return outcome.has_value();
            },
            std::chrono::seconds(120)));
        return outcome;
    }

    QList<PipelineStepStatus> statuses() const
    {
        QList<PipelineStepStatus> list;
        if (host.state)
            for (const PipelineStepRunStatus& step : host.state->steps)
                list << step.status;
        return list;
    }

    test::TestRoot test;
    WorkflowTestHost host;
    QString samtools;
    QString out;
    QString fasta;
};

// A whole run with a real tool and no models: the host alone carries it.
TEST_F(EngineRun, RunsARealToolStepAndPublishesTheRun)
{
    WorkflowEngine engine(host);
    engine.registry().add(PipelineStepType::vcfLiftover, toolStep({samtools, QStringLiteral("faidx"), fasta}));

    EXPECT_EQ(runToEnd(engine, preset({PipelineStepType::vcfLiftover})), WorkflowRunOutcome::success);
    EXPECT_TRUE(QFile::exists(fasta + QStringLiteral(".fai")));
    EXPECT_EQ(statuses(), QList<PipelineStepStatus>{PipelineStepStatus::completed});
    EXPECT_FALSE(host.state->isRunning);
    EXPECT_FALSE(host.slotTaken);
    EXPECT_EQ(host.openOperations, 0);
    ASSERT_EQ(host.records.size(), 1);
    EXPECT_EQ(host.records.first().outcome, QStringLiteral("success"));
    EXPECT_EQ(host.notifications, QList<WorkflowTerminationReason>{WorkflowTerminationReason::completed});
    // The stable manifest of the sample the output folder names.
    QFile manifest(QDir(out).filePath(PipelineRunManifest::fileName(QStringLiteral("out"))));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(PipelineRunManifest::decode(manifest.readAll()).status, PipelineRunStatus::succeeded);
    EXPECT_TRUE(host.lines.contains(WorkflowTexts::startBanner()));
    EXPECT_TRUE(host.lines.contains(WorkflowTexts::endBanner()));
}

// A failing tool and a type nobody registered: both fail clearly, the run ends failed.
TEST_F(EngineRun, AFailingToolAndAMissingOperationEndTheRunFailed)
{
    WorkflowEngine engine(host);
    engine.registry().add(PipelineStepType::vcfLiftover,
                          toolStep({samtools, QStringLiteral("faidx"), test.file(QStringLiteral("missing.fa"))}));
    EXPECT_EQ(runToEnd(engine, preset({PipelineStepType::vcfLiftover})), WorkflowRunOutcome::failed);
    EXPECT_EQ(statuses(), QList<PipelineStepStatus>{PipelineStepStatus::failed});
    ASSERT_TRUE(host.state->steps.first().errorMessage);
    EXPECT_TRUE(host.state->steps.first().errorMessage->startsWith(samtools + QStringLiteral(" endete mit Code")));
    EXPECT_EQ(host.records.last().outcome, WorkflowTexts::historyFailed());
    EXPECT_FALSE(host.slotTaken);

    engine.registry().remove(PipelineStepType::vcfLiftover);
    EXPECT_EQ(runToEnd(engine, preset({PipelineStepType::vcfLiftover})), WorkflowRunOutcome::failed);
    EXPECT_EQ(host.state->steps.first().errorMessage, WorkflowTexts::stepNotAvailable(PipelineStepType::vcfLiftover));
}

// The user's cancel reaches the tool through the run's token alone.
TEST_F(EngineRun, ACancelStopsTheToolAndEndsTheRunCancelled)
{
    const QString pidFile = test.file(QStringLiteral("sleep.pid"));
    WorkflowEngine engine(host);
    engine.registry().add(
        PipelineStepType::vcfLiftover,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 300"),
                  QStringLiteral("sh"), pidFile}));
    std::optional<WorkflowRunOutcome> outcome;
    engine.run(preset({PipelineStepType::vcfLiftover}), [&outcome](WorkflowRunOutcome value) { outcome = value; });
    std::vector<pid_t> sleeper;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            sleeper = test::readPids(pidFile);
            return !sleeper.empty();
        },
        std::chrono::seconds(60)));
    host.cancel();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return outcome.has_value();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(outcome, WorkflowRunOutcome::cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return isGone(sleeper.front()); }));
    EXPECT_EQ(statuses(), QList<PipelineStepStatus>{PipelineStepStatus::skipped});
    EXPECT_EQ(host.records.last().outcome, WorkflowTexts::historyCancelled());
}

// Destroying the engine mid-run stops its tool, waits for it, gives the slot
// back and calls nothing afterwards.
TEST_F(EngineRun, DestroyingTheEngineMidRunLeavesNoProcessAndCallsNothingAfterwards)
{
    const QString pidFile = test.file(QStringLiteral("sleep.pid"));
    auto engine = std::make_unique<WorkflowEngine>(host);
    engine->registry().add(
        PipelineStepType::vcfLiftover,
        toolStep({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 300"),
                  QStringLiteral("sh"), pidFile}));
    bool finished = false;
    engine->run(preset({PipelineStepType::vcfLiftover}), [&finished](WorkflowRunOutcome) { finished = true; });
    std::vector<pid_t> sleeper;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            sleeper = test::readPids(pidFile);
            return !sleeper.empty();
        },
        std::chrono::seconds(60)));

    engine.reset();
    host.engineGone = true;
    EXPECT_TRUE(isGone(sleeper.front())) << "the tool outlived the engine";
    EXPECT_FALSE(host.slotTaken);
    EXPECT_EQ(host.openOperations, 0);
    ASSERT_TRUE(host.state);
    EXPECT_FALSE(host.state->isRunning);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(finished);
    EXPECT_EQ(host.callsAfterEngineGone, 0);
}

} // namespace
} // namespace veltor
