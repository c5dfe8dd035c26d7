// The VCF post-processing steps (hard filter, soft filter, normalisation,
// statistics) with the real bcftools, bgzip and tabix on small VCFs the tests
// write, through the pipeline model as the analysis screen and the workflow
// engine call them.

#include "../OperationModelHarness.h"
#include "../Workspace/AlignmentFileFixture.h"

#include "App/Models/PipelineModel.h"
#include "Models/BAMFile.h"
#include "Services/VariantCalling/VCFPairPublication.h"
#include "support/ProcessMarkers.h"

#include <QProcess>
#include <QUuid>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

// chr1 of 200 bases; records at 10/20/30/40: kept, low QUAL, low DP, kept.
const QByteArray vcfHeader = "##fileformat=VCFv4.2\n"
                             "##contig=<ID=chr1,length=200>\n"
                             "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
                             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS\n";
const QByteArray vcfRecords = "chr1\t10\t.\tA\tG\t50\t.\tDP=30\tGT\t0/1\n"
                              "chr1\t20\t.\tC\tT\t10\t.\tDP=30\tGT\t0/1\n"
                              "chr1\t30\t.\tG\tA\t60\t.\tDP=5\tGT\t1/1\n"
                              "chr1\t40\t.\tT\tC\t99\t.\tDP=15\tGT\t1/1\n";

class VCFSteps : public test::AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        pipeline = std::make_unique<PipelineModel>(*defaults);
        pipeline->setLogModel(&log);
        pipeline->setAppModel(app.get());
        pipeline->setOperationModel(&operation);
        pipeline->setWorkspaceModel(workspace.get());
        pipeline->setToolsModel(tools.get());
        output = root.file(QStringLiteral("out"));
        QDir().mkpath(output);
        workspace->setOutputDirectory(output);
    }

    // A bgzip-compressed VCF out/<name> of `text`.
    QString writeVCF(const QString& name, const QByteArray& text)
    {
        const QString plain = root.writeFile(QStringLiteral("plain/") + name, text);
        const QString path = output + u'/' + name;
        run({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("bgzip -c '%1' > '%2'").arg(plain, path)});
        return path;
    }

    // Runs one step to its end; true when it ended as cancelled.
    bool runStep(const std::function<void(std::function<void(bool)>)>& start)
    {
        bool ended = false;
        bool cancelled = false;
        start([&](bool wasCancelled) {
            ended = true;
            cancelled = wasCancelled;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
        return cancelled;
    }
    void hardFilter(const std::optional<PipelineRunIdentity>& identity = std::nullopt)
    {
        runStep([&](auto done) { pipeline->filterVCF(identity, CancellationToken(), done); });
    }
    void softFilter()
    {
        runStep([&](auto done) { pipeline->softFilterVCF(CancellationToken(), done); });
    }
    void statistics(const std::optional<PipelineRunIdentity>& identity = std::nullopt)
    {
        runStep([&](auto done) { pipeline->varQC(identity, CancellationToken(), done); });
    }

    // "POS FILTER" of every record.
    QStringList records(const QString& vcf)
    {
        const ProcessRunner::Result result =
            ProcessRunner::run({bcftools(), QStringLiteral("query"), QStringLiteral("-f"),
                                QStringLiteral("%POS %REF>%ALT %FILTER\\n"), vcf},
                               CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        return result.stdoutText.split(u'\n', Qt::SkipEmptyParts);
    }

    // The console lines without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(QStringLiteral("] ")) + 2);
        return lines;
    }
    bool logged(const QString& line) const { return logLines().contains(line); }
    bool loggedStarting(const QString& prefix) const
    {
        for (const QString& line : logLines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    QStringList outputEntries() const
    {
        return QDir(output).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QStringList runSummaries(const QString& runName) const
    {
        return QDir(output).entryList({runName + QStringLiteral("_veltor_*.txt")}, QDir::Files);
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString lastError() const { return app->lastError().value_or(QString()); }

    // A bcftools stand-in: runs `body` (bash; "$@" are bcftools' arguments)
    // and otherwise hands over to the real bcftools.
    QString bcftoolsStandIn(const QByteArray& body)
    {
        const QByteArray script = "#!/bin/bash\n" + body + "\nexec '" + bcftools().toUtf8() + "' \"$@\"\n";
        const QString path = root.writeFile(QStringLiteral("stand-ins/bcftools"), script, true);
        ToolPaths paths = tools->tools();
        paths.bcftools = path;
        tools->setTools(paths);
        return path;
    }

    std::unique_ptr<PipelineModel> pipeline;
    QString output;
};

// ---- Hard and soft filter -------------------------------------------------------------------

TEST_F(VCFSteps, HardFilterPublishesTheFilteredPairBesideAnUntouchedInput)
{
    const QString input = writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    const QByteArray inputBytes = contentOf(input);
    hardFilter();

    EXPECT_EQ(lastError(), QString());
    const QString filtered = output + QStringLiteral("/S_variants_filtered.vcf.gz");
    EXPECT_EQ(records(filtered), (QStringList{QStringLiteral("10 A>G ."), QStringLiteral("40 T>C .")}));
    EXPECT_TRUE(VCFPairPublication::isCompleteTabixIndex(filtered + QStringLiteral(".tbi"), CancellationToken::none()));
    EXPECT_EQ(contentOf(input), inputBytes);
    EXPECT_FALSE(QFileInfo::exists(input + QStringLiteral(".tbi")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-filter")).isEmpty());

    // The log tells the run in order, with the expression the header asks for.
    const QStringList lines = logLines();
    const QStringList expectedInOrder{
        QStringLiteral("── VCF Filtern, QUAL≥20, DP≥10 (1 Datei) ") + QString(22, QChar(0x2500)),
        QStringLiteral("  Ausgabe: ") + output,
        QStringLiteral("  Filter (hart): QUAL>=20 AND INFO/DP>=10 · verwirft schlechtere Varianten"),
        QStringLiteral("  [1/1] In:  S_variants.vcf.gz"),
        QStringLiteral("        Out: S_variants_filtered.vcf.gz"),
        QStringLiteral("$ ") + bcftools() + QStringLiteral(" view -h ") + input,
        QStringLiteral("$ ") + bcftools() + QStringLiteral(" view -i \"QUAL>=20 && INFO/DP>=10\" -Oz -o "),
        QStringLiteral("✅ Gefiltert (Arbeitsdatei): S_variants_filtered.vcf.gz"),
        QStringLiteral("  → tabix -p vcf S_variants_filtered.vcf.gz"),
        QStringLiteral("  → VCF/TBI-Paar publiziert"),
        QStringLiteral("── VCF Filtern abgeschlossen ") + QString(43, QChar(0x2500)),
    };
    qsizetype at = 0;
    for (const QString& expected : expectedInOrder) {
        qsizetype found = -1;
        for (qsizetype i = at; i < lines.size() && found < 0; ++i)
            if (lines[i].startsWith(expected))
                found = i;
        ASSERT_GE(found, 0) << "missing or out of order: " << expected.toStdString() << "\n"
                            << lines.join(u'\n').toStdString();
        at = found + 1;
    }

    // A single action: its own operation, a run summary and a history record.
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_EQ(runSummaries(QStringLiteral("VCF Filtern")).size(), 1);
    ASSERT_FALSE(pipeline->runHistory().isEmpty());
    EXPECT_EQ(pipeline->runHistory().front().sampleName(), QStringLiteral("VCF Filtern"));
    EXPECT_EQ(pipeline->runHistory().front().outcome(), QStringLiteral("success"));
}

TEST_F(VCFSteps, SoftFilterKeepsEveryRecordAndTagsTheWeakOnesOnTheDeclaredDepth)
{
    // Only a FORMAT depth is declared: the expression tests FMT/DP.
    QByteArray header = vcfHeader;
    header.replace("##INFO=<ID=DP,", "##FORMAT=<ID=DP,");
    header.replace("Type=Integer,Description=\"Depth\">\n##FORMAT=<ID=GT",
                   "Type=Integer,Description=\"Depth\">\n##FORMAT=<ID=GT");
    const QByteArray body = "chr1\t10\t.\tA\tG\t50\t.\t.\tGT:DP\t0/1:30\n"
                            "chr1\t20\t.\tC\tT\t10\t.\t.\tGT:DP\t0/1:30\n"
                            "chr1\t30\t.\tG\tA\t60\t.\t.\tGT:DP\t1/1:5\n";
    writeVCF(QStringLiteral("S_variants.vcf.gz"), header + body);
    softFilter();
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(records(output + QStringLiteral("/S_variants_softfiltered.vcf.gz")),
              (QStringList{QStringLiteral("10 A>G PASS"), QStringLiteral("20 C>T LowQual"),
                           QStringLiteral("30 G>A LowQual")}));
    EXPECT_TRUE(loggedStarting(QStringLiteral("$ ") + bcftools()
                               + QStringLiteral(" filter -s LowQual -e \"QUAL<20 || FMT/DP<10\" -Oz -o ")));
    EXPECT_EQ(pipeline->runHistory().front().sampleName(), QStringLiteral("VCF Soft-Filter"));
}

// ---- Normalisation --------------------------------------------------------------------------

TEST_F(VCFSteps, NormalisationSplitsMultiAllelicRecordsAgainstTheLoadedReference)
{
    const QByteArray sequence = QByteArray("ACGTTGCAAC").repeated(20);
    const QString reference = root.writeFile(QStringLiteral("ref dir/genome.fa"), ">chr1\n" + sequence + "\n");
    run({samtools(), QStringLiteral("faidx"), reference});
    BAMFile bamFile(QUrl::fromLocalFile(root.file(QStringLiteral("data/S.bam"))), false);
    bamFile.referenceFile = QUrl::fromLocalFile(reference);
    workspace->setBamFile(bamFile);
    // Position 13 is G in the reference.
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + "chr1\t13\t.\tG\tA,T\t50\t.\tDP=30\tGT\t1/2\n");
    runStep([&](auto done) { pipeline->normalizeVCF(CancellationToken(), done); });
    EXPECT_EQ(lastError(), QString()) << logLines().join(u'\n').toStdString();
    EXPECT_EQ(records(output + QStringLiteral("/S_variants_normalized.vcf.gz")),
              (QStringList{QStringLiteral("13 G>A ."), QStringLiteral("13 G>T .")}));
    // The header names the reference's file name only.
    EXPECT_TRUE(logged(
        QStringLiteral("  norm -f genome.fa -m - · Linksausrichtung + Multiallel-Aufspaltung (kein Allel-Verlust)")));
}

TEST_F(VCFSteps, NormalisationWithoutReferenceOnlyStoresTheMessage)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    for (const bool withAlignment : {false, true}) {
        if (withAlignment)
            workspace->setBamFile(BAMFile(QUrl::fromLocalFile(root.file(QStringLiteral("data/S.bam"))), false));
        app->setLastError(std::nullopt);
        const qsizetype linesBefore = log.consoleLines().size();
        runStep([&](auto done) { pipeline->normalizeVCF(CancellationToken(), done); });
        EXPECT_EQ(lastError(), QStringLiteral("Referenzgenom benötigt. Bitte unter Einrichtung herunterladen."));
        EXPECT_EQ(log.consoleLines().size(), linesBefore);
        EXPECT_FALSE(operation.lastOperationOutcome().has_value());
    }
    EXPECT_EQ(outputEntries(), QStringList{QStringLiteral("S_variants.vcf.gz")});
}

// ---- Failures and cancellation ------------------------------------------------------------

// The first of two inputs fails in bcftools, the second is still published;
// the run ends as failed with the first one's message.
TEST_F(VCFSteps, AFailedInputDoesNotStopTheNextAndTheRunEndsFailed)
{
    writeVCF(QStringLiteral("A_variants.vcf.gz"), "this is not a VCF\n");
    writeVCF(QStringLiteral("B_variants.vcf.gz"), vcfHeader + vcfRecords);
    hardFilter();
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/A_variants_filtered.vcf.gz")));
    EXPECT_EQ(records(output + QStringLiteral("/B_variants_filtered.vcf.gz")).size(), 2);
    EXPECT_NE(lastError(), QString());
    EXPECT_TRUE(loggedStarting(QStringLiteral("[Fehler] Filtern: ")));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(pipeline->runHistory().front().outcome(), QStringLiteral("Fehler: ") + lastError());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-filter")).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("── VCF Filtern abgeschlossen ") + QString(43, QChar(0x2500))));
}

// Without tabix nothing is published, the earlier pair stays, later inputs
// are skipped and the working folder is gone.
TEST_F(VCFSteps, MissingTabixKeepsTheEarlierPairAndSkipsLaterInputs)
{
    writeVCF(QStringLiteral("A_variants.vcf.gz"), vcfHeader + vcfRecords);
    writeVCF(QStringLiteral("B_variants.vcf.gz"), vcfHeader + vcfRecords);
    root.writeFile(QStringLiteral("out/A_variants_filtered.vcf.gz"), "earlier vcf");
    root.writeFile(QStringLiteral("out/A_variants_filtered.vcf.gz.tbi"), "earlier index");
    ToolPaths paths = tools->tools();
    paths.tabix.reset();
    tools->setTools(paths);
    hardFilter();
    EXPECT_EQ(lastError(), QStringLiteral("tabix nicht gefunden. Filter wird nicht publiziert."));
    EXPECT_TRUE(logged(QStringLiteral("❌ tabix nicht gefunden. Filter wird nicht publiziert.")));
    EXPECT_EQ(contentOf(output + QStringLiteral("/A_variants_filtered.vcf.gz")), QByteArray("earlier vcf"));
    EXPECT_EQ(contentOf(output + QStringLiteral("/A_variants_filtered.vcf.gz.tbi")), QByteArray("earlier index"));
    EXPECT_FALSE(logged(QStringLiteral("  [2/2] In:  B_variants.vcf.gz")));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/B_variants_filtered.vcf.gz")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-filter")).isEmpty());
}

// A second run replaces the first pair only by its own successful publication.
TEST_F(VCFSteps, ASecondRunReplacesTheEarlierPair)
{
    const QString input = writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    hardFilter();
    const QString filtered = output + QStringLiteral("/S_variants_filtered.vcf.gz");
    ASSERT_EQ(records(filtered).size(), 2);
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + "chr1\t10\t.\tA\tG\t50\t.\tDP=30\tGT\t0/1\n");
    hardFilter();
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(records(filtered), QStringList{QStringLiteral("10 A>G .")});
    EXPECT_EQ(outputEntries().filter(QStringLiteral(".backup")), QStringList());
    EXPECT_TRUE(QFileInfo::exists(input));
}

// Cancelling while bcftools writes: no tool process left, no partial file,
// the earlier pair untouched, the working folder gone, the run recorded as
// cancelled and the operation finished as cancelled.
TEST_F(VCFSteps, ACancelWhileFilteringLeavesNoProcessNoPartialFileAndTheEarlierPair)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    root.writeFile(QStringLiteral("out/S_variants_filtered.vcf.gz"), "earlier vcf");
    root.writeFile(QStringLiteral("out/S_variants_filtered.vcf.gz.tbi"), "earlier index");
    const QByteArray marker = "veltor-vcffilter-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    bcftoolsStandIn("if [ \"$1\" = view ] && [ \"$2\" = -i ]; then\n"
                    "  out=''; prev=''\n"
                    "  for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                    "  printf 'partial' > \"$out\"\n"
                    "  exec -a "
                    + marker + " sleep 300\nfi");
    bool ended = false;
    bool cancelled = false;
    pipeline->filterVCF(std::nullopt, CancellationToken(), [&](bool wasCancelled) {
        ended = true;
        cancelled = wasCancelled;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::pumpUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(root.path().toUtf8()).empty(); }));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_variants_filtered.vcf.gz")), QByteArray("earlier vcf"));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_variants_filtered.vcf.gz.tbi")), QByteArray("earlier index"));
    EXPECT_EQ(outputEntries(),
              (QStringList{QStringLiteral("S_variants.vcf.gz"), QStringLiteral("S_variants_filtered.vcf.gz"),
                           QStringLiteral("S_variants_filtered.vcf.gz.tbi")}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-filter")).isEmpty());
    EXPECT_FALSE(loggedStarting(QStringLiteral("── VCF Filtern abgeschlossen")));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_FALSE(operation.isCancelling());
    ASSERT_FALSE(pipeline->runHistory().isEmpty());
    EXPECT_EQ(pipeline->runHistory().front().outcome(), QStringLiteral("Abgebrochen"));
}

// ---- Frame: tool lookup, busy guard, inside a workflow ------------------------------------------

TEST_F(VCFSteps, MissingBcftoolsStoresTheMessageWithoutALogLine)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    ToolPaths paths = tools->tools();
    paths.bcftools.reset();
    tools->setTools(paths);
    const qsizetype linesBefore = log.consoleLines().size();
    hardFilter();
    EXPECT_EQ(lastError(), QStringLiteral("bcftools nicht gefunden."));
    EXPECT_EQ(log.consoleLines().size(), linesBefore);
    EXPECT_FALSE(operation.lastOperationOutcome().has_value());
    EXPECT_TRUE(pipeline->runHistory().isEmpty());

    // The statistics step opens its operation first and finishes it as failed.
    app->setLastError(std::nullopt);
    statistics();
    EXPECT_EQ(lastError(), QStringLiteral("bcftools nicht gefunden."));
    EXPECT_EQ(log.consoleLines().size(), linesBefore);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(VCFSteps, ASingleActionIsDroppedWhileAnotherOperationRuns)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Other"));
    hardFilter();
    statistics();
    EXPECT_EQ(outputEntries(), QStringList{QStringLiteral("S_variants.vcf.gz")});
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("other"));
    EXPECT_TRUE(pipeline->runHistory().isEmpty());
}

// Inside a running workflow: the workflow's operation, a run summary, the
// run-history line instead of a record, no completion offer.
TEST_F(VCFSteps, InsideAWorkflowTheFilterUsesTheWorkflowsOperationAndKeepsNoRecord)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    writeVCF(QStringLiteral("T_variants.vcf.gz"), vcfHeader + vcfRecords);
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_x"), 3, QStringLiteral("Workflow"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    hardFilter(PipelineRunIdentity{QStringLiteral("S")});
    EXPECT_EQ(lastError(), QString());
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S_variants_filtered.vcf.gz")));
    // Only the run's sample: T is not its primary VCF.
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/T_variants_filtered.vcf.gz")));
    ASSERT_TRUE(operation.activeOperation().has_value());
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("workflow_x"));
    EXPECT_EQ(runSummaries(QStringLiteral("VCF Filtern")).size(), 1);
    EXPECT_TRUE(pipeline->runHistory().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral(
        "ℹ️ Run-History: Einzelschritt wird im Hauptworkflow zusammengefasst (kein separater Eintrag).")));
    EXPECT_FALSE(operation.pendingOpenFolderURL().has_value());
}

// The workflow engine reaches the hard filter and the statistics through
// their step types; a failure becomes the step's error.
TEST_F(VCFSteps, TheWorkflowStepTypesRunTheStepsAndFailThroughTheLastError)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_x"), 3, QStringLiteral("Workflow"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    pipeline->setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 50); });
    const auto dispatch = [&](PipelineStepType type) {
        bool ended = false;
        std::exception_ptr error;
        pipeline->dispatchPipelineStep(type, PipelineRunIdentity{QStringLiteral("S")}, CancellationToken(),
                                       [&](std::exception_ptr e) {
                                           ended = true;
                                           error = e;
                                       });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
        return error;
    };
    EXPECT_EQ(dispatch(PipelineStepType::vcfFilter), nullptr);
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S_variants_filtered.vcf.gz")));
    EXPECT_EQ(dispatch(PipelineStepType::vcfVarQC), nullptr);
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S_variants_stats.txt")));

    bcftoolsStandIn("if [ \"$1\" = stats ]; then echo 'stats broke' >&2; exit 1; fi");
    const std::exception_ptr error = dispatch(PipelineStepType::vcfVarQC);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(describeError(error), QStringLiteral("stats broke"));
    EXPECT_EQ(lastError(), QString());
}

// ---- Statistics -----------------------------------------------------------------------------

TEST_F(VCFSteps, StatisticsKeepsTheWholeReportBesideTheVCFAndSummarisesIt)
{
    const QString input = writeVCF(QStringLiteral("S1_variants.vcf.gz"), vcfHeader + vcfRecords);
    statistics();
    EXPECT_EQ(lastError(), QString());
    const QString report = output + QStringLiteral("/S1_variants_stats.txt");
    const QByteArray text = contentOf(report);
    EXPECT_TRUE(text.startsWith("# This file was produced by bcftools stats")) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains("SN\t0\tnumber of records:\t4\n"));
    EXPECT_TRUE(text.endsWith('\n'));
    // Byte for byte what bcftools prints.
    QProcess direct;
    direct.start(bcftools(), {QStringLiteral("stats"), input});
    ASSERT_TRUE(direct.waitForFinished(60000));
    EXPECT_EQ(text, direct.readAllStandardOutput());

    EXPECT_TRUE(logged(QStringLiteral("── VCF Qualitätsstatistik (1 Datei) ") + QString(30, QChar(0x2500))));
    EXPECT_TRUE(logged(QStringLiteral("        Out: S1_variants_stats.txt")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Statistik gespeichert: S1_variants_stats.txt")));
    EXPECT_TRUE(logged(QStringLiteral("  ┌── Zusammenfassung ─────────────────────────────")));
    EXPECT_TRUE(logged(QStringLiteral("  │  Records (gesamt):  4")));
    EXPECT_TRUE(logged(QStringLiteral("  │  SNPs:              4")));
    EXPECT_TRUE(loggedStarting(QStringLiteral("  🧪 VCF-Qualität: 4 Varianten · Ti/Tv ")));
    EXPECT_TRUE(logged(QStringLiteral("── VarQC abgeschlossen ") + QString(45, QChar(0x2500))));
    // A single action: record, no run summary.
    EXPECT_TRUE(runSummaries(QStringLiteral("VCF VarQC")).isEmpty());
    ASSERT_FALSE(pipeline->runHistory().isEmpty());
    EXPECT_EQ(pipeline->runHistory().front().sampleName(), QStringLiteral("VCF VarQC"));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
}

// Three VCFs, the second's statistics fail: the others are written, its
// earlier report stays, the run ends failed with its message.
TEST_F(VCFSteps, AFailedStatisticsRunKeepsTheEarlierReportAndTheOthersAreWritten)
{
    writeVCF(QStringLiteral("A_variants.vcf.gz"), vcfHeader + vcfRecords);
    writeVCF(QStringLiteral("B_variants.vcf.gz"), vcfHeader + vcfRecords);
    writeVCF(QStringLiteral("C_variants.vcf.gz"), vcfHeader + vcfRecords);
    root.writeFile(QStringLiteral("out/B_variants_stats.txt"), "earlier report");
    bcftoolsStandIn("case \"$2\" in *B_variants*) echo 'no stats for B'; exit 1;; esac");
    statistics();
    EXPECT_EQ(lastError(), QStringLiteral("no stats for B"));
    EXPECT_TRUE(logged(QStringLiteral("[Fehler] VarQC: no stats for B")));
    EXPECT_EQ(contentOf(output + QStringLiteral("/B_variants_stats.txt")), QByteArray("earlier report"));
    EXPECT_TRUE(contentOf(output + QStringLiteral("/A_variants_stats.txt")).startsWith("# This file"));
    EXPECT_TRUE(contentOf(output + QStringLiteral("/C_variants_stats.txt")).startsWith("# This file"));
    EXPECT_TRUE(logged(QStringLiteral("── VarQC abgeschlossen ") + QString(45, QChar(0x2500))));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_EQ(pipeline->runHistory().front().outcome(), QStringLiteral("Fehler: no stats for B"));
    EXPECT_FALSE(operation.pendingOpenFolderURL().has_value());
}

TEST_F(VCFSteps, ABlankStatisticsReportIsRefusedAndTheEarlierOneStays)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    root.writeFile(QStringLiteral("out/S_variants_stats.txt"), "earlier report");
    bcftoolsStandIn("if [ \"$1\" = stats ]; then printf ' \\n\\n'; exit 0; fi");
    statistics();
    EXPECT_EQ(lastError(), QStringLiteral("VCF-Qualitätsstatistik ist leer. Die bisherige Statistik bleibt erhalten."));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_variants_stats.txt")), QByteArray("earlier report"));
}

TEST_F(VCFSteps, InsideAWorkflowStatisticsWriteNeitherSummaryNorRecordNorHistoryLine)
{
    writeVCF(QStringLiteral("S_variants.vcf.gz"), vcfHeader + vcfRecords);
    operation.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_x"), 3, QStringLiteral("Workflow"));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    statistics(PipelineRunIdentity{QStringLiteral("S")});
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S_variants_stats.txt")));
    EXPECT_TRUE(pipeline->runHistory().isEmpty());
    EXPECT_FALSE(loggedStarting(QStringLiteral("ℹ️ Run-History")));
    EXPECT_TRUE(runSummaries(QStringLiteral("VCF VarQC")).isEmpty());
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("workflow_x"));
}

TEST_F(VCFSteps, ACancelledStatisticsRunLeavesNoProcessAndNoReport)
{
    writeVCF(QStringLiteral("A_variants.vcf.gz"), vcfHeader + vcfRecords);
    writeVCF(QStringLiteral("B_variants.vcf.gz"), vcfHeader + vcfRecords);
    const QByteArray marker = "veltor-vcfstats-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    bcftoolsStandIn("case \"$2\" in *B_variants*) exec -a " + marker + " sleep 300;; esac");
    bool ended = false;
    pipeline->varQC(std::nullopt, CancellationToken(), [&](bool) { ended = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::pumpUntil([&] { return ended; }));
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/A_variants_stats.txt")));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/B_variants_stats.txt")));
    EXPECT_FALSE(loggedStarting(QStringLiteral("── VarQC abgeschlossen")));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_EQ(pipeline->runHistory().front().outcome(), QStringLiteral("Abgebrochen"));
}

} // namespace
} // namespace veltor
