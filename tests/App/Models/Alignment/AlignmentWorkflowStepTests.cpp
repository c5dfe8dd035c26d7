// The FASTQ alignment as a workflow step run by the engine, with real tools.

#include "../WorkflowRunFixture.h"

#include "App/Models/LogModel.h"
#include "Services/Core/Localization.h"
#include "support/SyntheticGenome.h"

namespace veltor::test {
namespace {

class AlignmentWorkflowStepTest : public WorkflowRunFixture {
protected:
    void SetUp() override
    {
        for (const char* name : {"bwa", "fastp"})
            if (!tool(QString::fromLatin1(name)))
                GTEST_SKIP() << name << " is not installed";
        WorkflowRunFixture::SetUp();
        if (IsSkipped())
            return;
        pipeline.setLogModel(&log);
        pipeline.setToolsModel(&tools);
        workspace.setLogModel(&log);
        workspace.setAppModel(&app);
        workspace.setOperationModel(&operation);
        workspace.setToolsModel(&tools);
        alignment.setLogModel(&log);
        alignment.setAppModel(&app);
        alignment.setOperationModel(&operation);
        alignment.setWorkspaceModel(&workspace);
        alignment.setToolsModel(&tools);
        alignment.setPipelineModel(&pipeline);

        ToolPaths paths;
        paths.bwa = tool(QStringLiteral("bwa"));
        paths.samtools = tool(QStringLiteral("samtools"));
        paths.fastp = tool(QStringLiteral("fastp"));
        paths.bgzip = tool(QStringLiteral("bgzip"));
        paths.tabix = tool(QStringLiteral("tabix"));
        tools.setTools(paths);

        reference = test.file(QStringLiteral("ref/genome.fa"));
        QDir().mkpath(QFileInfo(reference).path());
        ASSERT_TRUE(genome.writeReference(reference));
        r1 = test.file(QStringLiteral("reads/donor_R1.fastq.gz"));
        r2 = test.file(QStringLiteral("reads/donor_R2.fastq.gz"));
        QDir().mkpath(QFileInfo(r1).path());
        ASSERT_TRUE(genome.writeReadPairs(r1, r2, 1500));
        alignment.setTestReferenceOverride(reference);
        alignment.setFastqR1(r1);
        alignment.setFastqR2(r2);
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines << entry.message();
        return lines;
    }

    // The BAM the step publishes: the only "*.markdup.bam" in the output folder.
    QStringList publishedBAMs() const { return QDir(out).entryList({QStringLiteral("*.markdup.bam")}, QDir::Files); }

    LogModel log;
    ToolsModel tools{*defaults};
    SyntheticGenome genome;
    QString reference;
    QString r1;
    QString r2;
};

TEST_F(AlignmentWorkflowStepTest, TheEngineAlignsTheReadsIntoAPublishedLoadedBAM)
{
    const QString outcome = runToEnd(preset({PipelineStepType::alignFASTQ}));

    EXPECT_EQ(outcome, QStringLiteral("success")) << logLines().join(u'\n').toStdString();
    const QStringList bams = publishedBAMs();
    ASSERT_EQ(bams.size(), 1) << logLines().join(u'\n').toStdString();
    const QString bam = QDir(out).filePath(bams.first());
    EXPECT_TRUE(QFileInfo(bam + QStringLiteral(".bai")).isFile());
    ASSERT_TRUE(workspace.bamFile().has_value());
    EXPECT_EQ(workspace.bamFile()->url, QUrl::fromLocalFile(bam));
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(app.lastError().has_value());
}

TEST_F(AlignmentWorkflowStepTest, AnExistingFinalBAMIsRefusedAndLeftUntouched)
{
    // What a standalone run of the same sample would produce, already there.
    const QString existing = alignment.buildAlignOutputPaths(r1, QStringLiteral("donor")).outBAM;
    writeText(existing, "an earlier file the workflow cannot vouch for");
    const QByteArray before = readAll(existing);

    const QString outcome = runToEnd(preset({PipelineStepType::alignFASTQ}));

    EXPECT_EQ(outcome, QStringLiteral("failed"));
    const QString message =
        l10n(QStringLiteral("error.align.unverifiedExistingWorkflowBAM"), QFileInfo(existing).fileName());
    EXPECT_TRUE(logLines().contains(QStringLiteral("[Fehler] ") + message)) << logLines().join(u'\n').toStdString();
    EXPECT_EQ(readAll(existing), before);
    EXPECT_FALSE(QFileInfo::exists(existing + QStringLiteral(".bai")));
    EXPECT_FALSE(workspace.bamFile().has_value());
}

} // namespace
} // namespace veltor::test
