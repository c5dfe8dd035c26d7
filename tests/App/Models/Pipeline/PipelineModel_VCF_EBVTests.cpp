// The EBV step on the pipeline model with real samtools, bcftools, tabix and
// mosdepth on a tiny BAM with a "chrEBV" contig, and the Kraken2/Bracken
// stand-ins: the bundle appears complete or not at all, the summary is bound
// to the published VCF, the classification's outcome reaches the summary, and
// a cancel leaves no process, no partial file and no working folder.

#include "App/Models/PipelineModel.h"

#include "../../../Services/VariantCalling/EBV/EBVTestData.h"
#include "../OperationModelHarness.h"
#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/VariantCalling/EBV/EBVSummary.h"
#include "support/ProcessMarkers.h"
#include "support/TestCaseNames.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace data = test::ebv;
using Outcome = OperationModel::OperationOutcome;

class EBVStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!data::haveTools())
            GTEST_SKIP() << "samtools/bcftools/tabix/mosdepth not installed";
        pipeline.setLogModel(&log);
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setToolsModel(&tools);
        pipeline.setThreadLimitProbe([] { return 2; });
        QDir().mkpath(output);
        workspace.setOutputDirectory(output);
        workspace.setTempDirectory(test.tempDir());
        database = data::makeDatabase(test, QStringLiteral("kraken-db"));
        pipeline.setKraken2DatabaseEnvironment([this] { return environmentDatabase; });
        environmentDatabase = database;
        setTools();
    }

    void setTools(const QMap<QString, QString>& krakenModes = {}, bool withKraken = true)
    {
        ToolPaths paths;
        paths.samtools = data::tool("samtools");
        paths.bcftools = data::tool("bcftools");
        paths.tabix = data::tool("tabix");
        paths.mosdepth = data::tool("mosdepth");
        if (withKraken) {
            paths.kraken2 = data::withEnvironment(test, QStringLiteral("kraken2"), data::kraken2StandIn(), krakenModes);
            paths.bracken = data::withEnvironment(test, QStringLiteral("bracken"), data::brackenStandIn(), krakenModes);
        }
        tools.setTools(paths);
    }

    void load(bool withEBV = true)
    {
        sample = data::makeSample(test, QStringLiteral("in"), withEBV);
        BAMFile bam(QUrl::fromLocalFile(sample.bam), false);
        bam.referenceFile = QUrl::fromLocalFile(sample.reference);
        workspace.setBamFile(bam);
    }

    // Runs the step standalone; `whileRunning` is polled until it returns true.
    bool run(const std::function<bool()>& whileRunning = {})
    {
        std::optional<bool> cancelled;
        pipeline.callEBVVariants(PipelineRunIdentity{QStringLiteral("S1")}, CancellationToken(),
                                 [&](bool wasCancelled) { cancelled = wasCancelled; });
        bool poked = false;
        const auto deadline = std::chrono::steady_clock::now() + test::generousTimeout;
        while (!cancelled && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (whileRunning && !poked)
                poked = whileRunning();
        }
        EXPECT_TRUE(cancelled.has_value());
        // The header check and the last posted calls.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return cancelled.value_or(false);
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const auto& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(u']') + 2);
        return lines;
    }

    QStringList outputFiles() const
    {
        QStringList names = QDir(output).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    // The working folders the step and its helpers made (Veltor/workflow/<sample>/<component>/<uuid>).
    QStringList workingFolders() const
    {
        QStringList folders;
        QDirIterator it(test.tempDir() + QStringLiteral("/Veltor/workflow"), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.count(u'/') - test.tempDir().count(u'/') == 5)
                folders << path;
        }
        return folders;
    }

    EBVSummary::Report publishedSummary() const
    {
        QFile file(output + QStringLiteral("/S1_EBV_summary.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return EBVSummary::Report::fromJson(json::parseObject(file.readAll()));
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    LogModel log{test.path() + QStringLiteral("/session.log")};
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    ToolsModel tools{*defaults};
    PipelineModel pipeline{*defaults};
    QString output = test.path() + QStringLiteral("/out");
    QString database;
    std::optional<QString> environmentDatabase;
    data::Sample sample;
};

TEST_F(EBVStep, PublishesTheWholeBundleBoundByTheSummaryDigest)
{
    load();
    EXPECT_FALSE(run());
    EXPECT_EQ(app.lastError(), std::nullopt) << logLines().join('\n').toStdString();
    EXPECT_EQ(outputFiles(),
              (QStringList{QStringLiteral("S1_EBV.vcf.gz"), QStringLiteral("S1_EBV.vcf.gz.tbi"),
                           QStringLiteral("S1_EBV.vcf.gz.veltor-artifact.json"), QStringLiteral("S1_EBV_bracken.tsv"),
                           QStringLiteral("S1_EBV_kraken2.report.txt"), QStringLiteral("S1_EBV_summary.json")}));
    const EBVSummary::Report summary = publishedSummary();
    EXPECT_EQ(summary.sourceVCFSHA256,
              FileDigest::sha256OfFileUncached(output + QStringLiteral("/S1_EBV.vcf.gz"))->sha256);
    EXPECT_EQ(summary.contig, QStringLiteral("chrEBV"));
    EXPECT_EQ(summary.variantRecords, 2);
    EXPECT_EQ(summary.kraken2Report, QStringLiteral("kraken.report.txt"));
    EXPECT_EQ(summary.brackenReport, QStringLiteral("bracken.tsv"));
    EXPECT_EQ(summary.kraken2Status, QStringLiteral("ausgeführt"));
    EXPECT_EQ(summary.brackenStatus, QStringLiteral("ausgeführt"));
    EXPECT_TRUE(summary.diagnostics.isEmpty()) << summary.diagnostics.join('\n').toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome::success);
    EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join('\n').toStdString();
    EXPECT_EQ(operation.activeProcess(), nullptr);
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("✅ EBV VCF: ") + output + QStringLiteral("/S1_EBV.vcf.gz")));
    EXPECT_TRUE(lines.contains(QStringLiteral("🧾 EBV Summary: S1_EBV_summary.json")));
    EXPECT_TRUE(lines.contains(QStringLiteral("bcftools mpileup | call (EBV chrEBV)...")));
    EXPECT_EQ(operation.pendingOpenFolderURL(), QUrl::fromLocalFile(output)); // standalone: the folder is offered
}

struct ClassificationCase {
    const char* name;
    bool withKraken;
    bool validDatabase;
    QByteArray krakenMode;
    QString kraken2Status;
    QString brackenStatus;
    QStringList extraFiles;
};

void PrintTo(const ClassificationCase& c, std::ostream* os)
{
    *os << c.name;
}

class EBVStepClassification : public EBVStep, public ::testing::WithParamInterface<ClassificationCase> {};

TEST_P(EBVStepClassification, TheSummaryCarriesTheClassificationOutcome)
{
    const ClassificationCase& c = GetParam();
    setTools({{QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QString::fromLatin1(c.krakenMode)}}, c.withKraken);
    if (!c.validDatabase)
        environmentDatabase = test.file(QStringLiteral("not-a-database")); // hides any library database
    load();
    EXPECT_FALSE(run());
    EXPECT_EQ(app.lastError(), std::nullopt) << logLines().join('\n').toStdString();
    QStringList expected{QStringLiteral("S1_EBV.vcf.gz"), QStringLiteral("S1_EBV.vcf.gz.tbi"),
                         QStringLiteral("S1_EBV.vcf.gz.veltor-artifact.json"), QStringLiteral("S1_EBV_summary.json")};
    expected += c.extraFiles;
    expected.sort();
    EXPECT_EQ(outputFiles(), expected);
    const EBVSummary::Report summary = publishedSummary();
    EXPECT_EQ(summary.kraken2Status, c.kraken2Status);
    EXPECT_EQ(summary.brackenStatus, c.brackenStatus);
    EXPECT_EQ(summary.kraken2Report.has_value(), !c.extraFiles.isEmpty());
    EXPECT_TRUE(workingFolders().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, EBVStepClassification,
    ::testing::Values(
        ClassificationCase{"noKraken2",
                           false,
                           true,
                           "",
                           QStringLiteral("übersprungen: Kraken2 ist nicht installiert"),
                           QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt"),
                           {}},
        ClassificationCase{"noDatabase",
                           true,
                           false,
                           "",
                           QStringLiteral("übersprungen: keine Kraken2-Datenbank gefunden (KRAKEN2_DB oder "
                                          "Referenzbibliothek/Kraken2*)"),
                           QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt"),
                           {}},
        ClassificationCase{"kraken2Fails",
                           true,
                           true,
                           "fail",
                           QStringLiteral("fehlgeschlagen: kraken2: Error loading hash table: database is damaged "
                                          "(stand-in failure)"),
                           QStringLiteral("übersprungen: Kraken2 fehlgeschlagen"),
                           {}},
        ClassificationCase{"nothingClassified",
                           true,
                           true,
                           "unclassified",
                           QStringLiteral("ausgeführt: keine klassifizierten Reads"),
                           QStringLiteral("übersprungen: Kraken2-Report enthält keine klassifizierten Reads"),
                           {QStringLiteral("S1_EBV_kraken2.report.txt")}}),
    test::NamedCase{});

TEST_F(EBVStep, AnAlignmentWithoutEBVContigFailsBeforeCalling)
{
    load(false);
    EXPECT_FALSE(run());
    const QString message = QStringLiteral(
        "BAM enthält kein EBV-Contig (erwartet z. B. chrEBV oder NC_007605.1). Diese Datei wurde gegen eine Referenz "
        "ohne EBV aligned; EBV-Calling ist dafür nicht auswertbar. Bitte eine BAM/CRAM mit EBV-haltiger Referenz "
        "verwenden.");
    EXPECT_EQ(app.lastError(), message);
    const QStringList lines = logLines();
    EXPECT_EQ(lines.count(QStringLiteral("[Fehler] ") + message), 1);
    EXPECT_FALSE(lines.contains(QStringLiteral("❌ ") + message)); // reported quietly
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("bcftools mpileup")); }));
    EXPECT_TRUE(outputFiles().isEmpty());
    EXPECT_TRUE(workingFolders().isEmpty());
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome::failed);
}

TEST_F(EBVStep, PreconditionsStopBeforeAnythingIsCreated)
{
    ToolPaths noMosdepth = tools.tools();
    noMosdepth.mosdepth.reset();
    tools.setTools(noMosdepth);
    load();
    EXPECT_FALSE(run());
    EXPECT_EQ(
        app.lastError(),
        QStringLiteral(
            "mosdepth nicht gefunden. EBV-Auswertung benötigt samtools + mosdepth; Kraken2/Bracken sind optional."));
    EXPECT_FALSE(QFileInfo::exists(test.tempDir() + QStringLiteral("/Veltor/workflow/S1")));

    setTools();
    BAMFile sam(QUrl::fromLocalFile(test.file(QStringLiteral("in/reads.sam"))), false);
    sam.referenceFile = QUrl::fromLocalFile(sample.reference);
    workspace.setBamFile(sam);
    EXPECT_FALSE(run());
    EXPECT_EQ(app.lastError(),
              QStringLiteral("EBV-Auswertung ist nur für BAM/CRAM-Dateien erlaubt, nicht für SAM/FASTQ/VCF."));
    EXPECT_TRUE(outputFiles().isEmpty());
}

TEST_F(EBVStep, AFailingCallerIsReportedQuietlyWithItsExitLine)
{
    load();
    ToolPaths paths = tools.tools();
    paths.bcftools = test.writeFile(QStringLiteral("wrappers/bcftools"),
                                    "#!/bin/sh\necho 'bcftools: reference is damaged' >&2\nexit 3\n", true);
    tools.setTools(paths);
    EXPECT_FALSE(run());
    ASSERT_TRUE(app.lastError());
    EXPECT_TRUE(app.lastError()->startsWith(QStringLiteral("EBV-Variant Calling"))) << app.lastError()->toStdString();
    const QStringList lines = logLines();
    EXPECT_FALSE(lines.contains(QStringLiteral("❌ ") + *app.lastError()));
    // Both stages fail alike; the line carries the exit code and the output.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("[Fehler] EBV-Variant Calling exit 3: bcftools: reference is damaged"));
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(outputFiles().isEmpty());
    EXPECT_TRUE(workingFolders().isEmpty());
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome::failed);
}

TEST_F(EBVStep, APipeInPlaceOfTheAlignmentIsRefusedAtOnce)
{
    load();
    const QString fifo = test.file(QStringLiteral("in/pipe.bam"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    BAMFile bam(QUrl::fromLocalFile(fifo), false);
    bam.referenceFile = QUrl::fromLocalFile(sample.reference);
    workspace.setBamFile(bam);
    EXPECT_FALSE(run());
    ASSERT_TRUE(app.lastError());
    EXPECT_TRUE(app.lastError()->contains(fifo)) << app.lastError()->toStdString();
    EXPECT_TRUE(outputFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(test.tempDir() + QStringLiteral("/Veltor/workflow/S1")));
}

TEST_F(EBVStep, AFailedPublicationLeavesTheEarlierBundleInPlace)
{
    load();
    // An earlier VCF, and a folder where the summary must go: the bundle's
    // third file cannot be published, so nothing of this run may stay.
    const QString earlierVCF = test.writeFile(QStringLiteral("out/S1_EBV.vcf.gz"), "earlier vcf");
    QDir().mkpath(output + QStringLiteral("/S1_EBV_summary.json/blocker"));
    EXPECT_FALSE(run());
    ASSERT_TRUE(app.lastError());
    EXPECT_TRUE(app.lastError()->startsWith(QStringLiteral("EBV-VCF/TBI-Paar konnte nicht publiziert werden: ")))
        << app.lastError()->toStdString();
    QFile vcf(earlierVCF);
    ASSERT_TRUE(vcf.open(QIODevice::ReadOnly));
    EXPECT_EQ(vcf.readAll(), "earlier vcf");
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("S1_EBV.vcf.gz")});
    EXPECT_TRUE(workingFolders().isEmpty());
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome::failed);
}

TEST_F(EBVStep, ACancelDuringClassificationLeavesNoProcessNoFileAndNoWorkingFolder)
{
    const QByteArray marker = "veltor-ebv-hang-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    setTools({{QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QStringLiteral("hang")},
              {QStringLiteral("VELTOR_STANDIN_MARKER"), QString::fromLatin1(marker)}});
    load();
    const bool cancelled = run([&] {
        if (test::processesCarrying(marker).empty())
            return false;
        operation.cancelCurrentOperation();
        return true;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    EXPECT_EQ(app.lastError(), std::nullopt);
    EXPECT_TRUE(outputFiles().isEmpty()) << outputFiles().join(' ').toStdString();
    EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join('\n').toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), Outcome::cancelled);
    EXPECT_EQ(operation.activeProcess(), nullptr);
}

TEST_F(EBVStep, DestroyingTheModelMidRunStopsTheTools)
{
    const QByteArray marker = "veltor-ebv-gone-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    setTools({{QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QStringLiteral("hang")},
              {QStringLiteral("VELTOR_STANDIN_MARKER"), QString::fromLatin1(marker)}});
    load();
    auto owned = std::make_unique<PipelineModel>(*defaults);
    owned->setLogModel(&log);
    owned->setAppModel(&app);
    owned->setOperationModel(&operation);
    owned->setWorkspaceModel(&workspace);
    owned->setToolsModel(&tools);
    owned->setKraken2DatabaseEnvironment([this] { return environmentDatabase; });
    bool called = false;
    owned->callEBVVariants(PipelineRunIdentity{QStringLiteral("S1")}, CancellationToken(),
                           [&](bool) { called = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    owned.reset();
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(outputFiles().isEmpty());
    EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join('\n').toStdString();
}

} // namespace
} // namespace veltor

namespace veltor {
namespace {

TEST_F(EBVStep, InsideAnotherOperationItOnlyAdvancesItsSteps)
{
    load();
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_run"), 5, QStringLiteral("start"));
    EXPECT_FALSE(run());
    EXPECT_EQ(app.lastError(), std::nullopt) << logLines().join('\n').toStdString();
    ASSERT_TRUE(operation.activeOperation()); // not finished by the step
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("workflow_run"));
    EXPECT_EQ(operation.activeOperation()->step, 3);
    EXPECT_EQ(operation.currentTask(), QString());
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S1_EBV.vcf.gz")));
}

TEST_F(EBVStep, ContigResolutionOnTheModelWarnsOnlyForAFailedQuery)
{
    load();
    std::optional<std::optional<QString>> answer;
    const auto resolve = [&](const QString& bam) {
        answer.reset();
        pipeline.resolveEBVContigName(bam, sample.reference, data::tool("samtools"),
                                      {QStringLiteral("NC_007605.1"), QStringLiteral("chrEBV")}, CancellationToken(),
                                      [&](std::optional<QString> contig) { answer = contig; });
        EXPECT_TRUE(test::pumpUntil([&] { return answer.has_value(); }));
        QCoreApplication::processEvents();
    };
    resolve(sample.bam);
    EXPECT_EQ(*answer, QStringLiteral("chrEBV"));
    resolve(test.file(QStringLiteral("in/missing.bam")));
    EXPECT_EQ(*answer, std::nullopt);
    const QStringList lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& l) {
                                return l.startsWith(
                                    QStringLiteral("[Warnung] samtools idxstats konnte EBV-Contig nicht prüfen: "));
                            }),
              1);
    EXPECT_EQ(operation.activeProcess(), nullptr);
}

TEST_F(EBVStep, ClassificationOnTheModelReadsKraken2DBBeforeTheLibrary)
{
    load();
    const QString library = test.file(QStringLiteral("library"));
    data::makeDatabase(test, QStringLiteral("library/Kraken2/Kraken2"));
    workspace.setReferenceLibraryPath(library);
    std::optional<KrakenBrackenClassification::Result> result;
    const auto classify = [&] {
        result.reset();
        pipeline.runOptionalKrakenBracken(sample.bam, sample.reference, QStringLiteral("chrEBV"),
                                          data::tool("samtools"), output, QStringLiteral("S1_EBV"), CancellationToken(),
                                          [&](KrakenBrackenClassification::Result r) { result = std::move(r); });
        EXPECT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    };
    environmentDatabase = test.file(QStringLiteral("not-a-database"));
    classify();
    EXPECT_EQ(result->kraken2Status,
              QStringLiteral("übersprungen: keine Kraken2-Datenbank gefunden (KRAKEN2_DB "
                             "oder Referenzbibliothek/Kraken2*)"));
    environmentDatabase.reset(); // KRAKEN2_DB not set: the library's database
    classify();
    ASSERT_TRUE(result->krakenReport) << logLines().join('\n').toStdString();
    EXPECT_EQ(result->brackenStatus, QStringLiteral("ausgeführt"));
    EXPECT_TRUE(outputFiles().isEmpty()); // nothing is written into the output folder
    QDir(*result->workingFolder()).removeRecursively();
}

} // namespace
} // namespace veltor
