#include "AlignmentFileFixture.h"

#include "Services/Alignment/AlignmentFileChoice.h"
#include "Services/Core/Localization.h"
#include "support/TestCaseNames.h"

#include <QThread>
#include <QUuid>

#include <atomic>
#include <semaphore>
#include <sys/stat.h>
#include <utime.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class HeaderMetadata : public test::AlignmentFileFixture {
protected:
    QString makeBAM(const QString& name, bool indexed, const QByteArray& sam = smallSAM())
    {
        const QString bam = root.file(QStringLiteral("data/") + name);
        writeBAM(bam, sam);
        if (indexed)
            run({samtools(), QStringLiteral("index"), bam});
        return bam;
    }

    // The loader's record, as loadBAMFile leaves it before the header is read.
    QUrl select(const QString& path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        workspace->setBamFile(BAMFile(url, path.endsWith(QStringLiteral(".cram"))));
        return url;
    }

    QFuture<void> readFull(const QUrl& url)
    {
        return workspace->refreshBAMMetadataInBackground(url, url.path().endsWith(QStringLiteral(".cram")), false,
                                                         std::nullopt, std::nullopt);
    }

    void wrapSamtools(const QByteArray& body)
    {
        ToolPaths paths = tools->tools();
        paths.samtools = root.writeFile(QStringLiteral("bin/samtools-wrap"), "#!/bin/sh\n" + body, true);
        tools->setTools(paths);
    }
    // samtools that waits until `gate` exists, then runs the real one.
    QString gatedSamtools()
    {
        const QString gate = root.file(QStringLiteral("gate"));
        wrapSamtools("while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done\nexec '" + samtools().toUtf8()
                     + "' \"$@\"\n");
        return gate;
    }
    void open(const QString& gate) { root.writeFile(QFileInfo(gate).fileName(), "go"); }
    // Waits until the read's samtools has been registered with the operation.
    bool waitForProcess()
    {
        return test::waitUntil([&] {
            QCoreApplication::processEvents();
            return operation.activeProcess() != nullptr;
        });
    }

    QString lastError() const { return app->lastError().value_or(QString()); }

    static QByteArray grch38SAM()
    {
        return "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:60\n@SQ\tSN:chrX\tLN:40\n@SQ\tSN:chrM\tLN:16\n"
               "@CO\tLN:248956422\n"
               "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
    }
};

// ---- Index state and summary ------------------------------------------------------------------------

TEST_F(HeaderMetadata, IndexedBAMIsStoredWithItsSummaryUnderItsOwnOperation)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), true);
    const QUrl url = select(bam);
    std::optional<ActiveOperation> seen;
    QObject::connect(&operation, &OperationModel::activeOperationChanged, &operation, [&] {
        if (operation.activeOperation())
            seen = operation.activeOperation();
    });
    ASSERT_TRUE(waitFor(readFull(url)));

    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->tag.startsWith(QStringLiteral("bam-metadata-"))) << seen->tag.toStdString();
    EXPECT_EQ(seen->section, AppSection::settings);
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_EQ(operation.bamTask(), QString());
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
    EXPECT_FALSE(operation.activeProcess());

    ASSERT_TRUE(workspace->bamFile());
    EXPECT_TRUE(workspace->bamFile()->isIndexed);
    EXPECT_TRUE(loggedLine(QStringLiteral("samtools: ") + samtools()));
    EXPECT_TRUE(loggedLine(QStringLiteral("$ ")
                           + ProcessRunner::commandString({samtools(), QStringLiteral("view"), QStringLiteral("-H"),
                                                           QStringLiteral("--no-PG"), bam})));
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.bam")));
    EXPECT_TRUE(loggedLine(
        QStringLiteral("Aufbau: ")
        + AlignmentFileChoice::assemblyLabel(workspace->bamFile()->referenceVeltor, workspace->bamFile()->build)))
        << dump().toStdString();
    bool indexedLine = false;
    for (const QString& line : messages())
        indexedLine = indexedLine
            || (line.startsWith(QStringLiteral("Chromosomen: ")) && line.endsWith(QStringLiteral(", Indexiert: Ja")));
    EXPECT_TRUE(indexedLine) << dump().toStdString();
    EXPECT_FALSE(loggedLine(QStringLiteral("⚠️ Kein Index (.bai/.crai), Statistiken nicht berechenbar.")));
    EXPECT_EQ(lastError(), QString());
}

TEST_F(HeaderMetadata, FilesWithoutIndexAreStoredUnindexedWithAWarning)
{
    // A CRAM needs its reference only to decode reads, not for the header.
    const QString fasta = root.writeFile(QStringLiteral("ref/r.fa"), ">chr1\n" + QByteArray(100, 'A') + "\n");
    const QString bam = makeBAM(QStringLiteral("U.bam"), false);
    const QString cram = root.file(QStringLiteral("data/U.cram"));
    run({samtools(), QStringLiteral("view"), QStringLiteral("-C"), QStringLiteral("-T"), fasta, QStringLiteral("-o"),
         cram, bam});
    for (const QString& path : {bam, cram}) {
        log.clearLog();
        const QUrl url = select(path);
        ASSERT_TRUE(waitFor(readFull(url)));
        ASSERT_TRUE(workspace->bamFile());
        EXPECT_FALSE(workspace->bamFile()->isIndexed) << path.toStdString();
        EXPECT_EQ(workspace->bamFile()->isCRAM, path == cram);
        EXPECT_TRUE(loggedLine(QStringLiteral("⚠️ Kein Index (.bai/.crai), Statistiken nicht berechenbar.")))
            << dump().toStdString();
        EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    }
}

// ---- Failures --------------------------------------------------------------------------------------

TEST_F(HeaderMetadata, EmptyHeaderFailsTheReadAndKeepsTheLoaderRecord)
{
    // Reads without any header line: samtools prints nothing and exits 0.
    const QString sam = root.writeFile(QStringLiteral("data/bare.sam"), "r1\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\tIIII\n");
    const QUrl url = select(sam);
    const BAMFile before = *workspace->bamFile();
    ASSERT_TRUE(waitFor(readFull(url)));
    EXPECT_TRUE(loggedLine(QStringLiteral("⚠️ Header leer, möglicherweise keine gültige BAM/CRAM-Datei.")))
        << dump().toStdString();
    EXPECT_EQ(lastError(), QStringLiteral("Header leer. Ist die Datei eine gültige BAM/CRAM?"));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(workspace->bamFile(), std::optional<BAMFile>(before));
}

TEST_F(HeaderMetadata, SamtoolsFailureIsLoggedAndReported)
{
    const QString bad = root.writeFile(QStringLiteral("data/bad.bam"), "this is no BAM at all\n");
    const QUrl url = select(bad);
    ASSERT_TRUE(waitFor(readFull(url)));
    EXPECT_TRUE(loggedStarting(QStringLiteral("[Fehler] samtools view -H exit "))) << dump().toStdString();
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("samtools ist fehlgeschlagen."))) << lastError().toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_FALSE(workspace->bamFile()->isIndexed);
}

TEST_F(HeaderMetadata, SamtoolsThatCannotStartIsReportedAsLaunchFailure)
{
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools-noexec"), "not runnable", false);
    tools->setTools(paths);
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    ASSERT_TRUE(waitFor(readFull(url)));
    EXPECT_TRUE(loggedStarting(QStringLiteral("[Ausnahme] samtools view -H: "))) << dump().toStdString();
    EXPECT_EQ(lastError(),
              QStringLiteral("samtools konnte nicht gestartet werden. Details stehen im Log; bitte "
                             "Toolpfad, Eingaben und Referenzdateien prüfen."));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(HeaderMetadata, MissingSamtoolsGivesOneAlertAndNothingElse)
{
    tools->setTools(ToolPaths{});
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    EXPECT_TRUE(readFull(url).isFinished());
    EXPECT_EQ(app->pendingErrorAlerts(), QStringList{l10n("error.tool.samtoolsNotFound")});
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_FALSE(operation.lastOperationOutcome());
    EXPECT_TRUE(messages().isEmpty()) << dump().toStdString();
}

// A file swapped for a FIFO after loading must not reach samtools.
TEST_F(HeaderMetadata, FIFOIsNeverHandedToSamtools)
{
    const QString fifo = root.file(QStringLiteral("data/pipe.bam"));
    QDir().mkpath(root.file(QStringLiteral("data")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QUrl url = select(fifo);
    ASSERT_TRUE(waitFor(readFull(url)));
    EXPECT_TRUE(lastError().contains(fifo)) << lastError().toStdString();
    EXPECT_FALSE(loggedStarting(QStringLiteral("$ "))) << dump().toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

// ---- Admission --------------------------------------------------------------------------------------

TEST_F(HeaderMetadata, ASecondReadWhileOneRunsDoesNotStart)
{
    const QString gate = gatedSamtools();
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    const QFuture<void> first = readFull(url);
    ASSERT_TRUE(operation.activeOperation());
    const int linesBefore = int(messages().size());
    const QFuture<void> second = readFull(url);
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(messages().size(), linesBefore);
    open(gate);
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
}

// ---- Staleness --------------------------------------------------------------------------------------

struct StaleCase {
    const char* name;
    std::function<void(HeaderMetadata&, const QString& bam)> change;
};

void PrintTo(const StaleCase& value, std::ostream* out)
{
    *out << value.name;
}

class HeaderMetadataStale : public HeaderMetadata, public ::testing::WithParamInterface<StaleCase> {
public:
    std::optional<QUuid> projectRevision = QUuid::createUuid();
    void useProjectRevision()
    {
        workspace->setProjectRevisionProvider([this] { return projectRevision; });
    }
    void selectOther(const QString& path) { select(path); }
};

TEST_P(HeaderMetadataStale, ResultIsDroppedSilently)
{
    useProjectRevision();
    const QString gate = gatedSamtools();
    const QString bam = makeBAM(QStringLiteral("S1.bam"), true);
    const QUrl url = select(bam);
    const QFuture<void> read = readFull(url);
    ASSERT_TRUE(waitForProcess());
    GetParam().change(*this, bam);
    const std::optional<BAMFile> changed = workspace->bamFile();
    open(gate);
    ASSERT_TRUE(waitFor(read));

    EXPECT_EQ(workspace->bamFile(), changed);
    EXPECT_FALSE(loggedStarting(QStringLiteral("✅ BAM-Metadaten geprüft"))) << dump().toStdString();
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_FALSE(operation.activeProcess());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderMetadataStale,
                         ::testing::Values(StaleCase{"other file selected",
                                                     [](HeaderMetadata& t, const QString&) {
                                                         static_cast<HeaderMetadataStale&>(t).selectOther(
                                                             QStringLiteral("/d/other.bam"));
                                                     }},
                                           StaleCase{"same file selected again",
                                                     [](HeaderMetadata& t, const QString& bam) {
                                                         static_cast<HeaderMetadataStale&>(t).selectOther(bam);
                                                     }},
                                           StaleCase{"project changed",
                                                     [](HeaderMetadata& t, const QString&) {
                                                         static_cast<HeaderMetadataStale&>(t).projectRevision =
                                                             QUuid::createUuid();
                                                     }},
                                           StaleCase{"file replaced on disk",
                                                     [](HeaderMetadata&, const QString& bam) {
                                                         QFile file(bam);
                                                         ASSERT_TRUE(file.open(QIODevice::Append));
                                                         file.write("more");
                                                     }}),
                         test::NamedCase{});

TEST_F(HeaderMetadata, CancellingTheOwnOperationStopsSamtoolsWithoutAnError)
{
    wrapSamtools("exec sleep 60\n");
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    const QFuture<void> read = readFull(url);
    ASSERT_TRUE(waitForProcess());
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitFor(read));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(operation.activeOperation());
    EXPECT_EQ(lastError(), QString());
    EXPECT_FALSE(app->pendingErrorAlert());
}

// ---- Duplicate-marking report and metadata-only reads ------------------------------------------------

TEST_F(HeaderMetadata, MarkdupReportFromTheSecondCandidateWhenTheFirstIsUnreadable)
{
    const QString bam = makeBAM(QStringLiteral("S1.markdup.bam"), false);
    // The first candidate is a FIFO: it must be skipped, not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.file(QStringLiteral("data/S1.markdup_markdup.txt"))).constData(), 0600),
              0);
    root.writeFile(QStringLiteral("data/S1_markdup.txt"),
                   "COMMAND: samtools markdup\nREAD: 1000\nWRITTEN: 1000\nEXCLUDED: 0\nEXAMINED: 1000\n"
                   "PAIRED: 1000\nSINGLE: 0\nDUPLICATE PAIR: 100\nDUPLICATE SINGLE: 0\nDUPLICATE PAIR OPTICAL: 10\n"
                   "DUPLICATE SINGLE OPTICAL: 0\nDUPLICATE NON PRIMARY: 0\nDUPLICATE NON PRIMARY OPTICAL: 0\n"
                   "DUPLICATE PRIMARY TOTAL: 100\nDUPLICATE TOTAL: 100\nESTIMATED_LIBRARY_SIZE: 5000\n");
    const QUrl url = select(bam);
    ASSERT_TRUE(waitFor(readFull(url)));
    ASSERT_TRUE(workspace->bamFile());
    ASSERT_TRUE(workspace->bamFile()->markdupReport) << dump().toStdString();
    EXPECT_TRUE(loggedLine(QStringLiteral("📊 Markdup-Report gefunden: ")
                           + workspace->bamFile()->markdupReport->summaryValue()));
}

TEST_F(HeaderMetadata, MetadataOnlyReadKeepsTheChosenReferenceAndRunsNoStatistics)
{
    std::atomic<int> computations = 0;
    workspace->setBodyStatsComputation(
        [&](const QString&, const QString&, bool, const std::optional<QString>&, int, const CancellationToken&) {
            ++computations;
            return std::optional<BAMBodyStats>();
        });
    makeLibrary(); // the header alone would choose the library's hs38.fa
    const QString bam = makeBAM(QStringLiteral("S1.bam"), true, grch38SAM());
    BAMFile record(QUrl::fromLocalFile(bam), false);
    const QUrl reference = QUrl::fromLocalFile(root.writeFile(QStringLiteral("ref/chosen.fa"), ">chr1\nACGT\n"));
    record.referenceFile = reference;
    workspace->setBamFile(record);
    const QUuid revision = QUuid::createUuid();
    workspace->setProjectRevisionProvider([revision] { return std::optional<QUuid>(revision); });

    ASSERT_TRUE(waitFor(workspace->refreshBAMMetadataInBackground(record.url, false, true, revision, std::nullopt)));
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_EQ(workspace->bamFile()->referenceFile, std::optional<QUrl>(reference));
    EXPECT_EQ(workspace->bamFile()->build, VeltorBuild::hg38); // the header itself was read
    EXPECT_TRUE(workspace->bamFile()->isIndexed);
    QCoreApplication::processEvents();
    EXPECT_EQ(computations.load(), 0);

    // A read for another project revision does not start.
    EXPECT_TRUE(workspace->refreshBAMMetadataInBackground(record.url, false, true, QUuid::createUuid(), std::nullopt)
                    .isFinished());
}

// ---- Follow-up statistics ---------------------------------------------------------------------------------

TEST_F(HeaderMetadata, BodyStatisticsAreStoredAndBlankReadNamesWarned)
{
    std::optional<QString> computedFor;
    workspace->setBodyStatsComputation([&](const QString& path, const QString& tool, bool isCRAM,
                                           const std::optional<QString>& reference, int sampleSize,
                                           const CancellationToken&) {
        computedFor = path;
        EXPECT_EQ(tool, samtools());
        EXPECT_FALSE(isCRAM);
        EXPECT_FALSE(reference);
        EXPECT_EQ(sampleSize, 10000);
        BAMBodyStats stats;
        stats.readsAnalyzed = 2;
        stats.meanReadLength = 10;
        stats.readNamesContainSpaces = true;
        return std::optional<BAMBodyStats>(stats);
    });
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    const QUrl url = select(bam);
    ASSERT_TRUE(waitFor(readFull(url)));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return workspace->bamFile() && workspace->bamFile()->bodyStats;
    }));
    EXPECT_EQ(computedFor, std::optional<QString>(bam));
    const QStringList lines = messages();
    const qsizetype summary = lines.indexOf(WorkspaceModel::bodyStatsLogSummary(*workspace->bamFile()->bodyStats));
    ASSERT_GE(summary, 0) << dump().toStdString();
    ASSERT_GT(lines.size(), summary + 2);
    EXPECT_EQ(
        lines[summary + 1],
        QStringLiteral("⚠️ FTDNA BigY-Format erkannt: QNAMEs enthalten Leerzeichen (verstößt gegen SAM-Spec)."));
    EXPECT_EQ(lines[summary + 2],
              QStringLiteral("samtools markdup, picard etc. werden fehlschlagen. Nutze 'BAM "
                             "reparieren' im File-Info-Bereich."));
}

TEST_F(HeaderMetadata, BodyStatisticsOfAFileNoLongerLoadedAreDropped)
{
    std::binary_semaphore release(0);
    std::atomic<bool> started = false;
    workspace->setBodyStatsComputation(
        [&](const QString&, const QString&, bool, const std::optional<QString>&, int, const CancellationToken&) {
            started = true;
            (void)release.try_acquire_for(std::chrono::seconds(60));
            BAMBodyStats stats;
            stats.readsAnalyzed = 1;
            return std::optional<BAMBodyStats>(stats);
        });
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    ASSERT_TRUE(waitFor(readFull(url)));
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    const QUrl other = select(makeBAM(QStringLiteral("S2.bam"), false));
    release.release();
    // Give the result every chance to arrive, then check it went nowhere.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_EQ(workspace->bamFile()->url, other);
    EXPECT_FALSE(workspace->bamFile()->bodyStats);
    EXPECT_FALSE(loggedStarting(QStringLiteral("📐 BAM-Stats: "))) << dump().toStdString();
}

TEST_F(HeaderMetadata, ChosenReferenceIsValidatedAndHandedToTheBodyStatistics)
{
    const QString fasta = makeLibrary();
    std::optional<QString> bodyReference;
    workspace->setBodyStatsComputation([&](const QString&, const QString&, bool,
                                           const std::optional<QString>& reference, int, const CancellationToken&) {
        bodyReference = reference;
        return std::optional<BAMBodyStats>();
    });
    std::optional<QString> validated;
    workspace->setReferenceValidation([&](const QString& path, const CancellationToken&) {
        validated = path;
        return std::optional<WorkspaceModel::ReferenceValidationReport>(
            {QStringLiteral("🧬 Reference: test"), {QStringLiteral("first"), QStringLiteral("second")}});
    });
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false, grch38SAM()));
    ASSERT_TRUE(waitFor(readFull(url)));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return loggedLine(QStringLiteral("\u26A0 second"));
    })) << dump().toStdString();
    EXPECT_EQ(validated, std::optional<QString>(fasta));
    const QStringList lines = messages();
    const qsizetype summary = lines.indexOf(QStringLiteral("🧬 Reference: test"));
    ASSERT_GE(summary, 0);
    ASSERT_GT(lines.size(), summary + 2);
    EXPECT_EQ(lines[summary + 1], QStringLiteral("\u26A0 first"));
    EXPECT_EQ(lines[summary + 2], QStringLiteral("\u26A0 second"));
    EXPECT_TRUE(test::waitUntil([&] { return bodyReference.has_value(); }));
    EXPECT_EQ(bodyReference, std::optional<QString>(fasta));
}

TEST_F(HeaderMetadata, ValidationOfAReferenceReplacedMeanwhileIsNotLogged)
{
    makeLibrary();
    std::binary_semaphore release(0);
    std::atomic<bool> started = false;
    workspace->setReferenceValidation([&](const QString&, const CancellationToken&) {
        started = true;
        (void)release.try_acquire_for(std::chrono::seconds(60));
        return std::optional<WorkspaceModel::ReferenceValidationReport>({QStringLiteral("🧬 Reference: old"), {}});
    });
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false, grch38SAM()));
    ASSERT_TRUE(waitFor(readFull(url)));
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    BAMFile changed = *workspace->bamFile();
    changed.referenceFile = QUrl::fromLocalFile(root.writeFile(QStringLiteral("ref/other.fa"), ">chr1\nA\n"));
    workspace->setBamFile(changed);
    release.release();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_FALSE(loggedLine(QStringLiteral("🧬 Reference: old"))) << dump().toStdString();
}

// Inside a running workflow the read joins the workflow's operation, registers
// its process there and gathers no statistics of its own.
TEST_F(HeaderMetadata, ReadDuringAWorkflowJoinsItsOperationAndSkipsTheStatistics)
{
    std::atomic<int> computations = 0;
    workspace->setBodyStatsComputation(
        [&](const QString&, const QString&, bool, const std::optional<QString>&, int, const CancellationToken&) {
            ++computations;
            return std::optional<BAMBodyStats>();
        });
    const QString gate = gatedSamtools();
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), false));
    operation.startOperation(AppSection::analyze, QStringLiteral("workflow_test"), 3, QStringLiteral("Schritt"));
    PipelineRunState state;
    state.isRunning = true;
    operation.setPipelineRunState(state);
    const std::optional<OperationModel::ProgressOwner> owner = operation.currentProgressOwner();

    const QFuture<void> read = readFull(url);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcesses().size() == 1;
    }));
    EXPECT_FALSE(operation.activeProcess());
    open(gate);
    ASSERT_TRUE(waitFor(read));

    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.bam"))) << dump().toStdString();
    EXPECT_EQ(operation.currentProgressOwner(), owner); // the workflow's operation stays open
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(computations.load(), 0);
}

// The whole road of an indexed file with a chosen reference: idxstats first,
// then body statistics and N statistics, and the coverage line once.
TEST_F(HeaderMetadata, IndexedFileGetsIdxstatsThenStatisticsAndTheCoverageLine)
{
    makeLibrary();
    std::atomic<bool> idxstatsSeenFirst = false;
    workspace->setBodyStatsComputation(
        [&](const QString& path, const QString&, bool, const std::optional<QString>&, int, const CancellationToken&) {
            // idxstats wrote its marker before the statistics were asked for.
            idxstatsSeenFirst = QFile::exists(path + QStringLiteral(".idxstats-ran"));
            BAMBodyStats stats;
            stats.readsAnalyzed = 1;
            stats.meanReadLength = 10;
            return std::optional<BAMBodyStats>(stats);
        });
    workspace->setReferenceNStatsCompute([](const QString& fasta, const CancellationToken&) {
        ReferenceNStats stats;
        stats.referenceFile = QFileInfo(fasta).fileName();
        stats.totalBases = 116;
        return std::optional<ReferenceNStats>(stats);
    });
    wrapSamtools("if [ \"$1\" = idxstats ]; then : > \"$2.idxstats-ran\"; fi\nexec '" + samtools().toUtf8()
                 + "' \"$@\"\n");
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), true, grch38SAM()));
    ASSERT_TRUE(waitFor(readFull(url)));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return workspace->effectiveCoverageLogged();
    })) << dump().toStdString();
    EXPECT_TRUE(idxstatsSeenFirst.load());
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_EQ(workspace->bamFile()->mappedReads, 1);
    EXPECT_TRUE(workspace->bamFile()->bodyStats);
    ASSERT_TRUE(workspace->referenceNStats());
    EXPECT_EQ(workspace->referenceNStats()->referenceFile, QStringLiteral("hs38.fa"));
    int coverageLines = 0;
    for (const QString& line : messages())
        coverageLines += line.startsWith(QStringLiteral("🎯 Echte Coverage: ")) ? 1 : 0;
    EXPECT_EQ(coverageLines, 1) << dump().toStdString();
}

TEST_F(HeaderMetadata, CancellingDuringIdxstatsCreatesNoFollowUps)
{
    std::atomic<int> computations = 0;
    workspace->setBodyStatsComputation(
        [&](const QString&, const QString&, bool, const std::optional<QString>&, int, const CancellationToken&) {
            ++computations;
            return std::optional<BAMBodyStats>();
        });
    wrapSamtools("if [ \"$1\" = idxstats ]; then exec sleep 60; fi\nexec '" + samtools().toUtf8() + "' \"$@\"\n");
    const QUrl url = select(makeBAM(QStringLiteral("S1.bam"), true));
    const QFuture<void> read = readFull(url);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        for (const QString& line : messages())
            if (line.startsWith(QStringLiteral("$ ")) && line.contains(QStringLiteral(" idxstats ")))
                return !operation.activeProcesses().isEmpty() || operation.activeProcess() != nullptr;
        return false;
    })) << dump().toStdString();
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitFor(read));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(computations.load(), 0);
    EXPECT_EQ(lastError(), QString());
}

// The loaded name is a link: rewriting the file it names (the link itself
// unchanged) still makes the running read stale.
TEST_F(HeaderMetadata, ReplacingALinkedFilesTargetDropsTheResult)
{
    const QString gate = gatedSamtools();
    const QString target = makeBAM(QStringLiteral("real/S1.bam"), true);
    const QString link = root.file(QStringLiteral("data/S1.bam"));
    ASSERT_TRUE(QFile::link(target, link));
    const QUrl url = select(link);
    const std::optional<BAMFile> before = workspace->bamFile();
    const QFuture<void> read = readFull(url);
    ASSERT_TRUE(waitForProcess());
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    open(gate);
    ASSERT_TRUE(waitFor(read));
    EXPECT_EQ(workspace->bamFile(), before);
    EXPECT_FALSE(loggedStarting(QStringLiteral("✅ BAM-Metadaten geprüft"))) << dump().toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
}

} // namespace
} // namespace veltor
