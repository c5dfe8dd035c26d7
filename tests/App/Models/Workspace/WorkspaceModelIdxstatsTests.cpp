#include "AlignmentFileFixture.h"

#include "Platform/ChildProcess.h"
#include "Services/Core/Localization.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "support/TestCaseNames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

// Runs `change` on the model's thread and waits for it: what the user does
// while a tool is running.
void onMainThread(QObject* context, const std::function<void()>& change)
{
    QMetaObject::invokeMethod(context, change, Qt::BlockingQueuedConnection);
}

class Idxstats : public test::AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        workspace->setProjectRevisionProvider([this] { return projectRevision; });
        QObject::connect(&operation, &OperationModel::processesChanged,
                         [this] { mostProcesses = std::max(mostProcesses, operation.activeProcesses().size()); });
    }

    // An indexed BAM with reads on chr1 (4), chrX (2), chrY (1) and chrM (1),
    // loaded into the workspace.
    QString loadIndexedBAM(const QString& name = QStringLiteral("sample.bam"))
    {
        QByteArray sam = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:1000\n@SQ\tSN:chrX\tLN:1000\n"
                         "@SQ\tSN:chrY\tLN:1000\n@SQ\tSN:chrM\tLN:100\n";
        const auto read = [&](int n, const char* contig) {
            sam += "r" + QByteArray::number(n) + "\t0\t" + contig + "\t" + QByteArray::number(10 * n)
                + "\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
        };
        for (int n = 1; n <= 4; ++n)
            read(n, "chr1");
        read(5, "chrX");
        read(6, "chrX");
        read(7, "chrY");
        read(8, "chrM");
        const QString bam = root.file(QStringLiteral("data/") + name);
        writeBAM(bam, sam);
        run({samtools(), QStringLiteral("index"), bam});
        workspace->setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
        return bam;
    }

    OperationModel::ProgressOwner openOperation()
    {
        operation.setActiveOperation(AppSection::analyze, QStringLiteral("metadata"), 1, QStringLiteral("Metadaten"));
        return *operation.currentProgressOwner();
    }

    // Runs the refresh on the loaded file and waits for its outcome.
    std::optional<Outcome_> refresh(const QString& tool, WorkspaceModel::ToolCommandRunner runner = {},
                                    std::optional<QUuid> holdRevision = std::nullopt)
    {
        std::optional<Outcome_> outcome;
        const QFuture<void> done = workspace->refreshMetadataIdxStats(
            tool, workspace->bamFile()->url, &operation, openOperation(), holdRevision,
            [&](Outcome_ value) { outcome = value; }, CancellationToken::none(), std::move(runner));
        EXPECT_TRUE(waitFor(done));
        return outcome;
    }

    // The real runner, then `afterRun` on the model's thread before the result returns.
    WorkspaceModel::ToolCommandRunner runnerThen(std::function<void()> afterRun)
    {
        return [this, afterRun](const QStringList& command, const CancellationToken& token,
                                const ProcessRunner::ProcessRef& processRef) {
            ProcessRunner::Result result = WorkspaceModel::runWorkspaceToolCommand(command, token, processRef);
            onMainThread(workspace.get(), afterRun);
            return result;
        };
    }

    bool loggedStatistics() const
    {
        return std::any_of(log.consoleLines().cbegin(), log.consoleLines().cend(),
                           [](const auto& entry) { return entry.message().startsWith(QStringLiteral("📊 ")); });
    }

    std::optional<QUuid> projectRevision;
    qsizetype mostProcesses = 0;
};

TEST_F(Idxstats, StoresTheStatisticsAndLogsThem)
{
    const QString bam = loadIndexedBAM();
    const QUuid before = workspace->bamSelectionRevision();
    EXPECT_EQ(refresh(samtools()), std::optional<Outcome_>(Outcome_::success));

    const BAMFile& file = *workspace->bamFile();
    EXPECT_EQ(file.chromosomeStats,
              QList<BAMChromosomeStats>({{QStringLiteral("chr1"), 1000, 4},
                                         {QStringLiteral("chrX"), 1000, 2},
                                         {QStringLiteral("chrY"), 1000, 1},
                                         {QStringLiteral("chrM"), 100, 1}}));
    EXPECT_EQ(file.mappedReads, 8);
    EXPECT_EQ(file.fileStats, QStringLiteral("5 Chromosomen, 8 Reads")); // the "*" line counts
    EXPECT_EQ(file.fileContent, QStringLiteral("Autosomen, X-Chr, Y-Chr, mtDNA"));
    EXPECT_EQ(file.avgReadDepth, QStringLiteral("0.0 M Reads"));
    EXPECT_EQ(file.bioGender, l10n("pipeline.bam.genderMale"));
    EXPECT_NE(workspace->bamSelectionRevision(), before);
    EXPECT_TRUE(messages().contains(QStringLiteral("$ ") + samtools() + QStringLiteral(" idxstats ") + bam));
    EXPECT_TRUE(messages().contains(QStringLiteral("📊 5 Chromosomen, 8 Reads | Autosomen, X-Chr, Y-Chr, mtDNA | ")
                                    + l10n("pipeline.bam.genderMale") + QStringLiteral(" | 0.0 M Reads")));
    // The process was registered for the user's cancel while it ran, and is gone now.
    EXPECT_EQ(mostProcesses, 1);
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
    EXPECT_EQ(app->lastError(), std::nullopt);
}

// samtools reads an unindexed BAM whole, but not a file that is no BAM.
TEST_F(Idxstats, AFileSamtoolsCannotReadFailsWithTheToolFailureText)
{
    const QString broken = root.writeFile(QStringLiteral("data/broken.bam"), "no alignment file");
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(broken), false));
    EXPECT_EQ(refresh(samtools()), std::optional<Outcome_>(Outcome_::failed));
    ASSERT_TRUE(app->lastError().has_value());
    EXPECT_TRUE(app->lastError()->startsWith(QStringLiteral("samtools"))) << app->lastError()->toStdString();
    EXPECT_NE(*app->lastError(), l10n("processRunner.toolLaunchFailed", "samtools")); // it did start
    EXPECT_TRUE(workspace->bamFile()->chromosomeStats.isEmpty());
    EXPECT_FALSE(loggedStatistics());
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
}

// What the user or the system can change while samtools runs.
struct Scene {
    WorkspaceModel& workspace;
    OperationModel& operation;
    const test::TestRoot& root;
    std::optional<QUuid>& projectRevision;
    QString bam;
};

// What changes while samtools runs, and whether the result is still taken.
struct DisturbanceCase {
    const char* name;
    bool holdProjectRevision;
    void (*disturb)(Scene& scene);
    Outcome_ expected;
};
void PrintTo(const DisturbanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdxstatsDisturbed : public Idxstats, public ::testing::WithParamInterface<DisturbanceCase> {};

TEST_P(IdxstatsDisturbed, DropsAStaleResultSilently)
{
    const DisturbanceCase& c = GetParam();
    const QString bam = loadIndexedBAM();
    projectRevision = QUuid::createUuid();
    const std::optional<QUuid> hold = c.holdProjectRevision ? projectRevision : std::nullopt;
    Scene scene{*workspace, operation, root, projectRevision, bam};
    const auto outcome = refresh(samtools(), runnerThen([&] { c.disturb(scene); }), hold);
    EXPECT_EQ(outcome, std::optional<Outcome_>(c.expected));
    EXPECT_EQ(loggedStatistics(), c.expected == Outcome_::success);
    EXPECT_EQ(app->lastError(), std::nullopt);
    if (c.expected != Outcome_::success)
        EXPECT_TRUE(workspace->bamFile() == std::nullopt || workspace->bamFile()->chromosomeStats.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdxstatsDisturbed,
    ::testing::Values(
        DisturbanceCase{"another file loaded", false,
                        [](Scene& t) {
                            t.workspace.setBamFile(
                                BAMFile(QUrl::fromLocalFile(t.root.file(QStringLiteral("data/other.bam"))), false));
                        },
                        Outcome_::cancelled},
        DisturbanceCase{"same file loaded again", false,
                        [](Scene& t) { t.workspace.setBamFile(BAMFile(QUrl::fromLocalFile(t.bam), false)); },
                        Outcome_::cancelled},
        DisturbanceCase{"file touched", false,
                        [](Scene& t) {
                            struct timespec times[2]{};
                            times[0].tv_sec = 1'000'000'000;
                            times[1] = times[0];
                            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(t.bam).constData(), times, 0), 0);
                        },
                        Outcome_::cancelled},
        DisturbanceCase{"project revision moved while held", true,
                        [](Scene& t) { t.projectRevision = QUuid::createUuid(); }, Outcome_::cancelled},
        DisturbanceCase{"project revision moved, none held", false,
                        [](Scene& t) { t.projectRevision = QUuid::createUuid(); }, Outcome_::success},
        DisturbanceCase{"operation cancelled", false, [](Scene& t) { t.operation.cancelCurrentOperation(); },
                        Outcome_::cancelled},
        DisturbanceCase{"operation replaced", false,
                        [](Scene& t) {
                            t.operation.finishOperation();
                            t.operation.setActiveOperation(AppSection::analyze, QStringLiteral("other"), 1,
                                                           QStringLiteral("Andere"));
                        },
                        Outcome_::cancelled}),
    test::NamedCase{});

TEST_F(Idxstats, StaleBeforeTheStartRunsNothing)
{
    loadIndexedBAM();
    std::atomic<bool> ran = false;
    std::optional<Outcome_> outcome;
    const QUrl elsewhere = QUrl::fromLocalFile(root.file(QStringLiteral("data/elsewhere.bam")));
    const QFuture<void> done = workspace->refreshMetadataIdxStats(
        samtools(), elsewhere, &operation, openOperation(), std::nullopt, [&](Outcome_ value) { outcome = value; },
        CancellationToken::none(),
        [&](const QStringList&, const CancellationToken&, const ProcessRunner::ProcessRef&) {
            ran = true;
            return ProcessRunner::Result();
        });
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(outcome, std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(messages().filter(QStringLiteral("idxstats")).isEmpty());
}

TEST_F(Idxstats, TheUsersCancelStopsTheRunningTool)
{
    loadIndexedBAM();
    const QString slow = root.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\nexec sleep 120\n", true);
    std::optional<Outcome_> outcome;
    const QFuture<void> done =
        workspace->refreshMetadataIdxStats(slow, workspace->bamFile()->url, &operation, openOperation(), std::nullopt,
                                           [&](Outcome_ value) { outcome = value; });
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !operation.activeProcesses().isEmpty();
    }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(outcome, std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_EQ(app->lastError(), std::nullopt);
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
}

TEST_F(Idxstats, AProcessReportingAfterTheEndIsNotRegistered)
{
    loadIndexedBAM();
    ProcessRunner::ProcessRef lateCallback;
    std::shared_ptr<ChildProcess> started;
    // Holds the start report back until the run has ended.
    const auto runner = [&](const QStringList& command, const CancellationToken& token,
                            const ProcessRunner::ProcessRef& processRef) {
        lateCallback = processRef;
        return WorkspaceModel::runWorkspaceToolCommand(command, token,
                                                       [&](const std::shared_ptr<ChildProcess>& p) { started = p; });
    };
    EXPECT_EQ(refresh(samtools(), runner), std::optional<Outcome_>(Outcome_::success));
    ASSERT_TRUE(started && lateCallback);
    lateCallback(started);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(mostProcesses, 0);
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
}

// Sound form: a listing cut at the output cap would give wrong totals that
// look right; it fails instead.
TEST_F(Idxstats, ATruncatedListingFails)
{
    loadIndexedBAM();
    const auto runner = [](const QStringList& command, const CancellationToken& token,
                           const ProcessRunner::ProcessRef& processRef) {
        ProcessRunner::Result result = WorkspaceModel::runWorkspaceToolCommand(command, token, processRef);
        result.outputTruncated = true;
        return result;
    };
    EXPECT_EQ(refresh(samtools(), runner), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_TRUE(app->lastError().has_value());
    EXPECT_TRUE(workspace->bamFile()->chromosomeStats.isEmpty());
}

TEST_F(Idxstats, UnreadableOutputFailsWithTheStartFailureText)
{
    loadIndexedBAM();
    const QString liar = root.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\necho 'chr1 100 1 0'\n", true);
    EXPECT_EQ(refresh(liar), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(app->lastError(), std::optional<QString>(l10n("processRunner.toolLaunchFailed", "samtools")));
    EXPECT_TRUE(workspace->bamFile()->chromosomeStats.isEmpty());
}

// ---- Effective coverage ----

ReferenceNStats nStats(qint64 total, qint64 n)
{
    ReferenceNStats stats;
    stats.referenceFile = QStringLiteral("hs38.fa");
    stats.totalBases = total;
    stats.nBases = n;
    return stats;
}

class EffectiveCoverage : public Idxstats {
protected:
    void loadWith(double readLength, qint64 mapped)
    {
        BAMFile file(QUrl::fromLocalFile(root.file(QStringLiteral("data/s.bam"))), false);
        BAMBodyStats body;
        body.meanReadLength = readLength;
        file.bodyStats = body;
        file.mappedReads = mapped;
        workspace->setBamFile(file);
    }
    QStringList coverageLines() const { return messages().filter(QStringLiteral("Echte Coverage")); }
};

TEST_F(EffectiveCoverage, LoggedOnceWhenAllInputsAreKnown)
{
    loadWith(150, 600'000'000);
    workspace->tryLogEffectiveCoverage(); // no N statistics yet
    EXPECT_FALSE(workspace->effectiveCoverageLogged());
    workspace->setReferenceNStats(nStats(3'000'000'000, 150'000'000));
    workspace->tryLogEffectiveCoverage();
    workspace->tryLogEffectiveCoverage();
    EXPECT_EQ(coverageLines(),
              QStringList({QStringLiteral("🎯 Echte Coverage: 31.6x (Veltor 3.00 Gb, 5.0% N-Bases ausgeschlossen)")}));
    EXPECT_TRUE(workspace->effectiveCoverageLogged());
}

TEST_F(EffectiveCoverage, AllBasesNGiveZeroAndMissingInputsWait)
{
    loadWith(150, 0); // no mapped reads yet
    workspace->setReferenceNStats(nStats(1000, 1000));
    workspace->tryLogEffectiveCoverage();
    EXPECT_FALSE(workspace->effectiveCoverageLogged());
    loadWith(150, 10);
    workspace->tryLogEffectiveCoverage();
    EXPECT_EQ(coverageLines(),
              QStringList({QStringLiteral("🎯 Echte Coverage: 0.0x (Veltor 0.00 Gb, 100.0% N-Bases ausgeschlossen)")}));
}

// ---- Reference N statistics ----

class ReferenceNStatsRefresh : public Idxstats {
protected:
    void SetUp() override
    {
        Idxstats::SetUp();
        if (IsSkipped())
            return;
        bam = root.writeFile(QStringLiteral("data/s.bam"), "bam");
        fasta = root.writeFile(QStringLiteral("refs/hs38.fa"), ">chr1\nACGTNN\n");
        BAMFile file(QUrl::fromLocalFile(bam), false);
        file.referenceFile = QUrl::fromLocalFile(fasta);
        workspace->setBamFile(file);
    }

    // Refreshes with a computation that answers `answer` after `during` ran on
    // the model's thread.
    void refreshWith(std::optional<ReferenceNStats> answer, std::function<void()> during = {})
    {
        const auto compute = [this, answer, during](const QString& path, const CancellationToken&) {
            EXPECT_EQ(path, fasta);
            if (during)
                onMainThread(workspace.get(), during);
            return answer;
        };
        ASSERT_TRUE(waitFor(workspace->refreshBAMReferenceNStats(
            QUrl::fromLocalFile(fasta), QUrl::fromLocalFile(bam), std::nullopt,
            VariantReadinessFileIdentity::capture(bam), VariantReadinessFileIdentity::capture(fasta), compute)));
    }

    QString bam;
    QString fasta;
};

TEST_F(ReferenceNStatsRefresh, StoresTheAnswer)
{
    refreshWith(nStats(6, 2));
    EXPECT_EQ(workspace->referenceNStats(), std::optional<ReferenceNStats>(nStats(6, 2)));
}

TEST_F(ReferenceNStatsRefresh, NoAnswerLeavesTheOldStatistics)
{
    workspace->setReferenceNStats(nStats(9, 1));
    refreshWith(std::nullopt);
    EXPECT_EQ(workspace->referenceNStats(), std::optional<ReferenceNStats>(nStats(9, 1)));
}

TEST_F(ReferenceNStatsRefresh, ReferenceSwitchedDuringTheCountDropsTheAnswer)
{
    refreshWith(nStats(6, 2), [this] {
        BAMFile file = *workspace->bamFile();
        file.referenceFile = QUrl::fromLocalFile(root.writeFile(QStringLiteral("refs/hg38.fa"), ">chr1\nA\n"));
        workspace->setBamFile(file);
    });
    EXPECT_EQ(workspace->referenceNStats(), std::nullopt);
}

TEST_F(ReferenceNStatsRefresh, ReferenceRewrittenDuringTheCountDropsTheAnswer)
{
    refreshWith(nStats(6, 2), [this] { root.writeFile(QStringLiteral("refs/hs38.fa"), ">chr1\nACGTNNNN\n"); });
    EXPECT_EQ(workspace->referenceNStats(), std::nullopt);
}

TEST_F(ReferenceNStatsRefresh, WithoutACounterNothingHappens)
{
    ASSERT_TRUE(waitFor(workspace->refreshBAMReferenceNStats(QUrl::fromLocalFile(fasta), QUrl::fromLocalFile(bam),
                                                             std::nullopt, VariantReadinessFileIdentity::capture(bam),
                                                             VariantReadinessFileIdentity::capture(fasta))));
    EXPECT_EQ(workspace->referenceNStats(), std::nullopt);
}

} // namespace
} // namespace veltor
