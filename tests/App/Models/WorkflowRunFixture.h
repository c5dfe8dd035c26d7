#pragma once

// A workflow run with real models and tools: the fixture of the workflow-run tests.

#include "App/Models/PipelineModel.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/BAMFile.h"
#include "Models/VeltorError.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/Async.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/AldyArtifacts.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Pipeline/PipelineRunJournal.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "support/TestPaths.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace veltor::test {

using Override = WorkflowStepRegistry::StepFunction;

inline void writeText(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A living process (not a zombie waiting for its parent).
inline bool isAlive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

inline std::optional<QString> tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

class WorkflowRunFixture : public ::testing::Test {
public: // the cases of table-driven tests reach in from outside
    void SetUp() override
    {
        for (const char* name : {"samtools", "bgzip", "tabix"})
            if (!tool(QString::fromLatin1(name)))
                GTEST_SKIP() << name << " is not installed";
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setAlignmentModel(&alignment);
        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        workspace.setOutputDirectory(out);
        workspace.setTempDirectory(test.tempDir());
        pipeline.setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });

        fasta = test.file(QStringLiteral("data/ref.fa"));
        writeText(fasta, ">chr1\nACGTACGTACGTACGTACGT\nACGTACGTAC\n>chr2\nGGGGCCCCAAAATTTT\n");
        vcf = test.file(QStringLiteral("data/calls.vcf"));
        writeText(vcf,
                  "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=30>\n"
                  "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                  "chr1\t5\t.\tA\tG\t50\tPASS\t.\n");
    }

    // A step that runs `command` through the process runner on a worker thread.
    Override toolStep(const QStringList& command, int* calls = nullptr)
    {
        return [command, calls](const WorkflowStepContext& context, const CancellationToken& token,
                                PipelineStepCompletion done) {
            if (calls)
                ++*calls;
            // Owned by the engine: destroying it stops the tool and waits for it.
            context.runInBackground(
                token,
                [command](const CancellationToken& runToken) {
                    const ProcessRunner::Result result = ProcessRunner::run(command, runToken);
                    if (result.wasCancelled || runToken.isCancelled())
                        throw CancellationError();
                    if (!result.isSuccess())
                        throw PipelineError(PipelineError::StepFailed{QStringLiteral("%1 endete mit Code %2: %3")
                                                                          .arg(command.first())
                                                                          .arg(result.exitCode)
                                                                          .arg(result.stderrText.trimmed())});
                },
                [done](auto outcome) { done(outcome.error()); });
        };
    }

    static WorkflowPreset preset(const QList<PipelineStepType>& types)
    {
        WorkflowPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Testlauf");
        for (PipelineStepType type : types)
            preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
        return preset;
    }

    QString runToEnd(const WorkflowPreset& preset, const std::function<void()>& whileRunning = {})
    {
        std::optional<QString> outcome;
        pipeline.runPipeline(preset, [&outcome](const QString& text) { outcome = text; });
        if (whileRunning)
            whileRunning();
        const bool ended = waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return outcome.has_value();
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(ended) << "the workflow did not end";
        return outcome.value_or(QString());
    }

    QString stateFolder() const { return PipelineWorkflowStateDirectory::url(test.tempDir(), out); }

    PipelineRunJournal journalOf(const QString& sample) const
    {
        const QStringList journals =
            QDir(stateFolder())
                .entryList({sample + QStringLiteral("_*_pipeline-run-journal.json")}, QDir::Files, QDir::Time);
        EXPECT_FALSE(journals.isEmpty());
        if (journals.isEmpty())
            return {};
        return PipelineRunJournal::fromJson(
            QJsonDocument::fromJson(readAll(QDir(stateFolder()).filePath(journals.first()))).object());
    }

    PipelineRunManifest manifestOf(const QString& sample) const
    {
        return PipelineRunManifest::decode(readAll(QDir(out).filePath(PipelineRunManifest::fileName(sample))));
    }

    static QMap<QString, PipelineRunJournalStepStatus> statuses(const PipelineRunJournal& journal)
    {
        QMap<QString, PipelineRunJournalStepStatus> map;
        for (const PipelineRunJournalStep& step : journal.steps)
            map.insert(step.type, step.status);
        return map;
    }

    TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    QString out;
    QString fasta;
    QString vcf;
};

} // namespace veltor::test
