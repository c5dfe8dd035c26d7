#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "Services/Analysis/SampleQC/MosdepthSummary.h"
#include "Services/Core/Localization.h"
#include "Services/Coverage/CoverageTestData.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestCaseNames.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

const QString failedText = QStringLiteral("Coverage konnte nicht berechnet werden. Details stehen im Protokoll.");

bool pumpUntil(const std::function<bool()>& condition)
{
    return test::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Files below a folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class WorkspaceMosdepth : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace->setOperationModel(&operation);
        workspace->setAppModel(&app);
        workspace->setLogModel(&log);
        workspace->setToolsModel(&tools);
        mosdepth = test::coverageTool(QStringLiteral("mosdepth")).value_or(QString());
        ToolPaths paths;
        paths.mosdepth = mosdepth;
        tools.setTools(paths);
        output = test.file(QStringLiteral("out"));
        QDir().mkpath(output);
        workspace->setOutputDirectory(output);
    }

    // Generates, aligns and loads the BAM "S1.bam".
    void loadGeneratedBAM()
    {
        if (!test::coverageToolsPresent())
            GTEST_SKIP() << "mosdepth, minimap2 or samtools missing";
        const auto path = test::makeAlignedBAM(test.file(QStringLiteral("data")), QStringLiteral("S1"));
        ASSERT_TRUE(path);
        bam = *path;
        BAMFile file(QUrl::fromLocalFile(bam), false);
        file.isIndexed = true;
        workspace->setBamFile(file);
    }

    // Stands in for mosdepth: runs `script` (sh), then the real tool unless it exited.
    void useWrapper(const QByteArray& script)
    {
        const QString wrapper = test.writeFile(QStringLiteral("bin/mosdepth"),
                                               "#!/bin/sh\n" + script + "\nexec '" + mosdepth.toUtf8() + "' \"$@\"\n",
                                               true);
        ToolPaths paths;
        paths.mosdepth = wrapper;
        tools.setTools(paths);
    }

    Outcome_ runToEnd()
    {
        const QFuture<void> run = workspace->runMosdepth();
        EXPECT_TRUE(pumpUntil([&] { return run.isFinished(); }));
        return operation.lastOperationOutcome().value_or(Outcome_::failed);
    }

    QStringList logMessages() const
    {
        QStringList messages;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            messages << entry.message();
        return messages;
    }

    QString summaryFile() const { return output + QStringLiteral("/S1_mosdepth.mosdepth.summary.txt"); }
    QString distributionFile() const { return output + QStringLiteral("/S1_mosdepth.mosdepth.global.dist.txt"); }
    QString workflowFolder() const { return output + QStringLiteral("/Veltor/workflow/S1/mosdepth"); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    LogModel log;
    ToolsModel tools{*defaults};
    std::unique_ptr<WorkspaceModel> workspace = std::make_unique<WorkspaceModel>(*defaults);
    QString mosdepth;
    QString output;
    QString bam;
};

TEST_F(WorkspaceMosdepth, PublishesBothFilesStoresTheSummaryAndRemovesItsWorkingFolder)
{
    loadGeneratedBAM();
    ASSERT_EQ(runToEnd(), Outcome_::success);

    const auto published = MosdepthSummary::parseFile(summaryFile());
    ASSERT_TRUE(published);
    EXPECT_TRUE(QFile::exists(distributionFile()));
    ASSERT_TRUE(published->total);
    EXPECT_EQ(published->total->bases, 30000);
    const std::optional<BAMFile>& loaded = workspace->bamFile();
    ASSERT_TRUE(loaded && loaded->mosdepthSummary && loaded->mosdepthInputFingerprint);
    EXPECT_EQ(*loaded->mosdepthSummary, *published);
    EXPECT_FALSE(loaded->mosdepthReferenceFingerprint);
    EXPECT_TRUE(loaded->mosdepthInputFingerprint->matchesCurrentFile(bam));

    // Only the run's own UUID folder is gone; the folders above it stay.
    EXPECT_TRUE(QFileInfo(workflowFolder()).isDir());
    EXPECT_TRUE(QDir(workflowFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(filesBelow(output), (QStringList{QStringLiteral("S1_mosdepth.mosdepth.global.dist.txt"),
                                               QStringLiteral("S1_mosdepth.mosdepth.summary.txt")}));

    const QStringList messages = logMessages();
    const qsizetype start = messages.indexOf(QStringLiteral("mosdepth: Coverage"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(messages.last(), QStringLiteral("mosdepth: %1x").arg(published->total->mean, 0, 'f', 2));
    EXPECT_FALSE(app.lastError());
    EXPECT_EQ(operation.currentTask(), QString());
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_TRUE(operation.activeProcesses().isEmpty());

    // The project keeps it, and a re-read record of the unchanged file carries it over.
    const auto coverage = workspace->projectMosdepthCoverage();
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->summary, *published);
    BAMFile reread(QUrl::fromLocalFile(bam), false);
    WorkspaceModel::preserveMosdepthCoverage(workspace->bamFile(), reread);
    EXPECT_EQ(reread.mosdepthSummary, loaded->mosdepthSummary);
    BAMFile other(QUrl::fromLocalFile(test.writeFile(QStringLiteral("other.bam"), "x")), false);
    WorkspaceModel::preserveMosdepthCoverage(workspace->bamFile(), other);
    EXPECT_FALSE(other.mosdepthSummary || other.mosdepthInputFingerprint);
}

TEST_F(WorkspaceMosdepth, ASecondRunReplacesTheResults)
{
    loadGeneratedBAM();
    ASSERT_EQ(runToEnd(), Outcome_::success);
    QFile::resize(summaryFile(), 10);
    BAMFile edited = *workspace->bamFile();
    edited.mosdepthSummary->total->mean = 99;
    workspace->setBamFile(edited);
    ASSERT_EQ(runToEnd(), Outcome_::success);
    EXPECT_TRUE(MosdepthSummary::parseFile(summaryFile()));
    EXPECT_NE(workspace->bamFile()->mosdepthSummary->total->mean, 99);
}

TEST_F(WorkspaceMosdepth, AnInputTouchedDuringTheRunPublishesNothing)
{
    loadGeneratedBAM();
    BAMFile earlier = *workspace->bamFile();
    earlier.mosdepthSummary = MosdepthSummary{};
    earlier.mosdepthInputFingerprint = SNPFileFingerprint{bam, 1};
    workspace->setBamFile(earlier);
    useWrapper("touch -m -d '2001-02-03 04:05:06' \"$5\"");

    EXPECT_EQ(runToEnd(), Outcome_::cancelled);
    EXPECT_FALSE(QFile::exists(summaryFile()));
    EXPECT_FALSE(QFile::exists(distributionFile()));
    EXPECT_EQ(workspace->bamFile()->mosdepthSummary, earlier.mosdepthSummary); // the previous coverage stays
    EXPECT_EQ(workspace->bamFile()->mosdepthInputFingerprint, earlier.mosdepthInputFingerprint);
    EXPECT_FALSE(app.lastError());
    EXPECT_TRUE(filesBelow(output).isEmpty()); // the working folder went too
    for (const QString& message : logMessages())
        EXPECT_FALSE(message.startsWith(QStringLiteral("[Fehler]"))) << message.toStdString();
}

struct ContextChange {
    const char* name;
    std::function<void(WorkspaceModel&, const QString& root)> change;
};
void PrintTo(const ContextChange& c, std::ostream* os)
{
    *os << c.name;
}

class WorkspaceMosdepthContext : public WorkspaceMosdepth, public ::testing::WithParamInterface<ContextChange> {};

TEST_P(WorkspaceMosdepthContext, AChangeWhileMosdepthRunsEndsTheRunAsCancelled)
{
    loadGeneratedBAM();
    const QString gate = test.file(QStringLiteral("gate"));
    // mosdepth waits until the test has changed the context.
    useWrapper("while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done");
    const QFuture<void> run = workspace->runMosdepth();
    ASSERT_TRUE(pumpUntil([&] { return operation.activeProcess() != nullptr; }));
    GetParam().change(*workspace, test.path());
    test.writeFile(QStringLiteral("gate"), "");
    ASSERT_TRUE(pumpUntil([&] { return run.isFinished(); }));
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome_::cancelled);
    EXPECT_FALSE(app.lastError());
    EXPECT_TRUE(filesBelow(output).isEmpty());
    EXPECT_FALSE(workspace->bamFile() && workspace->bamFile()->mosdepthSummary);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceMosdepthContext,
    ::testing::Values(
        ContextChange{"sample name override",
                      [](WorkspaceModel& w, const QString&) { w.setSampleNameOverride(QStringLiteral("S2")); }},
        ContextChange{"output folder",
                      [](WorkspaceModel& w, const QString& root) {
                          QDir().mkpath(root + QStringLiteral("/elsewhere"));
                          w.setOutputDirectory(root + QStringLiteral("/elsewhere"));
                      }},
        ContextChange{"the user's cancel", [](WorkspaceModel& w, const QString&) {
                          w.operationModel()->cancelCurrentOperation();
                      }}),
    test::NamedCase{});

TEST_F(WorkspaceMosdepth, AFailingMosdepthIsReportedNamingTheToolAndLeavesNoWorkingFolder)
{
    loadGeneratedBAM();
    useWrapper("echo 'could not load: libhts.so' >&2; exit 2");
    EXPECT_EQ(runToEnd(), Outcome_::failed);
    EXPECT_EQ(app.lastError(), std::optional<QString>(failedText));
    const QStringList messages = logMessages();
    const auto failure = std::find_if(messages.cbegin(), messages.cend(),
                                      [](const QString& m) { return m.startsWith(QStringLiteral("[Fehler] mosdepth: ")); });
    ASSERT_NE(failure, messages.cend());
    EXPECT_TRUE(failure->contains(QStringLiteral("2")));
    EXPECT_TRUE(failure->contains(QStringLiteral("libhts")));
    EXPECT_TRUE(filesBelow(output).isEmpty());
    EXPECT_TRUE(QDir(workflowFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(workspace->bamFile()->mosdepthSummary);
}

TEST_F(WorkspaceMosdepth, ADeletedInputFailsBeforeAnythingIsStartedOrCreated)
{
    loadGeneratedBAM();
    const QString marker = test.file(QStringLiteral("started"));
    useWrapper("touch '" + marker.toUtf8() + "'");
    ASSERT_TRUE(QFile::remove(bam));
    EXPECT_EQ(runToEnd(), Outcome_::failed);
    EXPECT_EQ(app.lastError(), std::optional<QString>(failedText));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/Veltor")));
    EXPECT_TRUE(logMessages().last().startsWith(QStringLiteral("[Fehler] mosdepth: ")));
}

TEST_F(WorkspaceMosdepth, AStartWhileAnotherOperationIsActiveDoesNothing)
{
    loadGeneratedBAM();
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("x"));
    const QFuture<void> run = workspace->runMosdepth();
    EXPECT_TRUE(run.isFinished());
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("other"));
    EXPECT_FALSE(app.lastError());
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/Veltor")));
}

struct ReasonCase {
    const char* name;
    bool loaded;
    bool mosdepthFound;
    bool aligned;
    bool indexed;
    bool cram;
    bool reference;
    std::optional<QString> reason;
};
void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkspaceMosdepthReason : public WorkspaceMosdepth, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(WorkspaceMosdepthReason, NamesTheFirstMissingPreconditionAndOpensNoOperation)
{
    const ReasonCase& c = GetParam();
    if (!c.mosdepthFound)
        tools.setTools(ToolPaths{});
    if (c.loaded) {
        BAMFile file(QUrl::fromLocalFile(test.writeFile(c.cram ? QStringLiteral("a.cram") : QStringLiteral("a.bam"), "x")),
                     c.cram);
        file.isAligned = c.aligned;
        file.isIndexed = c.indexed;
        if (c.reference)
            file.referenceFile = QUrl::fromLocalFile(test.writeFile(QStringLiteral("ref.fa"), ">c\nA\n"));
        workspace->setBamFile(file);
    }
    const std::optional<QString> reason = workspace->mosdepthUnavailableReason();
    if (c.reason && *c.reason == QStringLiteral("error.mosdepth.missing"))
        EXPECT_EQ(reason, l10n("error.mosdepth.missing"));
    else
        EXPECT_EQ(reason, c.reason);
    if (reason) {
        EXPECT_TRUE(workspace->runMosdepth().isFinished());
        EXPECT_EQ(app.lastError(), reason);
        EXPECT_FALSE(operation.activeOperation());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceMosdepthReason,
    ::testing::Values(
        ReasonCase{"nothing loaded even without mosdepth", false, false, true, true, false, false,
                   QStringLiteral("BAM- oder CRAM-Datei auswählen.")},
        ReasonCase{"mosdepth missing whatever else is", true, false, false, false, true, false,
                   QStringLiteral("error.mosdepth.missing")},
        ReasonCase{"unaligned and unindexed", true, true, false, false, false, false,
                   QStringLiteral("Coverage benötigt ausgerichtete Reads.")},
        ReasonCase{"unindexed CRAM without reference", true, true, true, false, true, false,
                   QStringLiteral("BAM- oder CRAM-Datei zuerst indexieren.")},
        ReasonCase{"CRAM without reference", true, true, true, true, true, false,
                   QStringLiteral("Für CRAM das passende Referenzgenom auswählen.")},
        ReasonCase{"CRAM with reference", true, true, true, true, true, true, std::nullopt},
        ReasonCase{"indexed BAM", true, true, true, true, false, false, std::nullopt}),
    test::NamedCase{});

TEST_F(WorkspaceMosdepth, RestoreKeepsOnlyCoverageThatStillMatchesTheFiles)
{
    const QString path = test.writeFile(QStringLiteral("a.bam"), "12345678");
    MosdepthSummary summary;
    summary.total = MosdepthSummary::Row{QStringLiteral("total"), 4, 8, 2.0, 0, 3};
    const VeltorProjectCoverage record{SNPFileFingerprint::current(path), std::nullopt, summary};

    workspace->restoreProjectMosdepthCoverage(record); // nothing loaded: nothing happens
    EXPECT_FALSE(workspace->bamFile());

    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(path), false));
    workspace->restoreProjectMosdepthCoverage(record);
    ASSERT_TRUE(workspace->bamFile()->mosdepthSummary);
    EXPECT_EQ(workspace->projectMosdepthCoverage(), std::optional<VeltorProjectCoverage>(record));

    workspace->restoreProjectMosdepthCoverage(std::nullopt); // no record clears
    EXPECT_FALSE(workspace->bamFile()->mosdepthSummary || workspace->bamFile()->mosdepthInputFingerprint);

    BAMFile asCRAM(QUrl::fromLocalFile(path), true); // the same path now read as CRAM
    asCRAM.referenceFile = QUrl::fromLocalFile(test.writeFile(QStringLiteral("ref.fa"), ">c\nA\n"));
    workspace->setBamFile(asCRAM);
    workspace->restoreProjectMosdepthCoverage(record);
    EXPECT_FALSE(workspace->bamFile()->mosdepthSummary);

    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(path), false));
    ::utime(QFile::encodeName(path).constData(), nullptr); // changed since
    workspace->restoreProjectMosdepthCoverage(record);
    EXPECT_FALSE(workspace->bamFile()->mosdepthSummary);
}

} // namespace
} // namespace veltor
