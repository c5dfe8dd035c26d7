#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

class WorkflowLogging : public ::testing::Test {
protected:
    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(u']') + 2); // after "[HH:mm:ss.SSS] "
        return lines;
    }
    static QList<WorkflowPipelineStepDefinition> steps(const QList<PipelineStepType>& types)
    {
        QList<WorkflowPipelineStepDefinition> result;
        for (PipelineStepType type : types)
            result << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
        return result;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    LogModel log{test.path() + QStringLiteral("/session.log")};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    WorkflowPreset preset = [] {
        WorkflowPreset p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("Komplett");
        return p;
    }();
};

TEST_F(WorkflowLogging, OverviewListsInputsFoldersAndSteps)
{
    pipeline.setLogModel(&log);
    pipeline.setWorkspaceModel(&workspace);
    pipeline.setAlignmentModel(&alignment);
    alignment.setFastqR1(QStringLiteral("/data/s_R1.fastq.gz"));
    alignment.setFastqR2(QStringLiteral("/data/s_R2.fastq.gz"));
    // The workspace's folders must lie inside the test root.
    const QString out = test.file(QStringLiteral("out"));
    const QString refs = test.file(QStringLiteral("refs"));
    workspace.setOutputDirectory(out);
    workspace.setReferenceLibraryPath(refs);

    pipeline.logPipelineOverview(preset, steps({PipelineStepType::alignFASTQ, PipelineStepType::callVariants}));
    EXPECT_EQ(logLines(),
              (QStringList{
                  QString(),
                  QStringLiteral("════════ Workflow gestartet ════════"),
                  QStringLiteral("Workflow: Komplett"),
                  QStringLiteral("FASTQ R1: /data/s_R1.fastq.gz"),
                  QStringLiteral("FASTQ R2: /data/s_R2.fastq.gz"),
                  QStringLiteral("Ausgabe: ") + out,
                  QStringLiteral("Referenzbibliothek: ") + refs,
                  QStringLiteral("Schritte (2):"),
                  QStringLiteral("  1. ") + displayNameDE(PipelineStepType::alignFASTQ),
                  QStringLiteral("  2. ") + displayNameDE(PipelineStepType::callVariants),
                  QString(36, QChar(u'═')),
              }));
}

TEST_F(WorkflowLogging, OverviewWithAlignmentFileUsesItsFolderAsOutput)
{
    pipeline.setLogModel(&log);
    pipeline.setWorkspaceModel(&workspace);
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(QStringLiteral("/data/s.bam")), false));
    pipeline.logPipelineOverview(preset, {});
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[3], QStringLiteral("BAM/CRAM: /data/s.bam"));
    EXPECT_EQ(lines[4], QStringLiteral("Ausgabe: /data"));
    EXPECT_EQ(lines[5], QStringLiteral("Schritte (0):"));
}

TEST_F(WorkflowLogging, SummaryShowsEveryStepOfTheRunState)
{
    pipeline.setLogModel(&log);
    pipeline.setOperationModel(&operation);
    PipelineStepRunStatus done{QUuid::createUuid(), PipelineStepType::alignFASTQ, PipelineStepStatus::completed};
    PipelineStepRunStatus failed{QUuid::createUuid(), PipelineStepType::callVariants, PipelineStepStatus::failed};
    failed.errorMessage = QStringLiteral("Tool fehlt: bcftools");
    PipelineStepRunStatus failedQuietly{QUuid::createUuid(), PipelineStepType::aldyPGx, PipelineStepStatus::failed};
    PipelineStepRunStatus skipped{QUuid::createUuid(), PipelineStepType::hlaReport, PipelineStepStatus::skipped};
    operation.setPipelineRunState(PipelineRunState{preset.id, {done, failed, failedQuietly, skipped}, false});

    pipeline.logPipelineSummary(preset, QDateTime::currentDateTimeUtc().addSecs(-65));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1], QStringLiteral("════════ Workflow beendet ════════"));
    EXPECT_EQ(lines[2], QStringLiteral("Workflow: Komplett"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Dauer: 1:0"))) << lines[3].toStdString(); // 65 s and a little
    EXPECT_EQ(lines[4], QStringLiteral("  1. %1: abgeschlossen").arg(displayNameDE(PipelineStepType::alignFASTQ)));
    EXPECT_EQ(lines[5],
              QStringLiteral("  2. %1: fehlgeschlagen: Tool fehlt: bcftools")
                  .arg(displayNameDE(PipelineStepType::callVariants)));
    EXPECT_EQ(lines[6], QStringLiteral("  3. %1: fehlgeschlagen").arg(displayNameDE(PipelineStepType::aldyPGx)));
    EXPECT_EQ(lines[7], QStringLiteral("  4. %1: übersprungen").arg(displayNameDE(PipelineStepType::hlaReport)));
    EXPECT_EQ(lines[8], QString(34, QChar(u'═')));
}

TEST_F(WorkflowLogging, StatusTexts)
{
    const QList<std::pair<PipelineStepStatus, QString>> cases{
        {PipelineStepStatus::idle, QStringLiteral("bereit")},
        {PipelineStepStatus::waiting, QStringLiteral("wartend")},
        {PipelineStepStatus::running, QStringLiteral("läuft")},
        {PipelineStepStatus::completed, QStringLiteral("abgeschlossen")},
        {PipelineStepStatus::failed, QStringLiteral("fehlgeschlagen")},
        {PipelineStepStatus::skipped, QStringLiteral("übersprungen")},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(PipelineModel::statusText(status), text);
}

TEST_F(WorkflowLogging, WithoutNeighboursNothingIsWrittenAndNothingFails)
{
    pipeline.logPipelineOverview(preset, steps({PipelineStepType::qcCheck}));
    pipeline.logPipelineSummary(preset, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(log.consoleLines().isEmpty());
    EXPECT_EQ(PipelineModel::workflowSummaryLines(QStringLiteral("P"), 0, {}).size(), 5);
}

TEST(WorkflowDuration, Format)
{
    const QList<std::pair<double, QString>> cases{
        {5, QStringLiteral("0:05")},         {59.5, QStringLiteral("1:00")},        {3599.4, QStringLiteral("59:59")},
        {3599.5, QStringLiteral("1:00:00")}, {90187, QStringLiteral("25:03:07")},   {-3, QStringLiteral("0:00")},
        {0.4, QStringLiteral("0:00")},       {360000, QStringLiteral("100:00:00")},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(PipelineModel::formatDuration(seconds), text) << seconds;
}

} // namespace
} // namespace veltor
