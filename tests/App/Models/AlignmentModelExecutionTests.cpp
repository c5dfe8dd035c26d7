// The streaming alignment pipeline and the index and flagstat steps with the
// real bwa, minimap2 and samtools of this machine, on a small synthetic genome.

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/ManualHeartbeatScheduler.h"
#include "App/Models/OperationModel.h"
#include "Services/Alignment/AlignmentPipelineDiagnostic.h"
#include "Services/Core/Localization.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/SyntheticGenome.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor::test {
namespace {

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

ProcessRunner::Result runTool(const QStringList& command)
{
    return ProcessRunner::run(command, CancellationToken::none());
}

class AlignmentExecutionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"bwa", "samtools"})
            if (tool(name).isEmpty())
                GTEST_SKIP() << name << " is not installed";
        defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
        app = std::make_unique<AppModel>(*defaults);
        model.setLogModel(&log);
        model.setAppModel(app.get());
        model.setOperationModel(&operation);
        temp = root.file(QStringLiteral("tmp"));
        out = root.file(QStringLiteral("out"));
        QDir().mkpath(temp);
        QDir().mkpath(out);
        operation.startOperation(AppSection::fastq, QStringLiteral("align"), 8, QStringLiteral("Alignment"));
    }

    // The reference (bwa-indexed) and a read pair set with `duplicates`
    // exact copies of its first pairs appended.
    void writeInputs(int pairs = 300, int duplicates = 20)
    {
        reference = root.file(QStringLiteral("ref/genome.fa"));
        QDir().mkpath(QFileInfo(reference).path());
        ASSERT_TRUE(genome.writeReference(reference));
        ASSERT_TRUE(runTool({tool("bwa"), QStringLiteral("index"), reference}).isSuccess());
        r1 = root.file(QStringLiteral("reads/s_R1.fastq"));
        r2 = root.file(QStringLiteral("reads/s_R2.fastq"));
        QDir().mkpath(QFileInfo(r1).path());
        ASSERT_TRUE(genome.writeReadPairs(r1, r2, pairs));
        for (const QString& path : {r1, r2}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (int i = 0; i < duplicates; ++i) {
                file.write(lines[i * 4] + "dup\n");
                for (int k = 1; k < 4; ++k)
                    file.write(lines[i * 4 + k] + '\n');
            }
        }
    }

    AlignmentExecutionContext context() const
    {
        AlignmentExecutionContext c;
        c.bwa = tool("bwa");
        c.samtools = tool("samtools");
        c.toolPaths = ToolPaths{};
        c.toolPaths->minimap2 = tool("minimap2");
        c.refFile = reference;
        c.effectiveR1 = r1;
        c.effectiveR2 = r2;
        c.tempDir = temp;
        c.computeProfile.availableRAMBytes = 16ULL << 30;
        c.computeProfile.executionThreadLimit = 2;
        AlignmentRunResources resources;
        resources.computeProfile = c.computeProfile;
        resources.safeThreads = 2;
        resources.sortMemMB = 128;
        resources.fixmateThreads = 1;
        c.applyResources(resources);
        c.outDir = out;
        c.base = QStringLiteral("s");
        c.outBAM = out + QStringLiteral("/s.markdup.bam");
        c.markdupReport = out + QStringLiteral("/s_markdup.txt");
        c.rg = AlignmentRunNaming::readGroupLine(c.base);
        c.runNamespace = AlignmentRunNaming::newRunNamespace();
        return c;
    }

    std::optional<AlignmentExecutionResult> execute(const AlignmentExecutionContext& c,
                                                    const std::function<void()>& whileRunning = {})
    {
        bool called = false;
        std::optional<AlignmentExecutionResult> result;
        model.runAlignmentExecution(c, [&](std::optional<AlignmentExecutionResult> r) {
            called = true;
            result = std::move(r);
        });
        EXPECT_TRUE(waitUntil(
            [&] {
                QCoreApplication::processEvents();
                if (whileRunning)
                    whileRunning();
                return called;
            },
            std::chrono::seconds(120)));
        return result;
    }

    bool logContains(const QString& text) const
    {
        for (const LogModel::LogEntry& entry : log.consoleLines())
            if (entry.text.contains(text))
                return true;
        return false;
    }

    QString view(const QStringList& arguments) const
    {
        const ProcessRunner::Result result = runTool(QStringList{tool("samtools"), QStringLiteral("view")} + arguments);
        EXPECT_TRUE(result.isSuccess()) << result.stderrText.toStdString();
        return result.stdoutText;
    }

    // Processes of this test still alive: any whose command line names a file
    // below the test root.
    QStringList leftoverProcesses() const
    {
        QStringList left;
        const QByteArray marker = QFile::encodeName(root.path());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (pid.toInt() <= 0 || pid.toInt() == ::getpid())
                continue;
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = cmdline.readAll();
            if (text.contains(marker))
                left << pid + u' ' + QString::fromUtf8(text.replace('\0', ' '));
        }
        return left;
    }

    QStringList filesBelow(const QString& folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    TestRoot root;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppModel> app;
    LogModel log;
    OperationModel operation;
    AlignmentModel model;
    SyntheticGenome genome;
    QString temp, out, reference, r1, r2;
};

TEST_F(AlignmentExecutionTest, PairedReadsBecomeASortedDuplicateMarkedWorkingBAMThatIndexesAndSummarises)
{
    writeInputs();
    const AlignmentExecutionContext c = context();
    const std::optional<AlignmentExecutionResult> result = execute(c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(app->lastError()) << app->lastError().value_or(QString()).toStdString();
    ASSERT_TRUE(QFileInfo::exists(result->workingBAM));
    EXPECT_EQ(result->workingBAM,
              temp + QStringLiteral("/s.") + c.runNamespace + QStringLiteral(".markdup.bam.working"));
    EXPECT_TRUE(result->sortTmp.startsWith(temp + QStringLiteral("/veltor_sort_s_") + c.runNamespace + u'_'));
    EXPECT_DOUBLE_EQ(model.alignProgress(), 0.9);
    EXPECT_TRUE(logContains(QStringLiteral("✅ markdup BAM: s.markdup.bam")));
    EXPECT_GT(model.alignInsertSizeBP(), 200);
    // A successful run leaves no diagnostics behind and registers no runner.
    EXPECT_FALSE(
        QFileInfo::exists(temp + QStringLiteral("/s.") + c.runNamespace + QStringLiteral(".alignment-diagnostics")));
    EXPECT_TRUE(operation.activeRunners().isEmpty());
    EXPECT_FALSE(model.isRAMMonitorRunning());

    const QString header = view({QStringLiteral("-H"), result->workingBAM});
    EXPECT_TRUE(header.contains(QStringLiteral("SO:coordinate")));
    EXPECT_TRUE(header.contains(QStringLiteral("@RG\tID:s\tSM:s")));
    EXPECT_TRUE(header.contains(QStringLiteral("ID:bwa")));
    EXPECT_TRUE(header.contains(QStringLiteral("ID:samtools")) && header.contains(QStringLiteral("markdup")));
    // The planted copies are marked as duplicates.
    EXPECT_GE(view({QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("1024"), result->workingBAM})
                  .trimmed()
                  .toInt(),
              20);
    EXPECT_TRUE(QFileInfo::exists(c.markdupReport));

    // Steps 7 and 8 on the working BAM, before the caller publishes it.
    std::optional<AlignmentModel::AlignStepResult> step;
    model.step7And8_indexAndFlagstat(c.samtools, QStringLiteral("2"), result->workingBAM,
                                     [&](AlignmentModel::AlignStepResult r) { step = r; });
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return step.has_value();
    }));
    EXPECT_EQ(*step, AlignmentModel::AlignStepResult::success);
    EXPECT_TRUE(QFileInfo::exists(result->workingBAM + QStringLiteral(".bai")));
    EXPECT_TRUE(logContains(QStringLiteral("✅ Index erstellt: s.") + c.runNamespace
                            + QStringLiteral(".markdup.bam.working.bai")));
    EXPECT_TRUE(logContains(QStringLiteral("in total (QC-passed reads + QC-failed reads)")));
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
}

TEST_F(AlignmentExecutionTest, Minimap2RunsAsShellTextAndStillMarksDuplicates)
{
    if (tool("minimap2").isEmpty())
        GTEST_SKIP() << "minimap2 is not installed";
    writeInputs();
    AlignmentExecutionContext c = context();
    c.prefs.pipelineAligner = QStringLiteral("minimap2");
    const std::optional<AlignmentExecutionResult> result = execute(c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(app->lastError()) << app->lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("  Aligner: minimap2")));
    const QString header = view({QStringLiteral("-H"), result->workingBAM});
    EXPECT_TRUE(header.contains(QStringLiteral("ID:minimap2")));
    EXPECT_GE(view({QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("1024"), result->workingBAM})
                  .trimmed()
                  .toInt(),
              20);
}

TEST_F(AlignmentExecutionTest, FastpStreamsStraightIntoBwa)
{
    if (tool("fastp").isEmpty())
        GTEST_SKIP() << "fastp is not installed";
    writeInputs();
    AlignmentExecutionContext c = context();
    c.fastpStream = FastpStreamingContext{
        tool("fastp"), r1, r2, out + QStringLiteral("/s_fastp.html"), out + QStringLiteral("/s_fastp.json"), 2};
    const std::optional<AlignmentExecutionResult> result = execute(c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(app->lastError()) << app->lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(
        logContains(QStringLiteral("  Trimming: fastp Streaming (--stdout, interleaved) direkt in bwa mem -p")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/s_fastp.json")));
    const QString header = view({QStringLiteral("-H"), result->workingBAM});
    EXPECT_TRUE(header.contains(QStringLiteral("ID:fastp")) || header.contains(QStringLiteral("ID:bwa")));
    // Pairs stay pairs through the interleaved stream.
    EXPECT_GT(
        view({QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("2"), result->workingBAM}).trimmed().toInt(),
        500);
    EXPECT_GE(view({QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("1024"), result->workingBAM})
                  .trimmed()
                  .toInt(),
              20);
}

TEST_F(AlignmentExecutionTest, PicardMarksDuplicatesThroughItsIntermediateAndRemovesIt)
{
    writeInputs(50, 0);
    // A java that plays picard MarkDuplicates: it copies I= to O= and writes
    // the metrics file M=, as picard does.
    const QString java = root.writeFile(QStringLiteral("bin/java"),
                                        "#!/bin/bash\nfor a in \"$@\"; do case \"$a\" in I=*) in=${a#I=};; "
                                        "O=*) out=${a#O=};; M=*) m=${a#M=};; esac; done\n"
                                        "echo 'INFO MarkDuplicates done' >&2\ncp \"$in\" \"$out\" && "
                                        "echo '## METRICS CLASS picard.sam.DuplicationMetrics' > \"$m\"\n",
                                        true);
    AlignmentExecutionContext c = context();
    c.prefs.pipelineMarkdup = QStringLiteral("picard");
    c.toolPaths->java = java;
    c.toolPaths->picardJar = root.writeFile(QStringLiteral("bin/picard.jar"), "jar");
    const std::optional<AlignmentExecutionResult> result = execute(c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(app->lastError()) << app->lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("  Markdup: picard MarkDuplicates")));
    EXPECT_TRUE(QFileInfo::exists(result->workingBAM));
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/s.sorted.bam")));
    EXPECT_TRUE(QFileInfo::exists(c.markdupReport));
    EXPECT_TRUE(view({QStringLiteral("-H"), result->workingBAM}).contains(QStringLiteral("SO:coordinate")));
}

TEST_F(AlignmentExecutionTest, AFailingAlignerLeavesItsDiagnosticsAndNoWorkingBAM)
{
    writeInputs(50, 0);
    AlignmentExecutionContext c = context();
    c.refFile = root.writeFile(QStringLiteral("ref/unindexed.fa"), ">c\nACGT\n"); // bwa mem finds no index
    const std::optional<AlignmentExecutionResult> result = execute(c);
    ASSERT_TRUE(result);
    EXPECT_FALSE(QFileInfo::exists(result->workingBAM));
    const QString folder = temp + QStringLiteral("/s.") + c.runNamespace + QStringLiteral(".alignment-diagnostics");
    EXPECT_TRUE(logContains(QStringLiteral("  Alignment-Diagnose: ") + folder));
    ASSERT_TRUE(app->lastError());
    EXPECT_EQ(*app->lastError(), l10n(QStringLiteral("error.align.pipelineFailed"), QStringLiteral("1")));
    EXPECT_TRUE(logContains(QStringLiteral("[Fehler] Pipeline exit 1")));

    QFile summary(folder + QStringLiteral("/alignment-pipeline-diagnostic.json"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const AlignmentPipelineDiagnostic diagnostic =
        AlignmentPipelineDiagnostic::fromJson(QJsonDocument::fromJson(summary.readAll()).object());
    ASSERT_EQ(diagnostic.stages.size(), 4);
    EXPECT_EQ(diagnostic.stages[0].name, QStringLiteral("bwa mem"));
    EXPECT_EQ(diagnostic.stages[0].exitCode, 1);
    ASSERT_TRUE(diagnostic.stages[0].stderrTail);
    EXPECT_TRUE(diagnostic.stages[0].stderrTail->contains(QStringLiteral("fail to locate the index")));
    EXPECT_EQ(diagnostic.stages[3].name, QStringLiteral("samtools markdup"));
}

// Stand-in aligners that end the way real failures do.
TEST_F(AlignmentExecutionTest, TheEndOfAFailedRunIsClassified)
{
    writeInputs(20, 0);
    struct Case {
        const char* script;
        QString error;
        QString logLine;
    };
    const QList<Case> cases{
        {"kill -KILL $$", l10n(QStringLiteral("error.align.oomKilled")),
         QStringLiteral("[Fehler] Pipeline exit 137 (SIGKILL, vermutlich OOM-Killer)")},
        {"echo '[E::bgzf_read] Read block operation failed' >&2; exit 1", l10n(QStringLiteral("error.align.ioTimeout")),
         QStringLiteral("[Fehler] Pipeline exit 1 (I/O-Timeout)")},
        {"exit 3", l10n(QStringLiteral("error.align.pipelineFailed"), QStringLiteral("3")),
         QStringLiteral("[Fehler] Pipeline exit 3")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        app->setLastError(std::nullopt);
        model.setAlignIOError(false);
        AlignmentExecutionContext c = context();
        c.bwa = root.writeFile(QStringLiteral("bin/bwa-") + c.runNamespace,
                               QByteArray("#!/bin/bash\n") + testCase.script + "\n", true);
        const std::optional<AlignmentExecutionResult> result = execute(c);
        ASSERT_TRUE(result);
        EXPECT_EQ(app->lastError(), testCase.error);
        EXPECT_TRUE(logContains(testCase.logLine));
        EXPECT_FALSE(QFileInfo::exists(result->workingBAM));
    }
}

TEST_F(AlignmentExecutionTest, AnErrorAlreadyPendingRefusesTheSuccess)
{
    writeInputs(50, 0);
    const AlignmentExecutionContext c = context();
    bool set = false;
    const std::optional<AlignmentExecutionResult> result = execute(c, [&] {
        if (!set && model.isAlignmentExecutionRunning()) {
            app->setLastError(QStringLiteral("earlier"));
            set = true;
        }
    });
    ASSERT_TRUE(result);
    EXPECT_FALSE(QFileInfo::exists(result->workingBAM));
    EXPECT_TRUE(logContains(QStringLiteral("  Alignment-Diagnose: ")));
}

TEST_F(AlignmentExecutionTest, CancellingMidPipelineStopsEveryToolAndLeavesNoPartialFiles)
{
    writeInputs(20, 0);
    AlignmentExecutionContext c = context();
    // bwa blocks on reads that never come, with samtools waiting behind it.
    const QString fifo = root.file(QStringLiteral("reads/never.fastq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    c.effectiveR1 = fifo;
    c.effectiveR2.reset();
    const QStringList tempBefore = filesBelow(temp);
    bool cancelled = false;
    QString chunk, otherChunk;
    const std::optional<AlignmentExecutionResult> result = execute(c, [&] {
        if (cancelled || operation.activeRunners().isEmpty())
            return;
        const QStringList running = leftoverProcesses();
        const bool bwaUp = std::any_of(running.begin(), running.end(),
                                       [](const QString& p) { return p.contains(QStringLiteral(" mem ")); });
        const bool sortUp = std::any_of(running.begin(), running.end(),
                                        [](const QString& p) { return p.contains(QStringLiteral(" sort ")); });
        if (bwaUp && sortUp) {
            // A chunk as the sorter leaves it when stopped mid-way, and one of another run.
            static const QRegularExpression sortPrefix(QStringLiteral("'-T' '([^']+)'"));
            for (const LogModel::LogEntry& entry : log.consoleLines())
                if (const QRegularExpressionMatch m = sortPrefix.match(entry.text); m.hasMatch())
                    chunk = m.captured(1) + QStringLiteral(".0000.bam");
            ASSERT_FALSE(chunk.isEmpty());
            root.writeFile(QFileInfo(chunk).absoluteFilePath().mid(root.path().size() + 1), "chunk");
            otherChunk = root.writeFile(QStringLiteral("tmp/veltor_sort_s_other_1.0000.bam"), "chunk");
            operation.cancelCurrentOperation();
            cancelled = true;
        }
    });
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(result);
    EXPECT_FALSE(app->lastError());
    EXPECT_FALSE(logContains(QStringLiteral("[Fehler] Pipeline exit")));
    EXPECT_TRUE(waitUntil([&] { return leftoverProcesses().isEmpty(); }))
        << leftoverProcesses().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(result->workingBAM));
    EXPECT_FALSE(QFileInfo::exists(chunk));
    EXPECT_TRUE(chunk.startsWith(result->sortTmp));
    EXPECT_TRUE(QFileInfo::exists(otherChunk));
    // Only the kept diagnostics folder (and its files) is new in the temporary folder.
    for (const QString& path : filesBelow(temp))
        if (!tempBefore.contains(path) && path != otherChunk)
            EXPECT_TRUE(path.contains(QStringLiteral(".alignment-diagnostics"))) << path.toStdString();
    EXPECT_FALSE(model.isRAMMonitorRunning());
    EXPECT_FALSE(operation.isKeepAwakeRunning());
}

TEST_F(AlignmentExecutionTest, HeartbeatReportsTheSortChunksWhileThePipelineIsSilent)
{
    writeInputs(20, 0);
    auto scheduler = std::make_shared<ManualHeartbeatScheduler>();
    model.setAlignmentScheduler(scheduler);
    AlignmentExecutionContext c = context();
    const QString fifo = root.file(QStringLiteral("reads/silent.fastq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    c.effectiveR1 = fifo;
    c.effectiveR2.reset();
    int step = 0;
    const std::optional<AlignmentExecutionResult> result = execute(c, [&] {
        if (operation.activeRunners().isEmpty() || step > 0)
            return;
        step = 1;
        scheduler->advance(10); // first tick: nothing written yet
        EXPECT_TRUE(logContains(QStringLiteral("  ⠋ ") + l10n(QStringLiteral("pipeline.align.sortMergeRunning"))
                                + QStringLiteral(" (0:10) | ")));
        // A sort chunk appears.
        root.writeFile(QStringLiteral("tmp/veltor_sort_chunk.0000.bam"), QByteArray(4000, 'x'));
        scheduler->advance(20);
        EXPECT_TRUE(logContains(QStringLiteral("  ⠙ bwa mem + sort (0:30) | ")));
        EXPECT_EQ(operation.currentTask(), QStringLiteral("bwa mem + sort"));
        operation.cancelCurrentOperation();
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(scheduler->pendingWakes(), 0); // the heartbeat ended with the run
    EXPECT_TRUE(waitUntil([&] { return leftoverProcesses().isEmpty(); }));
}

TEST_F(AlignmentExecutionTest, IndexStepFailsWhenSamtoolsIndexFailsAndStopsFlagstat)
{
    const QString bam = root.writeFile(QStringLiteral("out/broken.bam"), "not a bam");
    std::optional<AlignmentModel::AlignStepResult> step;
    model.step7And8_indexAndFlagstat(tool("samtools"), QStringLiteral("abc"), bam,
                                     [&](AlignmentModel::AlignStepResult r) { step = r; });
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return step.has_value();
    }));
    EXPECT_EQ(*step, AlignmentModel::AlignStepResult::failed);
    EXPECT_TRUE(logContains(QStringLiteral("[Fehler] samtools index: exit ")));
    ASSERT_TRUE(app->lastError());
    EXPECT_TRUE(app->lastError()->startsWith(QStringLiteral("samtools index ist fehlgeschlagen. ")));
    EXPECT_FALSE(logContains(QStringLiteral("✅ Index erstellt")));
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
}

TEST_F(AlignmentExecutionTest, IndexStepWithAMissingToolReportsTheLaunchFailure)
{
    std::optional<AlignmentModel::AlignStepResult> step;
    model.step7And8_indexAndFlagstat(root.file(QStringLiteral("bin/no-samtools")), QStringLiteral("1"),
                                     root.file(QStringLiteral("out/x.bam")),
                                     [&](AlignmentModel::AlignStepResult r) { step = r; });
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return step.has_value();
    }));
    EXPECT_EQ(*step, AlignmentModel::AlignStepResult::failed);
    ASSERT_TRUE(app->lastError());
    EXPECT_EQ(*app->lastError(),
              QStringLiteral("samtools index konnte nicht gestartet werden. Details stehen im Log; "
                             "bitte Toolpfad, Eingaben und Referenzdateien prüfen."));
    EXPECT_TRUE(logContains(QStringLiteral("[Fehler] samtools index: ")));
}

// A samtools whose index or flagstat misbehaves, the rest passed to the real one.
QString samtoolsStandIn(const TestRoot& root, const QByteArray& name, const QByteArray& subcommand,
                        const QByteArray& behaviour)
{
    return root.writeFile(QStringLiteral("bin/") + QString::fromLatin1(name),
                          "#!/bin/bash\nif [ \"$1\" = " + subcommand + " ]; then " + behaviour + "; fi\nexec '"
                              + QFile::encodeName(tool("samtools")) + "' \"$@\"\n",
                          true);
}

class AlignmentIndexStepTest : public AlignmentExecutionTest {
protected:
    void SetUp() override
    {
        AlignmentExecutionTest::SetUp();
        if (IsSkipped())
            return;
        appState.setOperationModel(&operation);
        appState.setLogModel(&log);
        appState.setHeartbeatScheduler(heartbeats);
        model.setAppState(&appState);
        bam = out + QStringLiteral("/s.markdup.bam");
        const QString sam = root.writeFile(QStringLiteral("out/s.sam"),
                                           "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:1000\n"
                                           "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n");
        ASSERT_TRUE(
            runTool({tool("samtools"), QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), bam, sam})
                .isSuccess());
    }

    AlignmentModel::AlignStepResult runStep(const QString& samtools,
                                            const CancellationToken& token = CancellationToken::none())
    {
        std::optional<AlignmentModel::AlignStepResult> step;
        model.step7And8_indexAndFlagstat(
            samtools, QStringLiteral("1"), bam, [&](AlignmentModel::AlignStepResult r) { step = r; }, token);
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return step.has_value();
        }));
        EXPECT_TRUE(operation.activeProcesses().isEmpty());
        EXPECT_EQ(heartbeats->pendingWakes(), 0); // the index heartbeat ended with the step
        return step.value_or(AlignmentModel::AlignStepResult::failed);
    }

    std::shared_ptr<ManualHeartbeatScheduler> heartbeats = std::make_shared<ManualHeartbeatScheduler>();
    AppState appState;
    QString bam;
};

TEST_F(AlignmentIndexStepTest, IndexAndFlagstatSucceedWithTheHeartbeatStoppedAfterwards)
{
    EXPECT_EQ(runStep(tool("samtools")), AlignmentModel::AlignStepResult::success);
    EXPECT_EQ(model.alignPhaseLabel(), l10n(QStringLiteral("pipeline.align.step78IndexStats")));
    ASSERT_TRUE(operation.activeOperation());
    EXPECT_EQ(operation.activeOperation()->step, 8);
    EXPECT_TRUE(logContains(QStringLiteral("1 + 0 mapped")));
}

TEST_F(AlignmentIndexStepTest, AnIndexRunThatWritesNoIndexIsNotConfirmed)
{
    EXPECT_EQ(runStep(samtoolsStandIn(root, "samtools-noindex", "index", "exit 0")),
              AlignmentModel::AlignStepResult::failed);
    EXPECT_EQ(app->lastError(), QStringLiteral("BAM/BAI-Integrität nicht bestätigt"));
    EXPECT_TRUE(logContains(QStringLiteral("[Fehler] BAM/BAI-Integrität nicht bestätigt")));
}

TEST_F(AlignmentIndexStepTest, AnIndexThatDoesNotMatchItsBAMIsNotConfirmed)
{
    // An index for a different header (two references instead of one).
    EXPECT_EQ(runStep(samtoolsStandIn(root, "samtools-badindex", "index",
                                      "printf 'BAI\\001\\002\\000\\000\\000' > \"${@: -1}.bai\"; exit 0")),
              AlignmentModel::AlignStepResult::failed);
    EXPECT_EQ(app->lastError(), QStringLiteral("BAM/BAI-Integrität nicht bestätigt"));
}

TEST_F(AlignmentIndexStepTest, AFailingFlagstatFailsTheStepButKeepsTheIndex)
{
    EXPECT_EQ(runStep(samtoolsStandIn(root, "samtools-noflagstat", "flagstat", "exit 1")),
              AlignmentModel::AlignStepResult::failed);
    EXPECT_TRUE(logContains(QStringLiteral("✅ Index erstellt: s.markdup.bam.bai")));
    EXPECT_TRUE(logContains(QStringLiteral("[Fehler] samtools flagstat fehlgeschlagen")));
    EXPECT_EQ(app->lastError(), QStringLiteral("samtools flagstat fehlgeschlagen"));
    EXPECT_TRUE(QFileInfo::exists(bam + QStringLiteral(".bai")));
}

TEST_F(AlignmentIndexStepTest, ACancelledStepEndsCancelledWithoutAnError)
{
    // Both tools hang until they are stopped.
    const QString hanging = root.writeFile(QStringLiteral("bin/samtools-hang"), "#!/bin/bash\nexec sleep 600\n", true);
    CancellationToken token;
    std::optional<AlignmentModel::AlignStepResult> step;
    model.step7And8_indexAndFlagstat(
        hanging, QStringLiteral("1"), bam, [&](AlignmentModel::AlignStepResult r) { step = r; }, token);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcesses().size() == 2;
    }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return step.has_value();
    }));
    EXPECT_EQ(*step, AlignmentModel::AlignStepResult::cancelled);
    EXPECT_FALSE(app->lastError());
    EXPECT_FALSE(logContains(QStringLiteral("[Fehler]")));
    EXPECT_TRUE(waitUntil([&] { return leftoverProcesses().isEmpty(); }));
    // The same through the caller's token.
    operation.startOperation(AppSection::fastq, QStringLiteral("align"), 8, QStringLiteral("Alignment"));
    token.cancel();
    EXPECT_EQ(runStep(hanging, token), AlignmentModel::AlignStepResult::cancelled);
    EXPECT_FALSE(app->lastError());
}

TEST_F(AlignmentExecutionTest, ACancelBeforeTheStartStartsNothing)
{
    writeInputs(20, 0);
    CancellationToken token;
    token.cancel();
    bool called = false;
    std::optional<AlignmentExecutionResult> result;
    model.runAlignmentExecution(
        context(),
        [&](std::optional<AlignmentExecutionResult> r) {
            called = true;
            result = std::move(r);
        },
        token);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return called;
    }));
    ASSERT_TRUE(result);
    EXPECT_FALSE(QFileInfo::exists(result->workingBAM));
    EXPECT_FALSE(app->lastError());
    EXPECT_FALSE(logContains(QStringLiteral("$ set -o pipefail")));
    EXPECT_FALSE(operation.isKeepAwakeRunning());
}

TEST_F(AlignmentExecutionTest, DestroyingTheModelMidRunStopsThePipeline)
{
    writeInputs(20, 0);
    AlignmentExecutionContext c = context();
    const QString fifo = root.file(QStringLiteral("reads/forever.fastq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    c.effectiveR1 = fifo;
    c.effectiveR2.reset();
    auto owner = std::make_unique<AlignmentModel>();
    owner->setOperationModel(&operation);
    bool called = false;
    owner->runAlignmentExecution(c, [&](std::optional<AlignmentExecutionResult>) { called = true; });
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !operation.activeRunners().isEmpty() && leftoverProcesses().size() >= 4;
    }));
    owner.reset();
    EXPECT_TRUE(waitUntil([&] { return leftoverProcesses().isEmpty(); }))
        << leftoverProcesses().join(u'\n').toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(AlignmentIndexStepSizing, ThreadTextAndExpectedIndexSize)
{
    EXPECT_EQ(AlignmentModel::threadCountFromText(QStringLiteral("0")), 1);
    EXPECT_EQ(AlignmentModel::threadCountFromText(QStringLiteral("-4")), 1);
    EXPECT_EQ(AlignmentModel::threadCountFromText(QStringLiteral("abc")), 1);
    EXPECT_EQ(AlignmentModel::threadCountFromText(QStringLiteral("6")), 6);
    EXPECT_EQ(AlignmentModel::expectedIndexBytes(0), 1'000'000);
    EXPECT_EQ(AlignmentModel::expectedIndexBytes(199'999'999), 1'000'000);
    EXPECT_EQ(AlignmentModel::expectedIndexBytes(200'000'000), 1'000'000);
    EXPECT_EQ(AlignmentModel::expectedIndexBytes(1'000'000'000), 5'000'000);
}

} // namespace
} // namespace veltor::test
