#include "App/Models/AlignmentPreflightLog.h"
#include "App/Models/LogModel.h"
#include "App/Models/PipelineModel.h"

#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"
#include "support/TestRoot.h"

#include <QFile>

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

AlignmentPreflightFacts roomyFacts()
{
    AlignmentPreflightFacts facts;
    facts.bwa = QStringLiteral("/opt/bwa");
    facts.samtools = QStringLiteral("/opt/samtools");
    facts.indexCurrent = true;
    facts.internalFreeGB = 500;
    facts.tempPathInternal = true;
    facts.hardware.physicalRAMBytes = 32 * GiB;
    facts.hardware.availableRAMBytes = 20 * GiB;
    facts.hardware.bwaThreads = 8;
    facts.hardware.fixmateThreads = 4;
    facts.hardware.sortMemMB = 1024;
    facts.hardware.sortUnbuffered = false;
    return facts;
}

TEST(AlignmentPreflightLines, FullBlockInOrder)
{
    const QStringList expected{
        QString(),
        QStringLiteral("── Preflight-Check ──"),
        QStringLiteral("✅ bwa          /opt/bwa"),
        QStringLiteral("✅ samtools     /opt/samtools"),
        QStringLiteral("✅ Referenz-Index  .amb .ann .bwt .pac .sa vorhanden"),
        QStringLiteral("✅ Interner Speicher  500 GB frei"),
        QStringLiteral("✅ RAM           32 GB gesamt / 20 GB verfügbar"),
        QStringLiteral("ℹ️ Parameter    bwa -t 8, fixmate -@ 4, sort -m 1024M"),
        QStringLiteral("──────────────────────────────"),
    };
    EXPECT_EQ(alignmentPreflightLines(roomyFacts()), expected);
    EXPECT_EQ(expected.last().size(), 30);
}

struct LineCase {
    const char* name;
    std::function<void(AlignmentPreflightFacts&)> change;
    int firstLine; // index of the first line that differs from the roomy block
    QStringList lines;
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignmentPreflightLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(AlignmentPreflightLineCases, Lines)
{
    AlignmentPreflightFacts facts = roomyFacts();
    GetParam().change(facts);
    const QStringList lines = alignmentPreflightLines(facts);
    ASSERT_GE(lines.size(), GetParam().firstLine + GetParam().lines.size());
    EXPECT_EQ(lines.mid(GetParam().firstLine, GetParam().lines.size()), GetParam().lines);
    EXPECT_EQ(lines.last(), QString(30, QChar(0x2500)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignmentPreflightLineCases,
    ::testing::Values(
        // Missing files win over the freshness marker, which is not consulted.
        LineCase{"MissingAmbAndSa",
                 [](auto& f) {
                     f.missingIndexSuffixes = {QStringLiteral(".amb"), QStringLiteral(".sa")};
                     f.indexCurrent = true;
                 },
                 4,
                 {QStringLiteral("⚠️ Referenz-Index  fehlt: .amb .sa, wird beim Start erstellt")}},
        LineCase{"StaleIndex",
                 [](auto& f) { f.indexCurrent = false; },
                 4,
                 {QStringLiteral("⚠️ Referenz-Index  älter als die FASTA, wird beim Start neu erstellt")}},
        LineCase{"Exactly100GBIsEnough",
                 [](auto& f) { f.internalFreeGB = 100; },
                 5,
                 {QStringLiteral("✅ Interner Speicher  100 GB frei"),
                  QStringLiteral("✅ RAM           32 GB gesamt / 20 GB verfügbar")}},
        LineCase{"Below100GB",
                 [](auto& f) { f.internalFreeGB = 99; },
                 5,
                 {QStringLiteral("⚠️ Interner Speicher  nur 99 GB frei (100 GB empfohlen)"),
                  QStringLiteral("   Das gewählte Output-Verzeichnis wird als Temp verwendet (langsamer).")}},
        // Low space already warns; the temp-folder advice is only for enough space.
        LineCase{"Below100GBExternalTemp",
                 [](auto& f) {
                     f.internalFreeGB = 0;
                     f.tempPathInternal = false;
                 },
                 5,
                 {QStringLiteral("⚠️ Interner Speicher  nur 0 GB frei (100 GB empfohlen)"),
                  QStringLiteral("   Das gewählte Output-Verzeichnis wird als Temp verwendet (langsamer)."),
                  QStringLiteral("✅ RAM           32 GB gesamt / 20 GB verfügbar")}},
        LineCase{"ExternalTemp",
                 [](auto& f) { f.tempPathInternal = false; },
                 5,
                 {QStringLiteral("✅ Interner Speicher  500 GB frei"),
                  QStringLiteral("   Empfehlung: Temp-Verzeichnis auf /var/tmp/ setzen für beste Performance.")}},
        LineCase{"Exactly9GiBIsEnough",
                 [](auto& f) { f.hardware.availableRAMBytes = 9 * GiB; },
                 6,
                 {QStringLiteral("✅ RAM           32 GB gesamt / 9 GB verfügbar"),
                  QStringLiteral("ℹ️ Parameter    bwa -t 8, fixmate -@ 4, sort -m 1024M")}},
        LineCase{"OneByteBelow9GiB",
                 [](auto& f) {
                     f.hardware.availableRAMBytes = 9 * GiB - 1;
                     f.hardware.bwaThreads = 4;
                 },
                 6,
                 {QStringLiteral("⚠️ RAM           32 GB gesamt / 8 GB verfügbar (9 GB empfohlen)"),
                  QStringLiteral("⚠️ RAM-Schutz aktiv: bwa und fixmate auf 4 Threads, sort auf konservatives "
                                 "Speicherbudget begrenzt"),
                  QStringLiteral("ℹ️ Parameter    bwa -t 4, fixmate -@ 4, sort -m 1024M")}},
        LineCase{"UncompressedSort",
                 [](auto& f) { f.hardware.sortUnbuffered = true; },
                 7,
                 {QStringLiteral("ℹ️ Parameter    bwa -t 8, fixmate -@ 4, sort -m 1024M, sort -u")}}),
    [](const auto& info) { return std::string(info.param.name); });

class PipelineModelPreflight : public ::testing::Test {
protected:
    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(u']') + 2);
        return lines;
    }
    void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    LogModel log{test.path() + QStringLiteral("/session.log")};
    WorkspaceModel workspace{*defaults};
    PipelineModel pipeline{*defaults};
    QStringList probedPaths;
};

TEST_F(PipelineModelPreflight, ProbesTheMachineAndIndexFilesAndLogsTheBlock)
{
    const QString reference = test.path() + QStringLiteral("/ref.fa");
    touch(reference);
    touch(reference + QStringLiteral(".ann"));
    touch(reference + QStringLiteral(".bwt"));
    touch(reference + QStringLiteral(".pac"));
    workspace.setTempDirectory(test.path() + QStringLiteral("/scratch"));
    pipeline.setLogModel(&log);
    pipeline.setWorkspaceModel(&workspace);
    pipeline.setPreflightProbes(
        [this](const QString& path) {
            probedPaths << QStringLiteral("free:") + path;
            return qint64(150);
        },
        [this](const QString& path) {
            probedPaths << QStringLiteral("internal:") + path;
            return true;
        },
        [this](const QString& path) {
            probedPaths << QStringLiteral("detect:") + path;
            HardwareInfo info;
            info.physicalRAMBytes = 16 * GiB + 5;
            info.availableRAMBytes = 12 * GiB;
            info.bwaThreads = 6;
            info.fixmateThreads = 3;
            info.sortMemMB = 512;
            info.sortUnbuffered = true;
            return info;
        });

    pipeline.performPreflightLogging(QStringLiteral("/b/bwa"), QStringLiteral("/b/samtools"), reference);

    const QString scratch = test.path() + QStringLiteral("/scratch");
    EXPECT_EQ(probedPaths,
              (QStringList{QStringLiteral("free:/var/tmp"), QStringLiteral("internal:") + scratch,
                           QStringLiteral("detect:") + scratch}));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[2], QStringLiteral("✅ bwa          /b/bwa"));
    EXPECT_EQ(lines[4], QStringLiteral("⚠️ Referenz-Index  fehlt: .amb .sa, wird beim Start erstellt"));
    EXPECT_EQ(lines[5], QStringLiteral("✅ Interner Speicher  150 GB frei"));
    EXPECT_EQ(lines[6], QStringLiteral("✅ RAM           16 GB gesamt / 12 GB verfügbar"));
    EXPECT_EQ(lines[7], QStringLiteral("ℹ️ Parameter    bwa -t 6, fixmate -@ 3, sort -m 512M, sort -u"));
}

TEST_F(PipelineModelPreflight, WithoutWorkspaceTheTempPathIsTmp)
{
    pipeline.setLogModel(&log);
    pipeline.setPreflightProbes([](const QString&) { return qint64(0); },
                                [this](const QString& path) {
                                    probedPaths << path;
                                    return false;
                                },
                                [this](const QString& path) {
                                    probedPaths << path;
                                    return HardwareInfo{};
                                });
    pipeline.performPreflightLogging(QStringLiteral("bwa"), QStringLiteral("samtools"),
                                     test.path() + QStringLiteral("/absent.fa"));
    EXPECT_EQ(probedPaths, (QStringList{QStringLiteral("/tmp"), QStringLiteral("/tmp")}));
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("⚠️ Referenz-Index  fehlt: .amb .ann .bwt .pac .sa, wird beim Start erstellt")));
}

TEST_F(PipelineModelPreflight, WithoutLogNothingIsWrittenAndNothingFails)
{
    pipeline.performPreflightLogging(QStringLiteral("bwa"), QStringLiteral("samtools"), QStringLiteral("/nowhere.fa"));
    EXPECT_TRUE(log.consoleLines().isEmpty());
}

TEST(LegacyAlignmentRetryGate, FindsNothingAndRefusesEveryGroup)
{
    test::TestRoot test;
    QFile chunk(test.path() + QStringLiteral("/sample.sorted.tmp.0000.bam"));
    ASSERT_TRUE(chunk.open(QIODevice::WriteOnly));
    chunk.write("chunk");
    chunk.close();
    EXPECT_TRUE(LegacyAlignmentRetryGate::groups(QUrl::fromLocalFile(test.path())).isEmpty());
    const LegacyAlignmentRetryGate::Group group{
        QStringLiteral("sample.sorted.tmp"), {QUrl::fromLocalFile(chunk.fileName())}, 5};
    EXPECT_FALSE(LegacyAlignmentRetryGate::accepts(group));
    EXPECT_TRUE(QFile::exists(chunk.fileName()));
}

} // namespace
} // namespace veltor
