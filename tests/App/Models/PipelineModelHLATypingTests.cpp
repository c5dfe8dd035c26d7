#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "ManualHeartbeatScheduler.h"
#include "Models/BAMFile.h"
#include "Models/VeltorError.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineRunState.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace veltor {
namespace {

// Copies the stand-in install into the test root (the typing links its graph
// into the install, which must not happen in the source tree).
QString installStandIn(const QString& target)
{
    const QString source = QStringLiteral(VELTOR_STAND_INS_DIR "/hla-la");
    QDir().mkpath(target + QStringLiteral("/bin"));
    for (const QString& name : {QStringLiteral("HLA-LA"), QStringLiteral("bin/HLA-LA")}) {
        QFile::copy(source + u'/' + name, target + u'/' + name);
        QFile::setPermissions(target + u'/' + name, QFile::permissions(source + u'/' + name));
    }
    return target + QStringLiteral("/HLA-LA");
}

class HLATypingStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setLogModel(&log);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setToolsModel(&tools);
        ToolPaths paths;
        paths.hlaLa = installStandIn(test.path() + QStringLiteral("/tools/hla-la"));
        tools.setTools(paths);
        QDir().mkpath(graph);
        QDir().mkpath(output);
        workspace.setOutputDirectory(output);
        workspace.setReferenceLibraryPath(library);
        workspace.setTempDirectory(test.tempDir());
    }
    void loadBAM(const QString& name)
    {
        const QString path = test.path() + u'/' + name + QStringLiteral(".bam");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BAM\1");
        workspace.setBamFile(BAMFile(QUrl::fromLocalFile(path), false));
    }
    void indexGraph()
    {
        QFile file(graph + QStringLiteral("/serializedGRAPH"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("graph");
    }
    std::exception_ptr run(const QString& sample = QStringLiteral("S1"), const std::function<void()>& whileRunning = {})
    {
        std::optional<std::exception_ptr> result;
        pipeline.runHLATypingPipelineStepFromWorkflow(PipelineRunIdentity{sample},
                                                      [&result](std::exception_ptr error) { result = error; });
        bool poked = false;
        const auto deadline = std::chrono::steady_clock::now() + test::generousTimeout;
        while (!result && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileRunning && !poked)
                poked = (whileRunning(), true);
        }
        EXPECT_TRUE(result.has_value());
        return result.value_or(nullptr);
    }
    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(u']') + 2);
        return lines;
    }
    QStringList workingFolders() const
    {
        QStringList folders;
        QDirIterator it(test.tempDir() + QStringLiteral("/Veltor/workflow"), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.count(u'/') - test.tempDir().count(u'/') == 5) // Veltor/workflow/<sample>/hla-la/<uuid>
                folders << path;
        }
        return folders;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    LogModel log{test.path() + QStringLiteral("/session.log")};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    ToolsModel tools{*defaults};
    PipelineModel pipeline{*defaults};
    QString library = test.path() + QStringLiteral("/library");
    QString graph = library + QStringLiteral("/HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT");
    QString output = test.path() + QStringLiteral("/out");
};

TEST_F(HLATypingStep, TypesWithAPreparedGraphPublishesResultsAndRemovesItsWorkingFolder)
{
    indexGraph();
    loadBAM(QStringLiteral("NA12878.sorted"));
    EXPECT_EQ(run(), nullptr);

    const QStringList lines = logLines();
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("🔧")));
    EXPECT_TRUE(lines.contains(QStringLiteral("── HLA-Typisierung (HLA*LA PipelineStep) ──")));
    EXPECT_TRUE(lines.contains(QStringLiteral("BAM: ") + test.path()
                               + QStringLiteral("/NA12878.sorted.bam, SampleID: NA12878")));
    EXPECT_TRUE(lines.contains(QStringLiteral("✅ HLA-Typisierung abgeschlossen")));
    QFile summary(output + QStringLiteral("/S1_HLA_typing.txt"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_TRUE(summary.readAll().contains("A\tA*02:01:01"));
    EXPECT_TRUE(QFile::exists(output + QStringLiteral("/S1_R1_bestguess.txt")));
    EXPECT_TRUE(workingFolders().isEmpty());
    // Outside a running workflow the step records its own run.
    ASSERT_EQ(pipeline.runHistory().size(), 1);
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Erfolg"));
}

TEST_F(HLATypingStep, ResultNamesFollowTheRunsSampleAndAWorkflowRecordsNoOwnRun)
{
    indexGraph();
    loadBAM(QStringLiteral("NA12878_markdup"));
    ASSERT_FALSE(pipeline.hlaReportMissing());
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral(" \n\t"), QStringLiteral("NA12878_markdup_HLA_typing.txt")}, // blank: the file's own sample
        {QStringLiteral("../escape"), QStringLiteral(".._escape_HLA_typing.txt")},
        {QStringLiteral(" Probe-7 "), QStringLiteral("Probe-7_HLA_typing.txt")},
    };
    for (const auto& [identity, file] : cases) {
        EXPECT_EQ(run(identity), nullptr) << identity.toStdString();
        EXPECT_TRUE(QFile::exists(output + u'/' + file)) << file.toStdString();
    }
    EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::Hidden).size(), 6);
    EXPECT_TRUE(pipeline.runHistory().isEmpty());
    // The loaded file's sample now has a typing result but no report yet.
    EXPECT_TRUE(pipeline.hlaReportMissing());
}

TEST_F(HLATypingStep, PreparesAnUnindexedGraphFirst)
{
    loadBAM(QStringLiteral("S1"));
    EXPECT_EQ(run(), nullptr);
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("🔧 Graph noch nicht indexiert | HLA*LA PipelineStep führt prepareGraph aus")));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Preparing graph")));
    EXPECT_TRUE(QFile::exists(graph + QStringLiteral("/serializedGRAPH")));
}

struct FailureCase {
    const char* sample;
    const char* caseName;    // of the converted step error
    const char* logFragment; // in the "[Fehler] HLA*LA PipelineStep: " line
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.sample;
}

class HLATypingFailure : public HLATypingStep, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HLATypingFailure, FailsWithTheToolsErrorAndKeepsTheWorkingFolder)
{
    indexGraph();
    loadBAM(QString::fromUtf8(GetParam().sample));
    const std::exception_ptr error = run();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(PipelineError::from(error).caseName(), GetParam().caseName);
    const QString logged = logLines().filter(QStringLiteral("[Fehler] HLA*LA PipelineStep: ")).join(u'\n');
    EXPECT_TRUE(logged.contains(QString::fromUtf8(GetParam().logFragment))) << logged.toStdString();
    EXPECT_EQ(workingFolders().size(), 1);
    EXPECT_FALSE(QFile::exists(output + QStringLiteral("/S1_HLA_typing.txt")));
    EXPECT_TRUE(pipeline.runHistory().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HLATypingFailure,
                         ::testing::Values(FailureCase{"sample_fail", "processFailed", "alignment step failed"},
                                           FailureCase{"sample_nooutput", "stepFailed", "R1_bestguess.txt"}),
                         [](const auto& info) { return std::string(info.param.sample); });

TEST_F(HLATypingStep, MissingInputsEndTheStepBeforeAnythingIsCreated)
{
    struct Case {
        std::function<void()> change;
        const char* caseName;
        QString text;
    };
    // Each case takes one more input away; the first missing one in the
    // step's order is the one reported. (With an alignment file loaded the
    // output folder is never missing: it falls back to the file's folder.)
    const QList<Case> cases{
        {[this] { tools.setTools(ToolPaths{}); }, "missingTool", QStringLiteral("HLA-LA")},
        {[this] { workspace.setReferenceLibraryPath(std::nullopt); }, "missingReference",
         QStringLiteral("HLA*LA Referenzbibliothek")},
        {[this] { workspace.setBamFile(std::nullopt); }, "missingInput", QStringLiteral("BAM/CRAM-Datei für HLA*LA")},
    };
    loadBAM(QStringLiteral("S1"));
    for (const Case& c : cases) {
        c.change();
        const PipelineError error = PipelineError::from(run());
        EXPECT_EQ(error.caseName(), c.caseName);
        EXPECT_TRUE(error.errorDescription().contains(c.text)) << error.errorDescription().toStdString();
    }
    EXPECT_TRUE(workingFolders().isEmpty());
}

TEST_F(HLATypingStep, UsersCancelStopsTheToolAndLeavesNoProcess)
{
    indexGraph();
    loadBAM(QStringLiteral("sample_slow"));
    pid_t toolPid = 0;
    const std::exception_ptr error = run(QStringLiteral("S1"), [&] {
        // Cancel once the tool runs and the operation knows it.
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            const QStringList folders = workingFolders();
            if (folders.isEmpty() || !operation.activeProcess())
                return false;
            const std::vector<pid_t> pids = test::readPids(folders.first() + QStringLiteral("/stand-in.pid"));
            if (pids.empty())
                return false;
            toolPid = pids.front();
            return true;
        }));
        operation.cancelCurrentOperation();
    });
    EXPECT_EQ(PipelineError::from(error).caseName(), "cancelled");
    ASSERT_GT(toolPid, 0);
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(toolPid, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(operation.activeProcess(), nullptr);
    EXPECT_EQ(workingFolders().size(), 1);
}

// Graph lines fill the first fifth of the step's bar, typing milestones the rest;
// without graph preparation typing fills all of it.
TEST_F(HLATypingStep, OutputLinesMoveTheStepProgress)
{
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed graph" : "graph prepared in this run");
        QDir(library).removeRecursively();
        QDir().mkpath(graph);
        if (indexed)
            indexGraph();
        loadBAM(QStringLiteral("S1"));
        operation.startOperation(AppSection::analyze, QStringLiteral("workflow_T"), 1, QStringLiteral("HLA"));
        double graphProgress = -1;
        const QMetaObject::Connection watch =
            QObject::connect(&operation, &OperationModel::currentTaskChanged, &operation, [&] {
                if (operation.currentTask().startsWith(QStringLiteral("HLA*LA Graph vorbereiten: ")))
                    graphProgress = operation.activeOperation()->stepProgress;
            });
        EXPECT_EQ(run(), nullptr);
        QCoreApplication::processEvents();
        ASSERT_TRUE(operation.activeOperation());
        if (indexed) {
            EXPECT_EQ(graphProgress, -1);
            EXPECT_DOUBLE_EQ(operation.activeOperation()->stepProgress, 0.88);
        } else {
            EXPECT_DOUBLE_EQ(graphProgress, 0.2 * 0.92);
            EXPECT_DOUBLE_EQ(operation.activeOperation()->stepProgress, 0.2 + 0.8 * 0.88);
        }
        EXPECT_EQ(operation.currentTask(), QStringLiteral("HLA*LA Typisierung: Ergebnis schreiben…"));
        operation.finishOperation(QStringLiteral("workflow_T"));
        QObject::disconnect(watch);
    }
}

TEST_F(HLATypingStep, AHeartbeatRunsWhileTheToolRunsAndStopsWithTheStep)
{
    auto scheduler = std::make_shared<test::ManualHeartbeatScheduler>();
    AppState appState;
    appState.setLogModel(&log);
    appState.setOperationModel(&operation);
    appState.setHeartbeatScheduler(scheduler);
    pipeline.setAppState(&appState);
    indexGraph();
    loadBAM(QStringLiteral("sample_slow"));
    operation.startOperation(AppSection::analyze, QStringLiteral("workflow_T"), 1, QStringLiteral("HLA"));

    const std::exception_ptr error = run(QStringLiteral("S1"), [&] {
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return operation.activeProcess() != nullptr;
        }));
        scheduler->advance(10);
        EXPECT_TRUE(logLines().contains(
            QStringLiteral("  ⠋ HLA*LA Typisierung · läuft, kann mehrere Minuten dauern läuft (0:10)")));
        EXPECT_EQ(operation.activeOperation()->stepLabel, QStringLiteral("HLA*LA Typisierung"));
        operation.cancelCurrentOperation();
    });
    EXPECT_EQ(PipelineError::from(error).caseName(), "cancelled");
    EXPECT_EQ(scheduler->pendingWakes(), 0);
    const qsizetype lines = logLines().size();
    scheduler->advance(600);
    EXPECT_EQ(logLines().size(), lines);
}

} // namespace
} // namespace veltor
