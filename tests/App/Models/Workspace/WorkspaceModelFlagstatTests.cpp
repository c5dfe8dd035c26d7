#include "AlignmentFileFixture.h"
#include "support/TestCaseNames.h"

#include <csignal>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class WorkspaceFlagstat : public test::AlignmentFileFixture {
protected:
    QString loadIndexed(const QString& name = QStringLiteral("sample.bam"))
    {
        const QString bam = root.file(QStringLiteral("data/") + name);
        writeBAM(bam,
                 "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:100\n"
                 "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
                 "r2\t1024\tchr1\t20\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
                 "r3\t0\tchr1\t30\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
                 "u1\t4\t*\t0\t0\t*\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n");
        run({samtools(), QStringLiteral("index"), bam});
        BAMFile file(QUrl::fromLocalFile(bam), false);
        file.isIndexed = true;
        workspace->setBamFile(file);
        return bam;
    }
};

TEST_F(WorkspaceFlagstat, StoresTheCountsOfTheRealToolAndLogsTheSummary)
{
    loadIndexed();
    const QUuid before = workspace->bamSelectionRevision();
    std::optional<ActiveOperation> opened;
    QObject::connect(&operation, &OperationModel::activeOperationChanged, [&] {
        if (operation.activeOperation() && !opened)
            opened = operation.activeOperation();
    });
    ASSERT_TRUE(waitFor(workspace->runFlagstat()));

    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->tag, QStringLiteral("bam_flagstat"));
    EXPECT_EQ(opened->section, AppSection::settings);
    ASSERT_TRUE(workspace->bamFile()->flagstat);
    const FlagstatData& counts = *workspace->bamFile()->flagstat;
    EXPECT_EQ(counts.total, 4);
    EXPECT_EQ(counts.mapped, 3);
    EXPECT_EQ(counts.duplicates, 1);
    EXPECT_NE(workspace->bamSelectionRevision(), before);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_TRUE(loggedStarting(QStringLiteral("── samtools flagstat ──")));
    EXPECT_TRUE(loggedStarting(QStringLiteral("$ ") + samtools() + QStringLiteral(" flagstat -@ ")));
    EXPECT_TRUE(loggedStarting(QStringLiteral("📊 Flagstat: 4 total, 3 mapped (75.0%), 1 duplicates")));
    EXPECT_EQ(operation.currentTask(), QString());
    EXPECT_EQ(operation.bamTask(), QString());
}

// Preconditions that keep flagstat from starting at all: no operation, no line.
struct SilentCase {
    const char* name;
    std::function<void(WorkspaceModel&, OperationModel&, ToolsModel&)> arrange;
};
void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}
class WorkspaceFlagstatSilent : public WorkspaceFlagstat, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(WorkspaceFlagstatSilent, DoesNothing)
{
    loadIndexed();
    GetParam().arrange(*workspace, operation, *tools);
    const std::optional<QString> otherTag =
        operation.activeOperation() ? std::optional<QString>(operation.activeOperation()->tag) : std::nullopt;
    ASSERT_TRUE(waitFor(workspace->runFlagstat()));
    EXPECT_FALSE(operation.lastOperationOutcome().has_value());
    EXPECT_EQ(operation.activeOperation() ? std::optional<QString>(operation.activeOperation()->tag) : std::nullopt,
              otherTag);
    EXPECT_TRUE(log.consoleLines().isEmpty());
    EXPECT_FALSE(workspace->bamFile() && workspace->bamFile()->flagstat);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceFlagstatSilent,
    ::testing::Values(
        SilentCase{"notIndexed",
                   [](WorkspaceModel& w, OperationModel&, ToolsModel&) {
                       BAMFile bam = *w.bamFile();
                       bam.isIndexed = false;
                       w.setBamFile(bam);
                   }},
        SilentCase{"noFile", [](WorkspaceModel& w, OperationModel&, ToolsModel&) { w.setBamFile(std::nullopt); }},
        SilentCase{"noSamtools", [](WorkspaceModel&, OperationModel&, ToolsModel& t) { t.setTools(ToolPaths()); }},
        SilentCase{
            "fileGone",
            [](WorkspaceModel& w, OperationModel&, ToolsModel&) { QFile::remove(w.bamFile()->url.toLocalFile()); }},
        SilentCase{"anotherOperation",
                   [](WorkspaceModel&, OperationModel& o, ToolsModel&) {
                       o.startOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Arbeit"));
                   }}),
    test::NamedCase{});

TEST_F(WorkspaceFlagstat, AFailingToolIsLoggedWithItsExitCodeAndStoresNothing)
{
    loadIndexed();
    useSamtoolsWrapper("echo 'samtools flagstat: truncated file' >&2; exit 1");
    ASSERT_TRUE(waitFor(workspace->runFlagstat()));
    EXPECT_TRUE(loggedStarting(QStringLiteral("[Fehler] flagstat exit 1: samtools flagstat: truncated file")))
        << messages().join(u'\n').toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_FALSE(workspace->bamFile()->flagstat);
}

TEST_F(WorkspaceFlagstat, OutputWithoutReadsFailsWithoutASummary)
{
    loadIndexed();
    useSamtoolsWrapper("printf '0 + 0 in total (QC-passed reads + QC-failed reads)\\n0 + 0 mapped (N/A : N/A)\\n'");
    ASSERT_TRUE(waitFor(workspace->runFlagstat()));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_FALSE(loggedStarting(QStringLiteral("📊 Flagstat")));
    EXPECT_FALSE(loggedStarting(QStringLiteral("[Fehler]")));
    EXPECT_FALSE(workspace->bamFile()->flagstat);
}

// Changes while samtools runs: the counts go nowhere.
struct ChangeCase {
    const char* name;
    std::function<void(WorkspaceModel&, OperationModel&, const QString& bam, const QString& other)> change;
};
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}
class WorkspaceFlagstatChange : public WorkspaceFlagstat, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WorkspaceFlagstatChange, TheRunEndsAsCancelledAndStoresNothing)
{
    const QString other = root.file(QStringLiteral("data/other.bam"));
    writeBAM(other, smallSAM());
    const QString bam = loadIndexed();
    const QString gate = root.file(QStringLiteral("gate"));
    const QString pidFile = root.file(QStringLiteral("pid"));
    useSamtoolsWrapper("echo $$ > '" + pidFile.toUtf8() + "'\nwhile [ ! -e '" + gate.toUtf8()
                       + "' ]; do sleep 0.05; done\nexec \"$REAL\" \"$@\"");
    const QFuture<void> work = workspace->runFlagstat();
    // The wrapper must have written its pid before the change, or a cancel can
    // stop it before its first line runs.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr && QFileInfo(pidFile).size() > 0;
    }));
    GetParam().change(*workspace, operation, bam, other);
    root.writeFile(QStringLiteral("gate"), "");
    ASSERT_TRUE(waitFor(work));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(loggedStarting(QStringLiteral("📊 Flagstat")));
    EXPECT_FALSE(loggedStarting(QStringLiteral("[Fehler]")));
    EXPECT_FALSE(workspace->bamFile()->flagstat);
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t started = pid.readAll().trimmed().toInt();
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(started, 0) != 0 && errno == ESRCH; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceFlagstatChange,
    ::testing::Values(ChangeCase{"anotherFileLoaded",
                                 [](WorkspaceModel& w, OperationModel&, const QString&, const QString& other) {
                                     BAMFile file(QUrl::fromLocalFile(other), false);
                                     file.isIndexed = true;
                                     w.setBamFile(file);
                                 }},
                      ChangeCase{"userCancel",
                                 [](WorkspaceModel&, OperationModel& o, const QString&, const QString&) {
                                     o.cancelCurrentOperation();
                                 }},
                      ChangeCase{"fileReplacedOnDisk",
                                 [](WorkspaceModel&, OperationModel&, const QString& bam, const QString& other) {
                                     ASSERT_TRUE(QFile::remove(bam));
                                     ASSERT_TRUE(QFile::copy(other, bam));
                                 }}),
    test::NamedCase{});

} // namespace
} // namespace veltor
