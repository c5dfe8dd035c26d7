// The readiness probe: real Debian tools answer, stand-ins that hang, fail or
// print the wrong banner are reported, at most four probes run at once, and the
// checks of one tool installed in a conda prefix.

#include "Services/Tools/ToolReadinessProbe.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Tools/ToolFinder.h"
#include "ToolTree.h"
#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <thread>

namespace veltor {
namespace {

using test::OrphanReaper;
using test::readPids;
using test::ToolTree;

ToolPaths debianTools()
{
    ToolPaths paths;
    for (auto [field, name] : std::initializer_list<std::pair<std::optional<QString> ToolPaths::*, const char*>>{
             {&ToolPaths::samtools, "samtools"},
             {&ToolPaths::bcftools, "bcftools"},
             {&ToolPaths::tabix, "tabix"},
             {&ToolPaths::bgzip, "bgzip"},
             {&ToolPaths::bwa, "bwa"},
             {&ToolPaths::minimap2, "minimap2"},
             {&ToolPaths::fastp, "fastp"},
             {&ToolPaths::mosdepth, "mosdepth"},
             {&ToolPaths::java, "java"},
             {&ToolPaths::python3, "python3"}}) {
        const QString path = QStringLiteral("/usr/bin/") + QString::fromLatin1(name);
        if (QFileInfo(path).isExecutable())
            paths.*field = path;
    }
    return paths;
}

class ToolReadinessProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ToolFinder::invalidateCache(); }
    void TearDown() override { ToolFinder::invalidateCache(); }

    QString standIn(const QString& relative, const QByteArray& body) const
    {
        return tree.executable(relative, "ulimit -c 0\n" + body);
    }
    ToolTree tree;
};

TEST_F(ToolReadinessProbeTest, RealDebianToolsAreReady)
{
    const ToolPaths paths = debianTools();
    ASSERT_TRUE(paths.samtools && paths.bwa && paths.minimap2);
    const ToolReadinessScan scan = ToolReadinessProbe::validate(
        paths, std::nullopt, ToolReadinessProbe::defaultProbeTimeout, CancellationToken::none());
    EXPECT_EQ(scan.failures, QStringList());
    EXPECT_EQ(scan.timedOutTools, QStringList());
    EXPECT_EQ(scan.paths, paths);
}

TEST_F(ToolReadinessProbeTest, NothingFoundNothingProbed)
{
    EXPECT_EQ(ToolReadinessProbe::validate({}, std::nullopt, 20, CancellationToken::none()), ToolReadinessScan());
}

TEST_F(ToolReadinessProbeTest, AHangingToolIsStoppedWithItsGroupAndReported)
{
    OrphanReaper reaper;
    const QString pidFile = tree.path(QStringLiteral("pids"));
    ToolPaths paths;
    paths.samtools = QStringLiteral("/usr/bin/samtools");
    // Ignores the request to stop; the kill after the runner's grace ends it.
    paths.minimap2 = standIn(QStringLiteral("bin/minimap2"),
                             "trap '' TERM\necho $$ > '" + pidFile.toUtf8() + "'\nsleep 1000 &\necho $! >> '"
                                 + pidFile.toUtf8() + "'\nwhile :; do wait; done\n");
    const ToolReadinessScan scan = ToolReadinessProbe::validate(paths, std::nullopt, 1.0, CancellationToken::none());
    EXPECT_EQ(scan.failures, QStringList{QStringLiteral("minimap2: Zeitüberschreitung nach 1 s (nicht bereit)")});
    EXPECT_EQ(scan.timedOutTools, QStringList{QStringLiteral("minimap2")});
    EXPECT_FALSE(scan.paths.minimap2);
    EXPECT_EQ(scan.paths.samtools, paths.samtools);
    const auto pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    for (const pid_t pid : pids)
        EXPECT_TRUE(OrphanReaper::reap(pid) || !ProcessInfo::stat(pid)) << "left behind: " << pid;
    EXPECT_EQ(ToolReadinessProbe::timeoutDetail(20), QStringLiteral("Zeitüberschreitung nach 20 s (nicht bereit)"));
    EXPECT_EQ(ToolReadinessProbe::timeoutDetail(0.5), QStringLiteral("Zeitüberschreitung nach 1 s (nicht bereit)"));
}

TEST_F(ToolReadinessProbeTest, CancellingStopsTheRunningProbesAndDropsThem)
{
    OrphanReaper reaper;
    const QString pidFile = tree.path(QStringLiteral("pids"));
    const QByteArray body = "echo $$ >> '" + pidFile.toUtf8() + "'\nexec /bin/sleep 1000\n";
    ToolPaths paths;
    paths.samtools = standIn(QStringLiteral("bin/samtools"), body);
    paths.bcftools = standIn(QStringLiteral("bin/bcftools"), body);
    CancellationToken token;
    ToolReadinessScan scan;
    std::thread worker([&] { scan = ToolReadinessProbe::validate(paths, std::nullopt, 600, token); });
    const bool started = test::waitUntil([&] { return readPids(pidFile).size() == 2; });
    token.cancel();
    worker.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(scan, ToolReadinessScan());
    for (const pid_t pid : readPids(pidFile))
        EXPECT_TRUE(OrphanReaper::reap(pid) || !ProcessInfo::stat(pid)) << "left behind: " << pid;
}

TEST_F(ToolReadinessProbeTest, EveryFailedCaseIsOneLine)
{
    ToolPaths paths;
    paths.bwa = QStringLiteral("/usr/bin/bwa");
    paths.fastp = standIn(QStringLiteral("bin/fastp"), "exit 1\n"); // no output, not accepted
    paths.mosdepth = standIn(QStringLiteral("bin/mosdepth"), "printf '\\n  \\n   mosdepth: bad build\\nmore\\n'\n");
    paths.bcftools =
        standIn(QStringLiteral("bin/bcftools"), "echo 'bcftools 1.16'\nexit 3\n"); // right banner, bad exit
    paths.tabix = tree.write(QStringLiteral("bin/tabix"), "#!/bin/sh\necho 'tabix (htslib) 1.16'\n", 0644);
    paths.sambamba = QStringLiteral("/usr/bin/samtools");
    const ToolReadinessScan scan = ToolReadinessProbe::validate(paths, std::nullopt, 20, CancellationToken::none());
    QStringList failures = scan.failures;
    failures.sort();
    EXPECT_EQ(failures,
              (QStringList{QStringLiteral("bcftools: bcftools 1.16"), QStringLiteral("fastp: Exit 1"),
                           QStringLiteral("mosdepth:    mosdepth: bad build"),
                           QStringLiteral("tabix: Executable fehlt oder ist nicht ausführbar")}));
    ToolPaths expected;
    expected.bwa = paths.bwa;
    EXPECT_EQ(scan.paths, expected); // sambamba has no test and is never ready
    EXPECT_TRUE(scan.timedOutTools.isEmpty());
}

TEST_F(ToolReadinessProbeTest, AToolWithOneFailedCaseOfTwoIsNotReady)
{
    // HLA*LA: the driver script fails Perl's syntax check, the program itself answers.
    const QString entry = tree.write(QStringLiteral("HLA-LA/bin/HLA-LA.pl"), "1;\n", 0755);
    tree.write(QStringLiteral("HLA-LA/src/HLA-LA.pl"), "sub {\n", 0644);
    standIn(QStringLiteral("HLA-LA/bin/HLA-LA"), "echo 'Missing --action parameter' >&2\nkill -ABRT $$\n");
    ToolPaths paths;
    paths.hlaLa = entry;
    const ToolReadinessScan scan = ToolReadinessProbe::validate(paths, std::nullopt, 20, CancellationToken::none());
    EXPECT_FALSE(scan.paths.hlaLa);
    ASSERT_FALSE(scan.failures.isEmpty());
    EXPECT_TRUE(scan.failures.first().startsWith(QStringLiteral("HLA*LA: "))) << scan.failures.first().toStdString();
    for (const QString& failure : scan.failures)
        EXPECT_FALSE(failure.startsWith(QStringLiteral("HLA*LA Binary: "))) << failure.toStdString();
}

TEST_F(ToolReadinessProbeTest, AtMostFourProbesRunAtOnce)
{
    // Each stand-in counts itself in and out of "running" under a lock, keeps
    // the highest count seen, and waits for the test to open the gate.
    const QString dir = tree.folder(QStringLiteral("record"));
    const QByteArray d = dir.toUtf8();
    const QByteArray body = "dir='" + d
        + "'\nname=${0##*/}\n"
          "( /usr/bin/flock 9\n"
          "  n=0; [ -f \"$dir/running\" ] && read n < \"$dir/running\"; n=$((n+1)); echo $n > \"$dir/running\"\n"
          "  m=0; [ -f \"$dir/max\" ] && read m < \"$dir/max\"; [ $n -gt $m ] && echo $n > \"$dir/max\"\n"
          "  echo \"start $name\" >> \"$dir/log\"\n"
          ") 9>\"$dir/lock\"\n"
          "while [ ! -e \"$dir/open\" ]; do /bin/sleep 0.05; done\n"
          "( /usr/bin/flock 9\n"
          "  read n < \"$dir/running\"; echo $((n-1)) > \"$dir/running\"; echo \"end $name\" >> \"$dir/log\"\n"
          ") 9>\"$dir/lock\"\n"
          "echo \"$name 1.0\"\n";
    ToolPaths paths;
    for (auto [field, name] : std::initializer_list<std::pair<std::optional<QString> ToolPaths::*, const char*>>{
             {&ToolPaths::samtools, "samtools"},
             {&ToolPaths::bcftools, "bcftools"},
             {&ToolPaths::tabix, "tabix"},
             {&ToolPaths::bgzip, "bgzip"},
             {&ToolPaths::fastp, "fastp"},
             {&ToolPaths::mosdepth, "mosdepth"}})
        paths.*field = standIn(QStringLiteral("bin/") + QString::fromLatin1(name), body);

    const auto readNumber = [&](const char* file) {
        QFile f(dir + u'/' + QString::fromLatin1(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    };
    ToolReadinessScan scan;
    std::thread worker(
        [&] { scan = ToolReadinessProbe::validate(paths, std::nullopt, 300, CancellationToken::none()); });
    const bool fourRunning = test::waitUntil([&] { return readNumber("running") == 4; }, std::chrono::minutes(2));
    tree.write(QStringLiteral("record/open"), "");
    worker.join();
    EXPECT_TRUE(fourRunning);
    EXPECT_EQ(readNumber("max"), 4);
    EXPECT_EQ(readNumber("running"), 0);
    EXPECT_EQ(scan.failures, QStringList());
    EXPECT_EQ(scan.paths, paths);
    QFile log(dir + QStringLiteral("/log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("start "), 6);
}

TEST(ToolReadinessFilter, KeepsOnlyReadyToolsByTheirKeys)
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/t/samtools");
    paths.hlaLa = QStringLiteral("/t/HLA-LA");
    paths.expansionHunter = QStringLiteral("/t/ExpansionHunter");
    paths.sambamba = QStringLiteral("/t/sambamba");
    paths.picardBin = QStringLiteral("/t/picard");
    paths.picardJar = QStringLiteral("/t/picard.jar");
    paths.t1k = QStringLiteral("/t/run-t1k");
    paths.t1kKirReference = QStringLiteral("/t/kir_rna_seq.fa");
    paths.t1kHlaCoordinate = QStringLiteral("/t/hla_rna_coord.fa");
    const ToolPaths ready = ToolReadinessProbe::filteringToReadyTools(
        paths,
        {QStringLiteral("samtools"), QStringLiteral("hla-la"), QStringLiteral("picard"), QStringLiteral("sambamba")});
    ToolPaths expected;
    expected.samtools = paths.samtools;
    expected.hlaLa = paths.hlaLa;
    expected.picardJar = paths.picardJar; // the launcher went untested
    expected.t1kKirReference = paths.t1kKirReference;
    expected.t1kHlaCoordinate = paths.t1kHlaCoordinate;
    EXPECT_EQ(ready, expected);

    ToolPaths launcher;
    launcher.picardBin = QStringLiteral("/t/picard");
    EXPECT_EQ(ToolReadinessProbe::filteringToReadyTools(launcher, {QStringLiteral("picard")}), launcher);
}

TEST_F(ToolReadinessProbeTest, DetectionThenValidation)
{
    const QString custom = tree.folder(QStringLiteral("custom"));
    const QString samtools = standIn(QStringLiteral("custom/conda/bin/samtools"), "exec /usr/bin/samtools \"$@\"\n");
    int starts = 0;
    const ToolReadinessScan scan = ToolReadinessProbe::detected(
        custom, std::nullopt, [&] { ++starts; }, {}, CancellationToken::none());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(scan.paths.samtools, samtools);
    EXPECT_TRUE(scan.failures.isEmpty()) << scan.failures.join(u'|').toStdString();
}

TEST_F(ToolReadinessProbeTest, CancelledDetectionGivesTheEmptyScanAndStartsNothing)
{
    const QString custom = tree.folder(QStringLiteral("custom"));
    const QString marker = tree.path(QStringLiteral("started"));
    standIn(QStringLiteral("custom/conda/bin/samtools"), "touch '" + marker.toUtf8() + "'\necho 'samtools 1.0'\n");
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(ToolReadinessProbe::detected(custom, std::nullopt, {}, {}, token), ToolReadinessScan());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ToolReadinessProbeTest, InstalledToolInACondaEnvironment)
{
    const QString record = tree.path(QStringLiteral("condaprefix.txt"));
    const QString prefix = tree.folder(QStringLiteral("tools/conda/envs/bio"));
    standIn(QStringLiteral("tools/conda/envs/bio/bin/samtools"),
            "echo \"$CONDA_PREFIX\" > '" + record.toUtf8() + "'\nexec /usr/bin/samtools \"$@\"\n");
    EXPECT_EQ(ToolReadinessProbe::installationFailure(QStringLiteral("samtools"), prefix, CancellationToken::none()),
              std::nullopt);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll().trimmed()), prefix);

    // Not there at all.
    EXPECT_EQ(ToolReadinessProbe::installationFailure(QStringLiteral("bwa"), prefix, CancellationToken::none()),
              QStringLiteral("bwa: executable missing from install prefix ") + prefix);
}

TEST_F(ToolReadinessProbeTest, InstalledToolInTheCondaFolderItself)
{
    const QString prefix = tree.folder(QStringLiteral("root/conda"));
    standIn(QStringLiteral("root/conda/bin/bcftools"), "echo 'bcftools 1.0'\nexit 2\n");
    EXPECT_EQ(ToolReadinessProbe::installationFailure(QStringLiteral("bcftools"), prefix, CancellationToken::none()),
              QStringLiteral("bcftools: bcftools 1.0"));
    standIn(QStringLiteral("root/conda/bin/bcftools"), "echo 'bcftools 1.0'\n");
    ToolFinder::invalidateCache();
    EXPECT_EQ(ToolReadinessProbe::installationFailure(QStringLiteral("bcftools"), prefix, CancellationToken::none()),
              std::nullopt);
}

TEST_F(ToolReadinessProbeTest, AnExecutableOutsideThePrefixDoesNotCount)
{
    // The prefix is reached through a link; the tool inside it links out of it.
    const QString real = tree.folder(QStringLiteral("real/conda"));
    tree.folder(QStringLiteral("real/conda/bin"));
    tree.link(QStringLiteral("/usr/bin/samtools"), QStringLiteral("real/conda/bin/samtools"));
    tree.link(tree.path(QStringLiteral("real")), QStringLiteral("alias"));
    EXPECT_EQ(ToolReadinessProbe::installationFailure(
                  QStringLiteral("samtools"), tree.path(QStringLiteral("alias/conda")), CancellationToken::none()),
              QStringLiteral("samtools: executable missing from install prefix ") + real);
}

} // namespace
} // namespace veltor
