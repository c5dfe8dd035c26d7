// Warm-up tests: the catalogue of cases, the exit and output rules, one test
// against real Debian tools and stand-ins, and the smoke-test runner.

#include "Services/Tools/ToolStatus.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Tools/ToolFinder.h"
#include "ToolTree.h"
#include "support/TestProcesses.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace veltor {
namespace {

using test::OrphanReaper;
using test::readPids;
using test::ToolTree;

using Runner = ToolWarmupTestRunner;

// The tools this machine has from Debian, as a detection pass would set them.
ToolPaths debianTools()
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/usr/bin/samtools");
    paths.bcftools = QStringLiteral("/usr/bin/bcftools");
    paths.tabix = QStringLiteral("/usr/bin/tabix");
    paths.bgzip = QStringLiteral("/usr/bin/bgzip");
    paths.bwa = QStringLiteral("/usr/bin/bwa");
    paths.minimap2 = QStringLiteral("/usr/bin/minimap2");
    paths.fastp = QStringLiteral("/usr/bin/fastp");
    paths.mosdepth = QStringLiteral("/usr/bin/mosdepth");
    paths.python3 = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(QStringLiteral("/usr/bin/java")).isExecutable())
        paths.java = QStringLiteral("/usr/bin/java");
    return paths;
}

ToolWarmupTestCase caseFor(const ToolPaths& paths, const QString& key)
{
    for (const ToolWarmupTestCase& testCase : Runner::testCases(paths, std::nullopt))
        if (testCase.toolName == key)
            return testCase;
    ADD_FAILURE() << "no case for " << key.toStdString();
    return {};
}

TEST(ToolWarmupTestCases, OneCasePerFoundToolInTheFixedOrder)
{
    ToolPaths all;
    for (std::optional<QString> ToolPaths::*field : {&ToolPaths::samtools,
                                                     &ToolPaths::bcftools,
                                                     &ToolPaths::tabix,
                                                     &ToolPaths::bgzip,
                                                     &ToolPaths::bwa,
                                                     &ToolPaths::minimap2,
                                                     &ToolPaths::fastp,
                                                     &ToolPaths::fastqc,
                                                     &ToolPaths::java,
                                                     &ToolPaths::python3,
                                                     &ToolPaths::picardBin,
                                                     &ToolPaths::picardJar,
                                                     &ToolPaths::sambamba,
                                                     &ToolPaths::mosdepth,
                                                     &ToolPaths::kallisto,
                                                     &ToolPaths::bedtools,
                                                     &ToolPaths::pigz,
                                                     &ToolPaths::nextflow,
                                                     &ToolPaths::jellyfish,
                                                     &ToolPaths::kilda,
                                                     &ToolPaths::aldy,
                                                     &ToolPaths::expansionHunter,
                                                     &ToolPaths::telomereHunter2,
                                                     &ToolPaths::t1k,
                                                     &ToolPaths::t1kKirReference,
                                                     &ToolPaths::kraken2,
                                                     &ToolPaths::bracken,
                                                     &ToolPaths::verifyBamID2,
                                                     &ToolPaths::vep,
                                                     &ToolPaths::somalier,
                                                     &ToolPaths::prsice2})
        all.*field = QStringLiteral("/t/tool");
    all.java = QStringLiteral("/t/java");
    all.picardJar = QStringLiteral("/t/picard.jar");
    all.hlaLa = QStringLiteral("/t/HLA-LA/bin/HLA-LA.pl");
    const QList<ToolWarmupTestCase> cases = Runner::testCases(all, QStringLiteral("/t/haplogrep3/haplogrep3"));
    QStringList names;
    for (const ToolWarmupTestCase& testCase : cases)
        names.append(testCase.displayName);
    EXPECT_EQ(names,
              (QStringList{"samtools",
                           "bcftools",
                           "tabix",
                           "bgzip",
                           "bwa",
                           "minimap2",
                           "fastp",
                           "FastQC",
                           "Java",
                           "Python 3",
                           "Picard",
                           "mosdepth",
                           "kallisto",
                           "bedtools",
                           "pigz",
                           "Haplogrep 3",
                           "HLA*LA",
                           "HLA*LA Binary",
                           "Nextflow",
                           "jellyfish",
                           "KILDA",
                           "Aldy 4",
                           "ExpansionHunter",
                           "TelomereHunter2",
                           "T1K",
                           "Kraken2",
                           "Bracken",
                           "VerifyBamID2",
                           "Ensembl VEP",
                           "Somalier",
                           "PRSice-2"}));

    // Picard through Java and the jar when both were found, else its launcher.
    EXPECT_EQ(cases.at(10).command, (QStringList{"/t/java", "-jar", "/t/picard.jar", "MarkDuplicates", "--version"}));
    ToolPaths launcherOnly;
    launcherOnly.picardBin = QStringLiteral("/t/picard");
    launcherOnly.picardJar = QStringLiteral("/t/picard.jar");
    EXPECT_EQ(caseFor(launcherOnly, QStringLiteral("picard")).command,
              (QStringList{"/t/picard", "MarkDuplicates", "--version"}));

    // HLA*LA: the driver's syntax through Perl, then the compiled program, from the install root.
    EXPECT_EQ(cases.at(16).command, (QStringList{"/usr/bin/perl", "-c", "/t/HLA-LA/src/HLA-LA.pl"}));
    EXPECT_EQ(cases.at(17).command, (QStringList{"/t/HLA-LA/bin/HLA-LA"}));
    EXPECT_TRUE(cases.at(17).acceptsAbortSignal);
    ToolPaths flat;
    flat.hlaLa = QStringLiteral("/t/HLA-LA/HLA-LA");
    EXPECT_EQ(caseFor(flat, QStringLiteral("hla-la")).command.last(), QStringLiteral("/t/HLA-LA/src/HLA-LA.pl"));

    EXPECT_TRUE(Runner::testCases({}, std::nullopt).isEmpty());
}

TEST(ToolWarmupTestCases, Haplogrep3WithoutJavaCarriesItsPreparationFailure)
{
    ToolTree tree;
    const QString executable = tree.executable(QStringLiteral("haplogrep3/haplogrep3"));
    tree.write(QStringLiteral("haplogrep3/haplogrep3.jar"), "jar");
    ToolPaths paths;
    paths.haplogrep3 = executable;
    const ToolWarmupTestCase testCase = caseFor(paths, QStringLiteral("haplogrep3"));
    EXPECT_TRUE(testCase.command.isEmpty());
    ASSERT_TRUE(testCase.preparationFailure);
    EXPECT_TRUE(
        testCase.preparationFailure->contains(QStringLiteral("Haplogrep 3: Java-Runtime im konfigurierten Toolordner")))
        << testCase.preparationFailure->toStdString();
    const auto outcome = Runner::testSingleTool(testCase, CancellationToken::none());
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.errorMessage, testCase.preparationFailure);

    // With a Java the jar is run through it.
    const QString java = tree.executable(QStringLiteral("conda/lib/jvm/bin/java"));
    EXPECT_EQ(caseFor(paths, QStringLiteral("haplogrep3")).command,
              (QStringList{java, "-Xmx1G", "-jar", tree.path(QStringLiteral("haplogrep3/haplogrep3.jar"))}));
}

TEST(ToolWarmupRules, OutputRule)
{
    struct Case {
        const char* key;
        QStringList markers;
        std::optional<QString> pattern;
        const char* output;
        bool expected;
    };
    const QString somalier = caseFor(
                                 [] {
                                     ToolPaths paths;
                                     paths.somalier = QStringLiteral("/t/somalier");
                                     return paths;
                                 }(),
                                 QStringLiteral("somalier"))
                                 .requiredOutputPattern.value();
    const Case cases[] = {
        {"tabix", {}, std::nullopt, "tabix (htslib) 1.16\nCopyright", true},
        {"samtools", {}, std::nullopt, "samtools 1.16.1\nUsing htslib 1.16", true},
        {"bgzip", {}, std::nullopt, "1.16\n", false},
        {"samtools", {}, std::nullopt, "bcftools 1.16", false},
        {"samtools", {"never"}, QStringLiteral("never"), "samtools 1.2", true}, // markers not consulted
        {"verifybamid2", {"VerifyBamID2:", "--BamFile"}, std::nullopt, "verifybamid2: help\n  --bamfile FILE", true},
        {"verifybamid2", {"VerifyBamID2:", "--BamFile"}, std::nullopt, "VerifyBamID2: help", false},
        {"somalier", {"somalier version:"}, somalier, "somalier version: 0.2.19\n", true},
        {"somalier", {"somalier version:"}, somalier, "somalier version: unknown\n", false},
        {"fastp", {}, QStringLiteral("(?m)^fastp [0-9]+(?:\\.[0-9]+)+\\s*$"), "FASTP 0.23.2", false},
        {"bwa", {}, std::nullopt, "  \n\t\n", false},
    };
    for (const Case& c : cases) {
        ToolWarmupTestCase testCase;
        testCase.toolName = QString::fromLatin1(c.key);
        testCase.requiredOutputMarkers = c.markers;
        testCase.requiredOutputPattern = c.pattern;
        EXPECT_EQ(Runner::outputSatisfies(QString::fromUtf8(c.output), testCase), c.expected)
            << c.key << " " << c.output;
    }
}

TEST(ToolWarmupRules, ExitRule)
{
    ToolWarmupTestCase hla;
    hla.acceptedExitCodes = {0, 1, 6};
    hla.acceptsAbortSignal = true;
    ToolWarmupTestCase plain = hla;
    plain.acceptsAbortSignal = false;
    const auto result = [](qint32 code, bool signal, bool truncated) {
        return ProcessRunner::Result(QString(), QString(), code, signal, truncated);
    };
    EXPECT_TRUE(Runner::exitAccepted(result(1, false, false), plain));
    EXPECT_FALSE(Runner::exitAccepted(result(2, false, false), plain));
    EXPECT_FALSE(Runner::exitAccepted(result(0, false, true), plain)); // cut output
    EXPECT_TRUE(Runner::exitAccepted(result(SIGABRT, true, false), hla));
    EXPECT_FALSE(Runner::exitAccepted(result(SIGABRT, true, false), plain));
    hla.acceptedExitCodes.insert(SIGKILL);
    EXPECT_FALSE(Runner::exitAccepted(result(SIGKILL, true, false), hla));
}

TEST(ToolWarmupSingleTest, RealDebianToolsPass)
{
    const ToolPaths paths = debianTools();
    const QList<ToolWarmupTestCase> cases = Runner::testCases(paths, std::nullopt);
    ASSERT_GE(cases.size(), 9);
    for (const ToolWarmupTestCase& testCase : cases) {
        const auto outcome = Runner::testSingleTool(testCase, CancellationToken::none());
        EXPECT_TRUE(outcome.passed) << testCase.displayName.toStdString() << ": "
                                    << outcome.errorMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(outcome.versionString) << testCase.displayName.toStdString();
    }
    EXPECT_EQ(
        Runner::testSingleTool(caseFor(paths, QStringLiteral("samtools")), CancellationToken::none()).versionString,
        QStringLiteral("samtools 1.16.1"));
    EXPECT_EQ(
        Runner::testSingleTool(caseFor(paths, QStringLiteral("minimap2")), CancellationToken::none()).versionString,
        QStringLiteral("2.24-r1122"));
}

class ToolWarmupStandIns : public ::testing::Test {
protected:
    ToolWarmupTestCase standIn(const char* key, const QByteArray& body, QSet<qint32> accepted = {0})
    {
        ToolWarmupTestCase testCase;
        testCase.toolName = QString::fromLatin1(key);
        testCase.displayName = QString::fromLatin1(key);
        testCase.command = {tree.executable(QStringLiteral("bin/") + testCase.toolName, "ulimit -c 0\n" + body)};
        testCase.acceptedExitCodes = accepted;
        return testCase;
    }
    ToolTree tree;
};

TEST_F(ToolWarmupStandIns, FailuresBecomeTheirTexts)
{
    const auto run = [](const ToolWarmupTestCase& testCase) {
        return Runner::testSingleTool(testCase, CancellationToken::none());
    };
    // Empty output: the exit status.
    auto outcome = run(standIn("silent", "exit 127\n"));
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.errorMessage, QStringLiteral("Exit 127"));
    EXPECT_FALSE(outcome.versionString);

    // Wrong banner: the first line of the output.
    ToolWarmupTestCase banner = standIn("mosdepth", "echo 'mosdepth: command not recognised'\necho second\n");
    banner.requiredOutputPattern = QStringLiteral("(?m)^mosdepth [0-9]+(?:\\.[0-9]+){1,2}\\s*$");
    outcome = run(banner);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.errorMessage, QStringLiteral("mosdepth: command not recognised"));

    // Not executable: nothing is started.
    const QString marker = tree.path(QStringLiteral("started"));
    ToolWarmupTestCase locked = standIn("locked", "touch '" + marker.toUtf8() + "'\n");
    tree.chmod(QStringLiteral("bin/locked"), 0644);
    outcome = run(locked);
    EXPECT_EQ(outcome.errorMessage, QStringLiteral("Executable fehlt oder ist nicht ausführbar"));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ToolWarmupStandIns, VersionTextIsTheFirstLineCutAt80)
{
    const QByteArray line(100, 'x');
    const auto outcome = Runner::testSingleTool(standIn("long", "echo '" + line + "'\n"), CancellationToken::none());
    EXPECT_TRUE(outcome.passed);
    EXPECT_EQ(outcome.versionString, QString(80, u'x') + QStringLiteral("..."));

    ToolWarmupTestCase somalier = standIn("somalier", "echo 'somalier version: 0.2.19'\n");
    somalier.requiredOutputMarkers = {QStringLiteral("somalier version:")};
    EXPECT_EQ(Runner::testSingleTool(somalier, CancellationToken::none()).versionString, QStringLiteral("0.2.19"));
}

TEST_F(ToolWarmupStandIns, AnAbortCountsOnlyWhereTheCaseAcceptsIt)
{
    ToolWarmupTestCase aborting =
        standIn("HLA-LA", "echo 'Missing --action parameter' >&2\nkill -ABRT $$\n", {0, 1, 6});
    aborting.requiredOutputMarkers = {QStringLiteral("Missing --action parameter")};
    aborting.acceptsAbortSignal = true;
    EXPECT_TRUE(Runner::testSingleTool(aborting, CancellationToken::none()).passed);
    ToolWarmupTestCase terminated =
        standIn("HLA-LA-term", "echo 'Missing --action parameter' >&2\nkill -KILL $$\n", {0, 1, 6, SIGKILL});
    terminated.requiredOutputMarkers = aborting.requiredOutputMarkers;
    terminated.acceptsAbortSignal = true;
    EXPECT_FALSE(Runner::testSingleTool(terminated, CancellationToken::none()).passed);
}

TEST_F(ToolWarmupStandIns, AHangingToolFailsWithTheTimeoutTextAndLeavesNothing)
{
    OrphanReaper reaper;
    const QString pidFile = tree.path(QStringLiteral("pids"));
    ToolWarmupTestCase hanging = standIn(
        "picard", "echo $$ > '" + pidFile.toUtf8() + "'\nsleep 1000 &\necho $! >> '" + pidFile.toUtf8() + "'\nwait\n");
    hanging.displayName = QStringLiteral("Picard");
    const auto outcome = Runner::testSingleTool(hanging, CancellationToken::none(), 1.0);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.errorMessage, QStringLiteral("Zeitüberschreitung nach 1 s (Picard nicht bereit)"));
    const auto pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    for (const pid_t pid : pids)
        EXPECT_TRUE(OrphanReaper::reap(pid) || !ProcessInfo::stat(pid)) << pid;
}

// --- The runner ---------------------------------------------------------------

TEST(ToolWarmupRunner, RunsEveryFoundToolOneAfterTheOther)
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/usr/bin/samtools");
    paths.bwa = QStringLiteral("/usr/bin/bwa");
    paths.fastqc = QStringLiteral("/usr/bin/veltor-missing-fastqc");
    Runner runner(paths);
    QSignalSpy results(&runner, &Runner::resultsChanged);
    QSignalSpy finished(&runner, &Runner::finished);
    runner.runSmokeTest();
    EXPECT_TRUE(runner.isRunning());
    runner.runSmokeTest(); // ignored while running
    ASSERT_TRUE(finished.wait(static_cast<int>(std::chrono::milliseconds(test::generousTimeout * 4).count())));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_TRUE(runner.lastRunDate());
    ASSERT_EQ(runner.results().size(), 3);
    EXPECT_EQ(results.count(), 3); // one notification per result as it arrived
    EXPECT_EQ(runner.results().at(0).displayName, QStringLiteral("samtools"));
    EXPECT_TRUE(runner.results().at(0).passed);
    EXPECT_EQ(runner.results().at(1).displayName, QStringLiteral("bwa"));
    EXPECT_TRUE(runner.results().at(1).passed);
    EXPECT_EQ(runner.results().at(2).displayName, QStringLiteral("FastQC"));
    EXPECT_EQ(runner.results().at(2).errorMessage, QStringLiteral("Executable fehlt oder ist nicht ausführbar"));
    EXPECT_NE(runner.results().at(0).id, runner.results().at(1).id);
}

TEST(ToolWarmupRunner, NoToolsGiveAnEmptyFinishedRun)
{
    Runner runner;
    QSignalSpy finished(&runner, &Runner::finished);
    runner.runSmokeTest();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(runner.results().isEmpty());
    EXPECT_TRUE(runner.lastRunDate());
    EXPECT_FALSE(runner.isRunning());
}

TEST(ToolWarmupRunner, DetectsTheToolsOfTheCustomFolderFirst)
{
    ToolFinder::invalidateCache();
    ToolTree tree;
    const QString samtools =
        tree.executable(QStringLiteral("custom/conda/bin/samtools"), "exec /usr/bin/samtools \"$@\"\n");
    Runner runner;
    QSignalSpy finished(&runner, &Runner::finished);
    runner.runSmokeTest(tree.path(QStringLiteral("custom")), std::nullopt);
    ASSERT_TRUE(finished.wait(static_cast<int>(std::chrono::milliseconds(test::generousTimeout * 4).count())));
    EXPECT_EQ(runner.toolPaths().samtools, samtools);
    ASSERT_EQ(runner.results().size(), 1);
    EXPECT_TRUE(runner.results().front().passed);
    ToolFinder::invalidateCache();
}

TEST(ToolWarmupRunner, DestroyingTheRunnerMidRunStopsIt)
{
    ToolTree tree;
    ToolPaths paths;
    const QString started = tree.path(QStringLiteral("started"));
    paths.samtools =
        tree.executable(QStringLiteral("bin/samtools"), "touch '" + started.toUtf8() + "'\nexec sleep 1000\n");
    OrphanReaper reaper;
    {
        Runner runner(paths);
        runner.runSmokeTest();
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(started); }));
    }
    SUCCEED(); // the destructor cancelled the run and waited for it
}

} // namespace
} // namespace veltor
