#include "AlignmentFileFixture.h"
#include "App/Models/AppState.h"
#include "support/TestCaseNames.h"

#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Workflow/PipelineError.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class WorkspaceConversion : public test::AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        folder = root.file(QStringLiteral("x"));
        QDir().mkpath(folder);
        reference = writeReference();
        source = folder + QStringLiteral("/data.bam");
        writeBAM(source, samFromReference());
    }

    // A 300-base chr1 and a 200-base chr2 of random bases.
    QString writeReference()
    {
        QRandomGenerator random(7);
        const char bases[] = "ACGT";
        for (QByteArray* contig : {&chr1, &chr2}) {
            const int length = contig == &chr1 ? 300 : 200;
            for (int i = 0; i < length; ++i)
                contig->append(bases[random.bounded(4)]);
        }
        return root.writeFile(QStringLiteral("refs/ref.fa"), ">chr1\n" + chr1 + "\n>chr2\n" + chr2 + "\n");
    }

    // Reads taken from the reference, one with a mismatch and one unmapped.
    QByteArray samFromReference() const
    {
        QByteArray mismatch = chr1.mid(100, 30);
        mismatch[5] = mismatch[5] == 'A' ? 'C' : 'A';
        return "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:300\n@SQ\tSN:chr2\tLN:200\n"
               "r1\t0\tchr1\t11\t60\t30M\t*\t0\t0\t"
            + chr1.mid(10, 30) + "\t" + QByteArray(30, 'I') + "\n" + "r2\t16\tchr1\t101\t60\t30M\t*\t0\t0\t" + mismatch
            + "\t" + QByteArray(30, '5') + "\n" + "r3\t0\tchr2\t51\t40\t30M\t*\t0\t0\t" + chr2.mid(50, 30) + "\t"
            + QByteArray(30, 'F') + "\n" + "u1\t4\t*\t0\t0\t*\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
    }

    void loadSource(bool withReference = true)
    {
        BAMFile bam(QUrl::fromLocalFile(source), false);
        if (withReference)
            bam.referenceFile = QUrl::fromLocalFile(reference);
        workspace->setBamFile(bam);
        workspace->setSampleNameOverride(QStringLiteral("S1"));
    }

    // The reads as samtools prints them (no header), without the MD and NM
    // tags a CRAM's decoder adds (the original has none).
    QString reads(const QString& file) const
    {
        const ProcessRunner::Result result =
            ProcessRunner::run({samtools(), QStringLiteral("view"), QStringLiteral("--input-fmt-option"),
                                QStringLiteral("decode_md=0"), QStringLiteral("-T"), reference, file},
                               CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.stderrText.toStdString();
        // A BAM written from a CRAM keeps those decoded tags.
        QString text = result.stdoutText;
        text.remove(QRegularExpression(QStringLiteral("\tMD:Z:[0-9A-Z^]*|\tNM:i:[0-9]+")));
        return text;
    }

    QString lastError() const { return app->lastError().value_or(QString()); }
    QStringList folderEntries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sets up an earlier result under the final names.
    void writeEarlierPair(const QString& data, const QString& index)
    {
        root.writeFile(QDir(root.path()).relativeFilePath(data), "earlier data");
        root.writeFile(QDir(root.path()).relativeFilePath(index), "earlier index");
    }

    // The workflow step (to CRAM or back); its end, or none when it never came.
    std::optional<std::exception_ptr> runConversionStep(bool toCRAM)
    {
        std::optional<std::exception_ptr> result;
        const auto done = [&result](std::exception_ptr error) { result = error; };
        if (toCRAM)
            workspace->convertToCRAM(done);
        else
            workspace->convertFromCRAM(done);
        test::waitUntil([&] {
            QCoreApplication::processEvents();
            return result.has_value();
        });
        return result;
    }

    // A conversion to CRAM whose samtools ("view") writes a partial output and
    // then keeps running; its process id once it runs under the operation, 0
    // when it never did.
    pid_t startHangingConversion(QFuture<void>& work)
    {
        const QString pidFile = root.file(QStringLiteral("pid"));
        useSamtoolsWrapper("echo $$ > '" + pidFile.toUtf8() + "'\nprintf partial > \"$8\"\nexec sleep 60");
        work = workspace->convertToCRAM();
        const bool running = test::waitUntil([&] {
            QCoreApplication::processEvents();
            return operation.activeProcess() != nullptr && contents(pidFile).trimmed().toInt() > 0;
        });
        return running ? pid_t(contents(pidFile).trimmed().toInt()) : 0;
    }
    static bool processGone(pid_t pid)
    {
        return test::waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
    }

    QByteArray chr1;
    QByteArray chr2;
    QString folder;
    QString reference;
    QString source;
};

TEST_F(WorkspaceConversion, RoundTripBAMToCRAMAndBackKeepsEveryRead)
{
    // With the application state, so both tool runs have their heartbeats.
    AppState state;
    state.setOperationModel(&operation);
    state.setLogModel(&log);
    workspace->setAppState(&state);
    loadSource();
    const QString original = reads(source);
    ASSERT_EQ(original.count(u'\n') + 1, 4);

    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    const QString cram = folder + QStringLiteral("/S1.cram");
    // Named after the sample, not the source; the index beside it.
    ASSERT_TRUE(QFileInfo(cram).isFile());
    ASSERT_TRUE(QFileInfo(cram + QStringLiteral(".crai")).size() > 0);
    EXPECT_EQ(reads(cram), original);
    EXPECT_TRUE(loggedStarting(QStringLiteral("✅ S1.cram")));
    EXPECT_TRUE(loggedStarting(QStringLiteral("$ ") + samtools() + QStringLiteral(" view -C -T ")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
    // The loaded file stays the loaded, unchanged one.
    EXPECT_EQ(workspace->bamFile()->url, QUrl::fromLocalFile(source));

    // Back again from the CRAM, now loaded.
    BAMFile loaded(QUrl::fromLocalFile(cram), true);
    loaded.referenceFile = QUrl::fromLocalFile(reference);
    workspace->setBamFile(loaded);
    ASSERT_TRUE(waitFor(workspace->convertFromCRAM()));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    const QString bam = folder + QStringLiteral("/S1.bam");
    EXPECT_EQ(reads(bam), original);
    EXPECT_TRUE(BGZFValidator::isValidBAMPair(bam, bam + QStringLiteral(".bai")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("cram-to-bam")).isEmpty());

    // Besides the pairs, only the two run summaries appeared.
    QStringList summaries;
    for (const QString& name : folderEntries())
        if (name.startsWith(QStringLiteral("S1_veltor_")))
            summaries << name;
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_EQ(folderEntries().size(), 1 + 2 + 2 + 2); // data.bam, the two pairs, the two summaries
}

TEST_F(WorkspaceConversion, AnEarlierPairIsReplacedOnlyByACompleteNewOne)
{
    loadSource();
    const QString cram = folder + QStringLiteral("/S1.cram");
    writeEarlierPair(cram, cram + QStringLiteral(".crai"));
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_EQ(reads(cram), reads(source));
    EXPECT_NE(contents(cram + QStringLiteral(".crai")), QByteArray("earlier index"));
    // No hidden leftovers of the publication.
    for (const QString& name : folderEntries())
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
}

TEST_F(WorkspaceConversion, AFailedIndexLeavesTheEarlierPairAndNoWorkingFiles)
{
    loadSource();
    const QString cram = folder + QStringLiteral("/S1.cram");
    writeEarlierPair(cram, cram + QStringLiteral(".crai"));
    useSamtoolsWrapper(
        "if [ \"$1\" = index ]; then echo 'index: corrupt container' >&2; exit 1; fi\nexec \"$REAL\" \"$@\"");

    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(lastError(),
              QStringLiteral("CRAI-Index konnte nicht erstellt werden. Ohne Index kann die Datei nicht "
                             "für nachfolgende Schritte genutzt werden."));
    EXPECT_TRUE(loggedStarting(QStringLiteral("⚠️ CRAI-Index: index: corrupt container")));
    EXPECT_EQ(contents(cram), QByteArray("earlier data"));
    EXPECT_EQ(contents(cram + QStringLiteral(".crai")), QByteArray("earlier index"));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
}

TEST_F(WorkspaceConversion, AFailingConversionLogsTheToolOutputAndReportsTheFailure)
{
    loadSource();
    useSamtoolsWrapper("echo '[E::cram_encode] reference mismatch' >&2; exit 3");
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_TRUE(lastError().contains(QStringLiteral("samtools"))) << lastError().toStdString();
    EXPECT_TRUE(loggedStarting(QStringLiteral("[E::cram_encode] reference mismatch")));
    EXPECT_EQ(folderEntries(), (QStringList{"data.bam"}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
}

TEST_F(WorkspaceConversion, ASuccessWithoutOutputIsNotPublished)
{
    loadSource();
    useSamtoolsWrapper("exit 0");
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(lastError(), QStringLiteral("CRAM oder CRAI wurde trotz erfolgreichem samtools-Lauf nicht erzeugt."));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(folderEntries(), (QStringList{"data.bam"}));
}

// The refusals that come before any tool runs.
struct RefusalCase {
    const char* name;
    bool toCRAM;
    bool isCRAM;
    bool withReference;
    bool withSamtools;
    bool withFile;
    const char* message;
    bool logged;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkspaceConversionRefusal : public WorkspaceConversion, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WorkspaceConversionRefusal, RefusesBeforeAnyToolRuns)
{
    const RefusalCase& c = GetParam();
    const QString marker = root.file(QStringLiteral("started"));
    useSamtoolsWrapper("touch '" + marker.toUtf8() + "'\nexec \"$REAL\" \"$@\"");
    if (c.withFile) {
        BAMFile bam(QUrl::fromLocalFile(source), c.isCRAM);
        if (c.withReference)
            bam.referenceFile = QUrl::fromLocalFile(reference);
        workspace->setBamFile(bam);
    }
    if (!c.withSamtools)
        tools->setTools(ToolPaths());
    ASSERT_TRUE(waitFor(c.toCRAM ? workspace->convertToCRAM() : workspace->convertFromCRAM()));
    EXPECT_EQ(lastError(), QString::fromUtf8(c.message));
    EXPECT_EQ(loggedStarting(QStringLiteral("❌ ") + QString::fromUtf8(c.message)), c.logged);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(folderEntries(), (QStringList{"data.bam"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceConversionRefusal,
    ::testing::Values(RefusalCase{"noSamtools", true, false, true, false, true, "samtools nicht gefunden.", false},
                      RefusalCase{"noFile", true, false, true, true, false, "Keine BAM-Datei geladen.", false},
                      RefusalCase{"noFileToBAM", false, false, true, true, false, "Keine BAM-Datei geladen.", false},
                      RefusalCase{"cramToCRAM", true, true, true, true, true,
                                  "BAM→CRAM ist mit einer CRAM-Eingabe nicht zulässig.", true},
                      RefusalCase{"bamToBAM", false, false, true, true, true,
                                  "CRAM→BAM ist mit einer BAM-Eingabe nicht zulässig.", true},
                      RefusalCase{"noReference", true, false, false, true, true,
                                  "Referenzgenom fehlt. Für BAM→CRAM benötigt. Bitte unter Referenzen herunterladen.",
                                  false}),
    test::NamedCase{});

TEST_F(WorkspaceConversion, SpecialOrMissingInputsAreRefusedBeforeSamtoolsStarts)
{
    const QString fifo = folder + QStringLiteral("/pipe.bam");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString marker = root.file(QStringLiteral("started"));
    useSamtoolsWrapper("touch '" + marker.toUtf8() + "'\nexec \"$REAL\" \"$@\"");
    const struct {
        const char* name;
        QString input;
        QString reference;
        const char* detail; // in the start-failure log line
    } cases[] = {
        {"FIFO as the file", fifo, reference, "pipe.bam"},
        {"FIFO as the reference", source, fifo, "pipe.bam"},
        {"missing reference", source, folder + QStringLiteral("/gone.fa"), "gone.fa"},
    };
    for (const auto& c : cases) {
        log.clearLog();
        app->setLastError(std::nullopt);
        BAMFile bam(QUrl::fromLocalFile(c.input), false);
        bam.referenceFile = QUrl::fromLocalFile(c.reference);
        workspace->setBamFile(bam);
        ASSERT_TRUE(waitFor(workspace->convertToCRAM())) << c.name;
        EXPECT_TRUE(lastError().startsWith(QStringLiteral("samtools konnte nicht gestartet werden.")))
            << c.name << ": " << lastError().toStdString();
        const QStringList lines = messages();
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) {
            return l.startsWith(QStringLiteral("[Fehler] samtools view (BAM → CRAM) Start: "))
                && l.contains(QLatin1String(c.detail));
        })) << c.name;
        EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(marker)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/S1.cram"))) << c.name;
    }
}

TEST_F(WorkspaceConversion, CRAMToBAMWithoutAKnownReferenceRunsWithoutIt)
{
    // Make a CRAM first, then forget its reference: samtools finds it through
    // the environment (here: REF_PATH cannot, so the wrapper supplies it).
    loadSource();
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    const QString cram = folder + QStringLiteral("/S1.cram");
    const QString arguments = root.file(QStringLiteral("arguments"));
    useSamtoolsWrapper("echo \"$@\" >> '" + arguments.toUtf8()
                       + "'\nif [ \"$1\" = view ]; then exec \"$REAL\" \"$@\" --reference '" + reference.toUtf8()
                       + "'; fi\nexec \"$REAL\" \"$@\"");
    // (samtools takes options after the input as well)
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(cram), true));
    ASSERT_TRUE(waitFor(workspace->convertFromCRAM()));
    const QList<QByteArray> calls = contents(arguments).split('\n');
    ASSERT_GE(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith("view -b -@ ")) << calls[0].toStdString();
    // As an argument, not as text: the temporary folder's random name may hold "-T".
    EXPECT_FALSE(calls[0].split(' ').contains("-T")) << calls[0].toStdString();
}

TEST_F(WorkspaceConversion, BusyWithAnotherOperationDoesNothingAtAll)
{
    loadSource();
    operation.startOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Arbeit"));
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("other"));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(folderEntries(), (QStringList{"data.bam"}));
    EXPECT_TRUE(log.consoleLines().isEmpty());
}

TEST_F(WorkspaceConversion, CancellingMidRunStopsSamtoolsAndPublishesNothing)
{
    loadSource();
    const QString cram = folder + QStringLiteral("/S1.cram");
    writeEarlierPair(cram, cram + QStringLiteral(".crai"));
    QFuture<void> work;
    const pid_t pid = startHangingConversion(work);
    ASSERT_GT(pid, 0) << "samtools never ran under the operation";
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitFor(work));
    EXPECT_TRUE(processGone(pid)) << "samtools still runs";
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(contents(cram), QByteArray("earlier data"));
    EXPECT_EQ(contents(cram + QStringLiteral(".crai")), QByteArray("earlier index"));
    EXPECT_EQ(folderEntries(), (QStringList{"S1.cram", "S1.cram.crai", "data.bam"}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
}

// Changes during the run that make its result stale.
struct StaleCase {
    const char* name;
    std::function<void(WorkspaceModel&, const QString& source)> change;
};
void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkspaceConversionStale : public WorkspaceConversion, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(WorkspaceConversionStale, AChangeWhileSamtoolsRunsDiscardsTheResultSilently)
{
    loadSource();
    const QString gate = root.file(QStringLiteral("gate"));
    useSamtoolsWrapper("while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done\nexec \"$REAL\" \"$@\"");
    const QFuture<void> work = workspace->convertToCRAM();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr;
    }));
    GetParam().change(*workspace, source);
    root.writeFile(QStringLiteral("gate"), "");
    ASSERT_TRUE(waitFor(work));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_EQ(lastError(), QString());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/S1.cram")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/S2.cram")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkspaceConversionStale,
                         ::testing::Values(StaleCase{"sampleNameOverride",
                                                     [](WorkspaceModel& w, const QString&) {
                                                         w.setSampleNameOverride(QStringLiteral("S2"));
                                                     }},
                                           StaleCase{"recordChanged",
                                                     [](WorkspaceModel& w, const QString&) {
                                                         BAMFile bam = *w.bamFile();
                                                         bam.isIndexed = true;
                                                         w.setBamFile(bam);
                                                     }},
                                           StaleCase{"sourceReplacedOnDisk",
                                                     [](WorkspaceModel&, const QString& source) {
                                                         QFile file(source);
                                                         ASSERT_TRUE(file.open(QIODevice::Append));
                                                         file.write("more");
                                                     }}),
                         test::NamedCase{});

TEST_F(WorkspaceConversion, AnOlderPendingErrorShowsInTheRunSummary)
{
    loadSource();
    app->setLastError(QStringLiteral("old trouble"));
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/S1.cram")));
    QString summary;
    for (const QString& name : folderEntries())
        if (name.startsWith(QStringLiteral("S1_veltor_")))
            summary = QString::fromUtf8(contents(folder + u'/' + name));
    EXPECT_TRUE(summary.contains(QStringLiteral("BAM → CRAM Konvertierung"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Fehler: old trouble"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("data.bam")));
    EXPECT_TRUE(summary.contains(QStringLiteral("ref.fa")));
}

TEST_F(WorkspaceConversion, TheWorkflowStepEndsWithTheConversionsOutcome)
{
    loadSource();
    std::optional<std::exception_ptr> result = runConversionStep(true);
    ASSERT_TRUE(result) << "the step never ended";
    EXPECT_EQ(*result, nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/S1.cram.crai")));

    // A BAM cannot be converted to BAM: the step fails with the model's message.
    result = runConversionStep(false);
    ASSERT_TRUE(result) << "the step never ended";
    ASSERT_NE(*result, nullptr);
    EXPECT_TRUE(describeError(*result).contains(QStringLiteral("CRAM→BAM ist mit einer BAM-Eingabe nicht zulässig.")))
        << describeError(*result).toStdString();
}

TEST_F(WorkspaceConversion, InsideARunningWorkflowItJoinsTheWorkflowsOperation)
{
    loadSource();
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_x"), 3, QStringLiteral("Schritt"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    QStringList offered;
    workspace->setOpenFolderOffer([&](const QString& folder) { offered << folder; });
    std::optional<std::exception_ptr> result = runConversionStep(true);
    ASSERT_TRUE(result) << "the step never ended";
    EXPECT_EQ(*result, nullptr);
    EXPECT_EQ(reads(folder + QStringLiteral("/S1.cram")), reads(source));
    // The workflow's operation stays open, on its own step; no folder is offered.
    ASSERT_TRUE(operation.activeOperation());
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("workflow_x"));
    EXPECT_EQ(operation.activeOperation()->step, 1);
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(WorkspaceConversion, AStandaloneConversionOffersTheFolder)
{
    loadSource();
    QStringList offered;
    workspace->setOpenFolderOffer([&](const QString& folder) { offered << folder; });
    ASSERT_TRUE(waitFor(workspace->convertToCRAM()));
    EXPECT_EQ(offered, QStringList{folder});
}

TEST_F(WorkspaceConversion, ItsRunEndsWithTheWorkspaceAndLeavesNothingBehind)
{
    loadSource();
    QFuture<void> work;
    const pid_t pid = startHangingConversion(work);
    ASSERT_GT(pid, 0) << "samtools never ran under the operation";
    workspace.reset(); // cancels and waits for the tool
    EXPECT_TRUE(waitFor(work));
    EXPECT_TRUE(processGone(pid)) << "samtools still runs";
    EXPECT_EQ(folderEntries(), (QStringList{"data.bam"}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-to-cram")).isEmpty());
}

} // namespace
} // namespace veltor
