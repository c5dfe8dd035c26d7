// The FASTQ alignment end to end with real bwa, samtools and fastp on a small
// synthetic genome, through the real models.

#include "AlignmentModelFixture.h"

#include "App/Models/PipelineModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/BAMFile.h"
#include "Platform/ProcessInfo.h"
#include "Services/Core/Localization.h"
#include "Services/Process/ProcessRunner.h"
#include "support/SyntheticGenome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace veltor::test {
namespace {

class AlignmentRunDriverTest : public AlignmentModelFixture {
protected:
    void SetUp() override
    {
        for (const char* name : {"bwa", "samtools", "fastp"})
            if (!tool(QString::fromLatin1(name)))
                GTEST_SKIP() << name << " is not installed";
        AlignmentModelFixture::SetUp();
        workspace->setLogModel(&log);
        workspace->setAppModel(&app);
        workspace->setOperationModel(&operation);
        workspace->setToolsModel(&tools);
        pipeline.setLogModel(&log);
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(workspace.get());
        pipeline.setAlignmentModel(&model);
        model.setPipelineModel(&pipeline);
        state.setAlignmentModel(&model);

        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        workspace->setOutputDirectory(out);
        reference = test.file(QStringLiteral("ref/genome.fa"));
        QDir().mkpath(QFileInfo(reference).path());
        ASSERT_TRUE(genome.writeReference(reference));
        r1 = test.file(QStringLiteral("reads/sample_R1.fastq.gz"));
        r2 = test.file(QStringLiteral("reads/sample_R2.fastq.gz"));
        QDir().mkpath(QFileInfo(r1).path());
        ASSERT_TRUE(genome.writeReadPairs(r1, r2, 2000));
        model.setTestReferenceOverride(reference);
        model.setFastqR1(r1);
        model.setFastqR2(r2);
        useTools(*tool(QStringLiteral("bwa")));
        outBAM = model.buildAlignOutputPaths(r1).outBAM;
    }

    void useTools(const QString& bwa)
    {
        ToolPaths paths;
        paths.bwa = bwa;
        paths.samtools = *tool(QStringLiteral("samtools"));
        paths.fastp = *tool(QStringLiteral("fastp"));
        tools.setTools(paths);
    }

    // A bwa that indexes with the real one and runs `memScript` for "mem".
    QString bwaWrapper(const QString& memScript)
    {
        const QString script = QStringLiteral("#!/bin/sh\nif [ \"$1\" = mem ]; then\n") + memScript
            + QStringLiteral("\nfi\nexec ") + *tool(QStringLiteral("bwa")) + QStringLiteral(" \"$@\"\n");
        return test.writeFile(QStringLiteral("bin/bwa"), script.toUtf8(), true);
    }

    // Starts the FASTQ screen's alignment and waits until it has ended.
    bool alignToEnd(const std::function<void()>& whileRunning = {})
    {
        bool finished = false;
        state.alignFASTQ([&finished] { finished = true; });
        if (whileRunning)
            whileRunning();
        return waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return finished;
            },
            std::chrono::seconds(180));
    }

    int countLogged(const QString& line) const
    {
        int count = 0;
        for (const QString& entry : logLines())
            count += entry.trimmed() == line.trimmed() ? 1 : 0;
        return count;
    }

    bool loggedContaining(const QString& part) const
    {
        for (const QString& entry : logLines())
            if (entry.contains(part))
                return true;
        return false;
    }

    static QString samtoolsOutput(const QStringList& arguments)
    {
        const ProcessRunner::Result result =
            ProcessRunner::run(QStringList{*tool(QStringLiteral("samtools"))} + arguments, CancellationToken::none());
        return result.isSuccess() ? result.stdoutText : QString();
    }

    // Our own tool processes still running (the test's descendants by name).
    static QStringList liveToolProcesses()
    {
        QStringList names;
        const std::optional<ProcessIdentity> self = ProcessInfo::identity(::getpid());
        if (!self)
            return names;
        for (const ProcessIdentity& child : ProcessInfo::descendants(*self)) {
            const QString name = ProcessInfo::commandName(child.pid).value_or(QString());
            if (name == u"bwa" || name == u"samtools" || name == u"fastp" || name == u"sleep" || name == u"sh")
                names << name;
        }
        return names;
    }

    PipelineModel pipeline{*defaults};
    SyntheticGenome genome;
    QString out;
    QString reference;
    QString r1;
    QString r2;
    QString outBAM;
};

TEST_F(AlignmentRunDriverTest, PairedReadsBecomeAPublishedSortedDuplicateMarkedIndexedBAMThatIsLoadedAndRecorded)
{
    ASSERT_TRUE(alignToEnd());

    ASSERT_TRUE(QFileInfo(outBAM).isFile()) << logLines().join(u'\n').toStdString();
    ASSERT_TRUE(QFileInfo(outBAM + QStringLiteral(".bai")).isFile());
    EXPECT_EQ(outBAM, QFileInfo(outBAM).absoluteFilePath());
    EXPECT_TRUE(logged(QStringLiteral("✅ Pipeline abgeschlossen → ") + QFileInfo(outBAM).fileName()));
    const QString header = samtoolsOutput({QStringLiteral("view"), QStringLiteral("-H"), outBAM});
    EXPECT_TRUE(header.contains(QStringLiteral("SO:coordinate"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("markdup"))) << header.toStdString();
    // The index belongs to this BAM: a region query through it answers.
    EXPECT_FALSE(samtoolsOutput({QStringLiteral("view"), QStringLiteral("-c"), outBAM, QStringLiteral("chr1")})
                     .trimmed()
                     .isEmpty());
    EXPECT_TRUE(QFileInfo(model.buildAlignOutputPaths(r1).markdupReport).isFile());

    ASSERT_TRUE(workspace->bamFile().has_value());
    EXPECT_EQ(workspace->bamFile()->url, QUrl::fromLocalFile(outBAM));
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Erfolg"));
    EXPECT_EQ(pipeline.runHistory().first().runType(), RunType::alignment);
    EXPECT_FALSE(app.lastError().has_value()) << app.lastError()->toStdString();
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(operation.isProcessing());
    // The trimmed intermediates are gone once the BAM is in place.
    EXPECT_FALSE(model.fastqTrimR1().has_value());
    const QStringList leftovers = QDir(test.file(QStringLiteral("tmp")))
                                      .entryList({QStringLiteral("trimmed_*"), QStringLiteral("*.bam"),
                                                  QStringLiteral("*.bai"), QStringLiteral("*.tmp*")},
                                                 QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
}

TEST_F(AlignmentRunDriverTest, CancelWhileBWARunsLeavesNoProcessNoPublishedFileAndASecondRunSucceeds)
{
    const QString started = test.file(QStringLiteral("bwa-started"));
    useTools(bwaWrapper(QStringLiteral("  touch '") + started + QStringLiteral("'\n  exec sleep 300")));

    ASSERT_TRUE(alignToEnd([&] {
        ASSERT_TRUE(waitUntil(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return QFileInfo::exists(started);
            },
            std::chrono::seconds(120)))
            << logLines().join(u'\n').toStdString();
        operation.cancelCurrentOperation();
    }));

    EXPECT_TRUE(waitUntil([] { return liveToolProcesses().isEmpty(); }, std::chrono::seconds(30)))
        << liveToolProcesses().join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(outBAM));
    EXPECT_FALSE(QFileInfo::exists(outBAM + QStringLiteral(".bai")));
    for (const QString& entry : QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(entry.contains(QStringLiteral(".bam")) || entry.contains(QStringLiteral(".bai")))
            << entry.toStdString();
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(workspace->bamFile().has_value());
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Abgebrochen"));

    useTools(*tool(QStringLiteral("bwa")));
    ASSERT_TRUE(alignToEnd());
    EXPECT_TRUE(QFileInfo(outBAM).isFile()) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(outBAM + QStringLiteral(".bai")).isFile());
}

TEST_F(AlignmentRunDriverTest, AFailedRunRepeatedThreeTimesEndsWithTheLimitLineAndNoFourthAttempt)
{
    useTools(bwaWrapper(QStringLiteral("  echo 'simulated aligner failure' >&2\n  exit 1")));
    int asked = 0;
    std::optional<QUuid> lastRequest;
    QObject::connect(&operation, &OperationModel::retryAlertChanged, &operation, [&] {
        if (operation.showRetryAlert() && operation.isRetryAlertActive()
            && operation.retryAlertRequestID() != lastRequest) {
            lastRequest = operation.retryAlertRequestID();
            ++asked;
            // Answered on a later turn, as the user would.
            QMetaObject::invokeMethod(
                &operation, [&] { operation.resolveRetryAlert(true); }, Qt::QueuedConnection);
        }
    });

    ASSERT_TRUE(alignToEnd());

    EXPECT_EQ(countLogged(QStringLiteral("▶ FASTQ → BAM Pipeline (Veltor)")), 3);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(countLogged(QStringLiteral("🔄 Benutzer hat Wiederholen gewählt, starte Pipeline neu…")), 3);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Maximale Anzahl Wiederholungen (3) erreicht. Pipeline abgebrochen.")));
    EXPECT_FALSE(QFileInfo::exists(outBAM));
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(operation.isProcessing());
}

TEST_F(AlignmentRunDriverTest, AFailedRunTheUserAbandonsIsRecordedAsAnError)
{
    useTools(bwaWrapper(QStringLiteral("  echo 'simulated aligner failure' >&2\n  exit 1")));
    QObject::connect(&operation, &OperationModel::retryAlertChanged, &operation, [&] {
        if (operation.showRetryAlert() && operation.isRetryAlertActive())
            QMetaObject::invokeMethod(
                &operation, [&] { operation.resolveRetryAlert(false); }, Qt::QueuedConnection);
    });

    ASSERT_TRUE(alignToEnd());

    EXPECT_EQ(countLogged(QStringLiteral("▶ FASTQ → BAM Pipeline (Veltor)")), 1);
    const QStringList lines = logLines();
    const qsizetype waiting = lines.indexOf(QStringLiteral("⏸ Warte auf Benutzerentscheidung…"));
    ASSERT_GE(waiting, 0);
    const qsizetype abandoned = lines.indexOf(QStringLiteral("⏹ Benutzer hat Abbrechen gewählt"));
    EXPECT_GT(abandoned, waiting);
    EXPECT_TRUE(loggedContaining(QStringLiteral("⚠️ Pipeline abgebrochen bei: ")));
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_TRUE(pipeline.runHistory().first().outcome().startsWith(QStringLiteral("Fehler: ")));
    EXPECT_FALSE(pipeline.runHistory().first().runLog().contains(QDir::homePath() + u'/'));
    EXPECT_FALSE(operation.activeOperation().has_value());
}

TEST_F(AlignmentRunDriverTest, ANewerFASTAForcesAReindexOnTheNextRun)
{
    ASSERT_TRUE(alignToEnd());
    ASSERT_TRUE(QFileInfo(outBAM).isFile());
    EXPECT_EQ(countLogged(QStringLiteral("── Schritt 1/8: bwa index ──")), 1);

    // The next run aligns anew (no earlier BAM) against a FASTA touched since.
    QFile::remove(outBAM);
    QFile::remove(outBAM + QStringLiteral(".bai"));
    // The index (and its marker) dates from an hour ago, the FASTA from now.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QFileInfo& entry : QDir(QFileInfo(reference).path()).entryInfoList(QDir::Files)) {
        QFile file(entry.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(entry.absoluteFilePath() == reference ? QDateTime::currentDateTime() : hourAgo,
                                     QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(alignToEnd());

    EXPECT_EQ(countLogged(QStringLiteral("── Schritt 1/8: bwa index ──")), 2);
    EXPECT_TRUE(QFileInfo(outBAM).isFile()) << logLines().join(u'\n').toStdString();

    // Untouched, the third run reuses the index.
    QFile::remove(outBAM);
    QFile::remove(outBAM + QStringLiteral(".bai"));
    ASSERT_TRUE(alignToEnd());
    EXPECT_EQ(countLogged(QStringLiteral("── Schritt 1/8: bwa index ──")), 2);
    EXPECT_TRUE(logged(QStringLiteral("  Schritt 1/8: bwa-Index vorhanden ✓")));
}

// An existing final BAM of an earlier run, made with samtools from a small SAM.
class AlignmentResumeTest : public AlignmentRunDriverTest {
protected:
    void writeExistingBAM(bool withIndex)
    {
        const QString sam = test.file(QStringLiteral("existing.sam"));
        writeText(sam,
                  "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:20000\n@SQ\tSN:chr2\tLN:12000\n"
                  "r1\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n"
                  "r2\t0\tchr2\t200\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
        samtoolsOutput({QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), outBAM, sam});
        ASSERT_TRUE(QFileInfo(outBAM).isFile());
        if (withIndex)
            samtoolsOutput({QStringLiteral("index"), outBAM});
        writeText(model.buildAlignOutputPaths(r1).markdupReport, "COMMAND: samtools markdup\nREAD: 2\n");
    }
    static void writeText(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(AlignmentResumeTest, ExistingBAMWithItsIndexRunsOnlyFlagstatAndIsLoadedAndRecorded)
{
    writeExistingBAM(true);
    const QByteArray before = bytesOf(outBAM);
    ASSERT_TRUE(alignToEnd());

    EXPECT_TRUE(logged(QStringLiteral("⏩ BAM + .bai vorhanden, lade BAM direkt")));
    EXPECT_TRUE(logged(QStringLiteral("── Schritt 8/8: samtools flagstat ──")));
    EXPECT_TRUE(logged(QStringLiteral("✅ BAM geladen → ") + QFileInfo(outBAM).fileName()));
    EXPECT_FALSE(loggedContaining(QStringLiteral("Schritt 1/8")));
    EXPECT_EQ(bytesOf(outBAM), before);
    ASSERT_TRUE(workspace->bamFile().has_value());
    EXPECT_EQ(workspace->bamFile()->url, QUrl::fromLocalFile(outBAM));
    ASSERT_FALSE(pipeline.runHistory().isEmpty());
    EXPECT_EQ(pipeline.runHistory().first().outcome(), QStringLiteral("Erfolg"));
    EXPECT_FALSE(operation.activeOperation().has_value());
}

TEST_F(AlignmentResumeTest, ExistingBAMWithoutIndexOrWithAForeignIndexIsIndexedAgain)
{
    for (const bool garbageIndex : {false, true}) {
        SCOPED_TRACE(garbageIndex ? "foreign index" : "no index");
        log.clearLog();
        QFile::remove(outBAM + QStringLiteral(".bai"));
        writeExistingBAM(false);
        if (garbageIndex)
            writeText(outBAM + QStringLiteral(".bai"), QByteArray("BAI\1") + QByteArray(64, '\0'));
        ASSERT_TRUE(alignToEnd());

        EXPECT_TRUE(logged(QStringLiteral("⏩ BAM vorhanden, .bai fehlt, springe zu Schritt 7")));
        EXPECT_EQ(loggedContaining(QStringLiteral("er wird neu erstellt")), garbageIndex);
        EXPECT_TRUE(logged(QStringLiteral("── Markdup-Bericht ──")));
        EXPECT_TRUE(logged(QStringLiteral("✅ Pipeline abgeschlossen → ") + QFileInfo(outBAM).fileName()));
        EXPECT_EQ(
            samtoolsOutput({QStringLiteral("view"), QStringLiteral("-c"), outBAM, QStringLiteral("chr2")}).trimmed(),
            QStringLiteral("1"));
        ASSERT_TRUE(workspace->bamFile().has_value());
        EXPECT_FALSE(app.lastError().has_value());
        EXPECT_FALSE(operation.activeOperation().has_value());
    }
}

TEST_F(AlignmentResumeTest, ADamagedExistingBAMIsRefusedAndLeftAsItIs)
{
    writeExistingBAM(true);
    // Cut off: the end-of-file block is gone, as after a crash mid-write.
    QByteArray bytes = bytesOf(outBAM);
    bytes.chop(28);
    writeText(outBAM, bytes);
    const int recordsBefore = int(pipeline.runHistory().size());

    ASSERT_TRUE(alignToEnd());

    const QString message = l10n(QStringLiteral("error.align.damagedExistingBAM"), QFileInfo(outBAM).fileName());
    EXPECT_TRUE(logged(QStringLiteral("[Fehler] ") + message));
    ASSERT_TRUE(app.lastError().has_value());
    EXPECT_EQ(*app.lastError(), message);
    EXPECT_EQ(bytesOf(outBAM), bytes);
    EXPECT_FALSE(workspace->bamFile().has_value());
    EXPECT_EQ(int(pipeline.runHistory().size()), recordsBefore);
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(operation.isProcessing());
}

TEST_F(AlignmentRunDriverTest, MissingToolsEndTheAttemptWithTheirErrorAndNoLogLine)
{
    struct Case {
        const char* name;
        QString aligner;
        QString markdup;
        bool withBWA;
        bool withJava;
        const char* key;
    };
    const Case cases[] = {
        {"minimap2 chosen, only bwa", QStringLiteral("minimap2"), QStringLiteral("samtools"), true, false,
         "error.tool.minimap2NotFound"},
        {"bwa missing", QStringLiteral("bwa"), QStringLiteral("samtools"), false, false, "error.tool.bwaNotFound"},
        {"picard chosen, java without jar", QStringLiteral("bwa"), QStringLiteral("picard"), true, true,
         "error.tool.picardNotFound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clearLog();
        app.prefs().setPipelineAligner(c.aligner);
        app.prefs().setPipelineMarkdup(c.markdup);
        ToolPaths paths;
        if (c.withBWA)
            paths.bwa = *tool(QStringLiteral("bwa"));
        paths.samtools = *tool(QStringLiteral("samtools"));
        if (c.withJava)
            paths.java = QStringLiteral("/usr/bin/true");
        tools.setTools(paths);
        ASSERT_TRUE(alignToEnd());
        ASSERT_TRUE(app.lastError().has_value());
        EXPECT_EQ(*app.lastError(), l10n(QString::fromLatin1(c.key)));
        EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'\n').toStdString();
        EXPECT_FALSE(operation.activeOperation().has_value());
    }
}

TEST_F(AlignmentResumeTest, AFailingFlagstatEndsTheRunFailedWithoutLoadingOrRecording)
{
    writeExistingBAM(true);
    const QString samtools = *tool(QStringLiteral("samtools"));
    const QString script =
        QStringLiteral("#!/bin/sh\nif [ \"$1\" = flagstat ]; then echo broken >&2; exit 1; fi\nexec ") + samtools
        + QStringLiteral(" \"$@\"\n");
    ToolPaths paths = tools.tools();
    paths.samtools = test.writeFile(QStringLiteral("bin/samtools"), script.toUtf8(), true);
    tools.setTools(paths);
    const int recordsBefore = int(pipeline.runHistory().size());

    ASSERT_TRUE(alignToEnd());

    EXPECT_TRUE(logged(QStringLiteral("[Fehler] samtools flagstat fehlgeschlagen")));
    ASSERT_TRUE(app.lastError().has_value());
    EXPECT_TRUE(app.lastError()->contains(QStringLiteral("samtools flagstat"))) << app.lastError()->toStdString();
    EXPECT_FALSE(workspace->bamFile().has_value());
    EXPECT_EQ(int(pipeline.runHistory().size()), recordsBefore);
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.activeProcess(), nullptr);
}

TEST_F(AlignmentRunDriverTest, AWorkflowAttemptWithoutARunningWorkflowReturnsSilently)
{
    std::optional<std::exception_ptr> ended;
    model.alignFASTQ(PipelineRunIdentity{QStringLiteral("sample")},
                     [&ended](std::exception_ptr error) { ended = error; });
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return ended.has_value();
    }));
    EXPECT_EQ(*ended, nullptr);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'\n').toStdString();
    EXPECT_FALSE(app.lastError().has_value());
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_FALSE(QFileInfo::exists(outBAM));
}

TEST_F(AlignmentRunDriverTest, AStandaloneStartWhileAnotherOperationRunsDoesNothing)
{
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("läuft"), {1});
    ASSERT_TRUE(operation.isProcessing());

    ASSERT_TRUE(alignToEnd());

    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'\n').toStdString();
    ASSERT_TRUE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("other"));
    EXPECT_FALSE(app.lastError().has_value());
    EXPECT_FALSE(QFileInfo::exists(outBAM));
}

} // namespace
} // namespace veltor::test
