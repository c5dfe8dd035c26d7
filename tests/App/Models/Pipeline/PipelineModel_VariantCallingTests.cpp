// The primary and the regional calling steps with real bwa, samtools, bcftools
// and tabix on a synthetic genome whose SNPs and genotypes are known.

#include "VariantCallingFixture.h"

#include "Models/ArtifactReuse.h"
#include "Models/WorkflowPreset.h"
#include "Services/VariantCalling/VCFPairPublication.h"

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class VariantCalling : public test::VariantCallingFixture {
protected:
    std::optional<QString> callPrimary(const std::optional<PipelineRunIdentity>& identity,
                                       const CancellationToken& token = CancellationToken())
    {
        bool ended = false;
        std::optional<QString> published;
        pipeline->callVariantsFromBAM(identity, token, [&](std::optional<QString> vcf) {
            ended = true;
            published = std::move(vcf);
        });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
        return published;
    }

    void callRegion(const QString& region, const QString& suffix, const std::optional<QString>& sample)
    {
        bool ended = false;
        pipeline->callVariants(region, QStringLiteral("1"), suffix, QStringLiteral("MT-only VCF"), false, sample,
                               CancellationToken(), [&] { ended = true; });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
    }
};

TEST_F(VariantCalling, PrimaryCallsGiveThePlantedGenotypesAsAPublishedPair)
{
    loadSyntheticBAM(QStringLiteral("S"));
    const std::optional<QString> vcf = callPrimary(PipelineRunIdentity{QStringLiteral("Probe 1")});
    ASSERT_EQ(lastError(), QString());
    const QString expected = output + QStringLiteral("/Probe 1_variants.vcf.gz");
    ASSERT_EQ(vcf, std::optional<QString>(expected));
    EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral(".tbi")));
    EXPECT_TRUE(VCFPairPublication::isCompleteVCF(expected, CancellationToken::none()));

    const QMap<QString, QString> called = genotypes(expected);
    int checked = 0;
    for (const test::SyntheticGenome::SNP& snp : genome.snps()) {
        if (snp.contig == QLatin1String("chrM") || snp.contig == QLatin1String("chrY"))
            continue; // haploid contigs: called diploid here, checked by the region calls
        const QString key = snp.contig + u':' + QString::number(snp.position);
        EXPECT_EQ(called.value(key), snp.homozygous ? QStringLiteral("1/1") : QStringLiteral("0/1"))
            << key.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 20);
    bool sawHeterozygous = false;
    for (const auto& snp : genome.snps())
        sawHeterozygous = sawHeterozygous || (!snp.homozygous && snp.contig == QLatin1String("chr1"));
    EXPECT_TRUE(sawHeterozygous);

    // Opened alone: its own operation, finished as a success; nothing of the
    // working folder left.
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("variant-calling")).isEmpty());
    EXPECT_EQ(outputEntries(),
              (QStringList{QStringLiteral("Probe 1_variants.vcf.gz"), QStringLiteral("Probe 1_variants.vcf.gz.tbi")}));
}

TEST_F(VariantCalling, MissingInputsAreReportedWithoutALogLineAndNoOperation)
{
    ToolPaths paths = tools->tools();
    paths.tabix.reset();
    tools->setTools(paths);
    loadSyntheticBAM(QStringLiteral("S"), 1);
    EXPECT_EQ(callPrimary(std::nullopt), std::nullopt);
    EXPECT_EQ(lastError(), QStringLiteral("BAM-Datei, bcftools, tabix oder Output-Verzeichnis fehlt."));
    EXPECT_TRUE(outputEntries().isEmpty());
}

// A cancel while bcftools runs: no tool process left, no partial file in the
// output folder, the earlier pair untouched, the working folder gone, no message.
TEST_F(VariantCalling, ACancelledPrimaryCallLeavesTheEarlierPairAndNoProcess)
{
    loadSyntheticBAM(QStringLiteral("S"), 2);
    const QString earlier = output + QStringLiteral("/S_variants.vcf.gz");
    const QByteArray earlierVCF = "earlier vcf";
    root.writeFile(QStringLiteral("out/S_variants.vcf.gz"), earlierVCF);
    root.writeFile(QStringLiteral("out/S_variants.vcf.gz.tbi"), "earlier index");
    const QByteArray marker = "veltor-call-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ToolPaths paths = tools->tools();
    paths.bcftools = stalledBcftools(marker);
    tools->setTools(paths);

    bool ended = false;
    std::optional<QString> published = QStringLiteral("unset");
    pipeline->callVariantsFromBAM(PipelineRunIdentity{QStringLiteral("S")}, CancellationToken(),
                                  [&](std::optional<QString> vcf) {
                                      ended = true;
                                      published = std::move(vcf);
                                  });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::pumpUntil([&] { return ended; }));
    EXPECT_EQ(published, std::nullopt);
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    // Nor any other process of the run (bash, the mpileup stage): all name a path of this test.
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(root.path().toUtf8()).empty(); }));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(contentOf(earlier), earlierVCF);
    EXPECT_EQ(contentOf(earlier + QStringLiteral(".tbi")), QByteArray("earlier index"));
    EXPECT_EQ(outputEntries(),
              (QStringList{QStringLiteral("S_variants.vcf.gz"), QStringLiteral("S_variants.vcf.gz.tbi")}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("variant-calling")).isEmpty());
}

// The model destroyed while bcftools runs: the tool is stopped, the earlier
// pair stays, and the working folder goes with the run.
TEST_F(VariantCalling, DestroyingTheModelMidCallStopsTheToolAndRemovesTheWorkingFolder)
{
    loadSyntheticBAM(QStringLiteral("S"), 2);
    root.writeFile(QStringLiteral("out/S_variants.vcf.gz"), "earlier vcf");
    const QByteArray marker = "veltor-drop-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ToolPaths paths = tools->tools();
    paths.bcftools = stalledBcftools(marker);
    tools->setTools(paths);
    bool ended = false;
    pipeline->callVariantsFromBAM(PipelineRunIdentity{QStringLiteral("S")}, CancellationToken(),
                                  [&](std::optional<QString>) { ended = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    ASSERT_FALSE(workingFoldersLeft(QStringLiteral("variant-calling")).isEmpty());
    pipeline.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    // Nor any other process of the run (bash, the mpileup stage): all name a path of this test.
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(root.path().toUtf8()).empty(); }));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("variant-calling")).isEmpty());
    EXPECT_EQ(outputEntries(), QStringList{QStringLiteral("S_variants.vcf.gz")});
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_variants.vcf.gz")), QByteArray("earlier vcf"));
}

// A failing bcftools: its failure reported and logged, nothing published, the
// working folder gone.
TEST_F(VariantCalling, AFailingCallIsReportedAndLeavesNothing)
{
    loadSyntheticBAM(QStringLiteral("S"), 1);
    BAMFile file = *workspace->bamFile();
    file.url = QUrl::fromLocalFile(root.file(QStringLiteral("data/missing.bam")));
    workspace->setBamFile(file);
    EXPECT_EQ(callPrimary(PipelineRunIdentity{QStringLiteral("S")}), std::nullopt);
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("bcftools ist fehlgeschlagen. "))) << lastError().toStdString();
    EXPECT_TRUE(outputEntries().isEmpty());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("variant-calling")).isEmpty());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(VariantCalling, HaploidRegionCallsPublishVCFIndexAndSidecar)
{
    loadSyntheticBAM(QStringLiteral("S"));
    const struct {
        const char* region;
        const char* suffix;
        ArtifactReuse::Kind kind;
    } cases[] = {{"chrM", "_chrM.vcf.gz", ArtifactReuse::Kind::mtVCF},
                 {"chrY", "_chrY.vcf.gz", ArtifactReuse::Kind::yVCF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        callRegion(QLatin1String(c.region), QLatin1String(c.suffix), QStringLiteral("S"));
        ASSERT_EQ(lastError(), QString());
        const QString vcf = output + QStringLiteral("/S") + QLatin1String(c.suffix);
        EXPECT_TRUE(VCFPairPublication::isCompleteTabixIndex(vcf + QStringLiteral(".tbi"), CancellationToken::none()));
        const QMap<QString, QString> called = genotypes(vcf);
        int checked = 0;
        for (const test::SyntheticGenome::SNP& snp : genome.snps()) {
            if (snp.contig != QLatin1String(c.region))
                continue;
            EXPECT_EQ(called.value(snp.contig + u':' + QString::number(snp.position)), QStringLiteral("1"));
            ++checked;
        }
        EXPECT_GT(checked, 0);
        for (auto it = called.begin(); it != called.end(); ++it)
            EXPECT_TRUE(it.key().startsWith(QLatin1String(c.region) + u':')) << it.key().toStdString();
        const auto provenance = ArtifactReuse::ArtifactProvenance::read(QUrl::fromLocalFile(vcf));
        ASSERT_TRUE(provenance.has_value());
        EXPECT_EQ(provenance->artifactKind, c.kind);
        EXPECT_EQ(provenance->sampleName, QStringLiteral("S"));
        EXPECT_EQ(provenance->sourceFilename, QStringLiteral("S.bam"));
        EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    }
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("region-variant-calling")).isEmpty());
    EXPECT_EQ(outputEntries(),
              (QStringList{QStringLiteral("S_chrM.vcf.gz"), QStringLiteral("S_chrM.vcf.gz.tbi"),
                           QStringLiteral("S_chrM.vcf.gz.veltor-artifact.json"), QStringLiteral("S_chrY.vcf.gz"),
                           QStringLiteral("S_chrY.vcf.gz.tbi"), QStringLiteral("S_chrY.vcf.gz.veltor-artifact.json")}));
    EXPECT_EQ(operation.currentTask(), QString());
}

TEST_F(VariantCalling, ARegionCallWithoutReferenceIsReportedAndRunsNothing)
{
    loadSyntheticBAM(QStringLiteral("S"), 1);
    BAMFile file = *workspace->bamFile();
    file.referenceFile.reset();
    workspace->setBamFile(file);
    callRegion(QStringLiteral("chrM"), QStringLiteral("_chrM.vcf.gz"), QStringLiteral("S"));
    EXPECT_EQ(lastError(), QStringLiteral("Referenzgenom benötigt. Bitte unter Einrichtung herunterladen."));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_TRUE(outputEntries().isEmpty());
    EXPECT_TRUE(pipeline->pipelinePerformanceRecorder().events().isEmpty());
}

TEST_F(VariantCalling, ACancelledRegionCallLeavesTheEarlierFilesAndNoProcess)
{
    loadSyntheticBAM(QStringLiteral("S"), 2);
    root.writeFile(QStringLiteral("out/S_chrM.vcf.gz"), "earlier vcf");
    root.writeFile(QStringLiteral("out/S_chrM.vcf.gz.tbi"), "earlier index");
    const QByteArray marker = "veltor-region-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ToolPaths paths = tools->tools();
    paths.bcftools = stalledBcftools(marker);
    tools->setTools(paths);
    bool ended = false;
    pipeline->callVariants(QStringLiteral("chrM"), QStringLiteral("1"), QStringLiteral("_chrM.vcf.gz"),
                           QStringLiteral("MT-only VCF"), false, QStringLiteral("S"), CancellationToken(),
                           [&] { ended = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::pumpUntil([&] { return ended; }));
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    // Nor any other process of the run (bash, the mpileup stage): all name a path of this test.
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(root.path().toUtf8()).empty(); }));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_chrM.vcf.gz")), QByteArray("earlier vcf"));
    EXPECT_EQ(outputEntries(), (QStringList{QStringLiteral("S_chrM.vcf.gz"), QStringLiteral("S_chrM.vcf.gz.tbi")}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("region-variant-calling")).isEmpty());
}

// The steps inside a workflow: they join the workflow's operation (no
// operation of their own, no run record of their own) and write every output
// under the run's sample.
TEST_F(VariantCalling, TheCallingAndExtractionStepsRunAsOneWorkflow)
{
    loadSyntheticBAM(QStringLiteral("S"), 15);
    pipeline->setAvailableCapacityProbe([](const QString&) { return std::optional<qint64>(qint64(1) << 42); });
    WorkflowPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Calling");
    for (PipelineStepType type : {PipelineStepType::callVariants, PipelineStepType::extractMTBAM,
                                  PipelineStepType::extractMTVCF, PipelineStepType::extractY})
        preset.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    QStringList tags;
    QObject::connect(&operation, &OperationModel::activeOperationChanged, [&] {
        if (operation.activeOperation())
            tags << operation.activeOperation()->tag;
    });
    std::optional<QString> outcome;
    pipeline->runPipeline(preset, [&](const QString& text) { outcome = text; });
    ASSERT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(180)));
    EXPECT_EQ(*outcome, QStringLiteral("success")) << lastError().toStdString();
    const QString sample = pipeline->workflowRunIdentity(preset).sampleID;
    for (const QString& suffix :
         {QStringLiteral("_variants.vcf.gz"), QStringLiteral("_variants.vcf.gz.tbi"), QStringLiteral("_chrM.bam"),
          QStringLiteral("_chrM.bam.bai"), QStringLiteral("_chrM.bam.veltor-artifact.json"),
          QStringLiteral("_chrM.vcf.gz"), QStringLiteral("_chrM.vcf.gz.tbi"),
          QStringLiteral("_chrM.vcf.gz.veltor-artifact.json"), QStringLiteral("_chrY.bam"),
          QStringLiteral("_chrY.bam.bai"), QStringLiteral("_chrY.vcf.gz"), QStringLiteral("_chrY.vcf.gz.tbi")})
        EXPECT_TRUE(QFileInfo::exists(output + u'/' + sample + suffix)) << (sample + suffix).toStdString();
    for (const char* own : {"vcf_call", "mt_bam", "mt_vcf", "y_bam", "y_vcf"})
        EXPECT_FALSE(tags.contains(QLatin1String(own))) << own;
    for (const char* component : {"variant-calling", "region-variant-calling", "region-extraction"})
        EXPECT_TRUE(workingFoldersLeft(QLatin1String(component)).isEmpty()) << component;
}

} // namespace
} // namespace veltor
