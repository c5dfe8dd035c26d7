// The mitochondrial and Y extractions of the workspace, through the pipeline
// model's region extraction and region calling, with real bwa, samtools,
// bcftools and tabix on a synthetic genome.

#include "../Pipeline/VariantCallingFixture.h"

#include "Models/ArtifactReuse.h"
#include "Services/Pipeline/BGZFValidator.h"

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class RegionExtraction : public test::VariantCallingFixture {
protected:
    // Names of the reads' contigs in a BAM (samtools view).
    QSet<QString> contigsIn(const QString& path)
    {
        const ProcessRunner::Result result =
            ProcessRunner::run({samtools(), QStringLiteral("view"), path}, CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        QSet<QString> contigs;
        for (const QString& line : result.stdoutText.split(u'\n', Qt::SkipEmptyParts))
            contigs.insert(line.section(u'\t', 2, 2));
        return contigs;
    }

    // A samtools whose "view" writes a partial output and then waits.
    QString stalledSamtools(const QByteArray& marker)
    {
        const QByteArray script = "#!/bin/bash\n"
                                  "if [ \"$1\" = view ]; then\n"
                                  "  out=''; prev=''\n"
                                  "  for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                  "  printf 'partial' > \"$out\"\n"
                                  "  exec -a "
            + marker + " sleep 300\nfi\nexec '" + samtools().toUtf8() + "' \"$@\"\n";
        return root.writeFile(QStringLiteral("stand-ins/samtools"), script, true);
    }

    // A sample name of this test alone: the history file is shared by the
    // tests of one process, so records are told apart by their sample.
    QString uniqueSample()
    {
        const QString sample = QStringLiteral("S") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        workspace->setSampleNameOverride(sample);
        return sample;
    }
    QList<RunRecord> recordsOf(const QString& sample) const
    {
        QList<RunRecord> records;
        for (const RunRecord& record : pipeline->runHistory())
            if (record.sampleName() == sample)
                records << record;
        return records;
    }

    bool step(const std::function<void(PipelineStepCompletion)>& start)
    {
        bool ended = false;
        std::exception_ptr error;
        start([&](std::exception_ptr e) {
            ended = true;
            error = e;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
        return ended && !error;
    }
};

TEST_F(RegionExtraction, TheMitochondrialExtractHoldsOnlyItsReadsWithIndexSidecarAndRunRecord)
{
    loadSyntheticBAM(QStringLiteral("S"), 5);
    const QString sample = uniqueSample();
    ASSERT_TRUE(waitFor(workspace->extractMTBAM()));
    ASSERT_EQ(lastError(), QString());
    const QString extract = output + u'/' + sample + QStringLiteral("_chrM.bam");
    EXPECT_EQ(contigsIn(extract), QSet<QString>{QStringLiteral("chrM")});
    EXPECT_TRUE(BGZFValidator::isValidBAMPair(extract, extract + QStringLiteral(".bai")));
    const auto provenance = ArtifactReuse::ArtifactProvenance::read(QUrl::fromLocalFile(extract));
    ASSERT_TRUE(provenance.has_value());
    EXPECT_EQ(provenance->artifactKind, ArtifactReuse::Kind::mtBAM);
    EXPECT_EQ(provenance->sourceFilename, QStringLiteral("S.bam"));
    EXPECT_EQ(outputEntries(),
              (QStringList{sample + QStringLiteral("_chrM.bam"), sample + QStringLiteral("_chrM.bam.bai"),
                           sample + QStringLiteral("_chrM.bam.veltor-artifact.json")}));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("region-extraction")).isEmpty());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    const QList<RunRecord> records = recordsOf(sample);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().outcome(), QStringLiteral("success"));
}

// The workflow's Y step: the extract and the haploid call set, both named
// after the run's sample with "_chrY", each with its sidecar.
TEST_F(RegionExtraction, TheYStepsWriteTheExtractAndTheHaploidCallsUnderTheRunsSample)
{
    loadSyntheticBAM(QStringLiteral("S"));
    const PipelineRunIdentity identity{QStringLiteral("Run7")};
    ASSERT_TRUE(step([&](PipelineStepCompletion done) { workspace->extractYBAM(identity, std::move(done)); }));
    ASSERT_EQ(lastError(), QString());
    ASSERT_TRUE(step([&](PipelineStepCompletion done) { workspace->extractYVCF(identity, std::move(done)); }));
    ASSERT_EQ(lastError(), QString());
    EXPECT_EQ(contigsIn(output + QStringLiteral("/Run7_chrY.bam")), QSet<QString>{QStringLiteral("chrY")});
    const QMap<QString, QString> called = genotypes(output + QStringLiteral("/Run7_chrY.vcf.gz"));
    for (const auto& snp : genome.snps()) {
        if (snp.contig == QLatin1String("chrY"))
            EXPECT_EQ(called.value(QStringLiteral("chrY:") + QString::number(snp.position)), QStringLiteral("1"));
    }
    EXPECT_EQ(
        outputEntries(),
        (QStringList{QStringLiteral("Run7_chrY.bam"), QStringLiteral("Run7_chrY.bam.bai"),
                     QStringLiteral("Run7_chrY.bam.veltor-artifact.json"), QStringLiteral("Run7_chrY.vcf.gz"),
                     QStringLiteral("Run7_chrY.vcf.gz.tbi"), QStringLiteral("Run7_chrY.vcf.gz.veltor-artifact.json")}));
}

// A cancel while samtools writes the extract: the earlier extract, index and
// sidecar stay as they were, nothing partial appears, no process is left.
TEST_F(RegionExtraction, ACancelledExtractionLeavesTheEarlierFilesAndNoProcess)
{
    loadSyntheticBAM(QStringLiteral("S"), 2);
    root.writeFile(QStringLiteral("out/S_chrM.bam"), "earlier bam");
    root.writeFile(QStringLiteral("out/S_chrM.bam.bai"), "earlier index");
    root.writeFile(QStringLiteral("out/S_chrM.bam.veltor-artifact.json"), "earlier sidecar");
    const QByteArray marker = "veltor-extract-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ToolPaths paths = tools->tools();
    paths.samtools = stalledSamtools(marker);
    tools->setTools(paths);
    const QFuture<void> finished = workspace->extractMTBAM();
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(waitFor(finished));
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(marker).empty(); }));
    // Nor any other process of the run (bash, the mpileup stage): all name a path of this test.
    EXPECT_TRUE(test::pumpUntil([&] { return test::processesCarrying(root.path().toUtf8()).empty(); }));
    EXPECT_EQ(lastError(), QString());
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_chrM.bam")), QByteArray("earlier bam"));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_chrM.bam.bai")), QByteArray("earlier index"));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S_chrM.bam.veltor-artifact.json")), QByteArray("earlier sidecar"));
    EXPECT_EQ(outputEntries().size(), 3);
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("region-extraction")).isEmpty());
}

TEST_F(RegionExtraction, AFailingExtractionIsRecordedWithItsErrorAndPublishesNothing)
{
    loadSyntheticBAM(QStringLiteral("S"), 1);
    BAMFile file = *workspace->bamFile();
    file.url = QUrl::fromLocalFile(root.file(QStringLiteral("data/S-missing.bam")));
    workspace->setBamFile(file);
    const QString sample = uniqueSample();
    ASSERT_TRUE(waitFor(workspace->extractMTBAM()));
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("samtools ist fehlgeschlagen. "))) << lastError().toStdString();
    EXPECT_TRUE(outputEntries().isEmpty());
    const QList<RunRecord> records = recordsOf(sample);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().outcome(), QStringLiteral("Fehler: ") + lastError());
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(RegionExtraction, MissingSamtoolsIsReportedAloneWithoutOperationOrRecord)
{
    tools->setTools(ToolPaths{});
    const QString sample = uniqueSample();
    ASSERT_TRUE(waitFor(workspace->extractMTBAM()));
    EXPECT_EQ(lastError(), QStringLiteral("samtools nicht gefunden."));
    EXPECT_TRUE(recordsOf(sample).isEmpty());
    EXPECT_FALSE(operation.lastOperationOutcome().has_value());
}

// The contig handed to the callee follows the loaded file; the names and
// tags stay fixed. A busy operation outside a workflow starts nothing, a
// chain step starts anyway.
TEST_F(RegionExtraction, ContigNamesFollowTheFileAndTheGateHoldsWhileBusy)
{
    QStringList calls;
    WorkspaceModel::RegionOperations recorder;
    recorder.extractRegions = [&](const QStringList& regions, const QString& suffix, const QString& task,
                                  const std::optional<QString>& sample, const QString& tag,
                                  std::function<void()> done) {
        calls << regions.join(u',') + u'|' + suffix + u'|' + task + u'|' + sample.value_or(QStringLiteral("-")) + u'|'
                + tag;
        done();
    };
    recorder.callVariants = [&](const QString& region, const QString& ploidy, const QString& suffix,
                                const QString& task, bool skipIndels, const std::optional<QString>& sample,
                                std::function<void()> done) {
        calls << region + u'|' + ploidy + u'|' + suffix + u'|' + task + u'|' + (skipIndels ? u'I' : u'-') + u'|'
                + sample.value_or(QStringLiteral("-"));
        done();
    };
    workspace->setRegionOperations(recorder);
    const PipelineRunIdentity identity{QStringLiteral("R")};
    const auto all = [&] {
        step([&](auto done) { workspace->extractMTBAM(identity, false, std::move(done)); });
        step([&](auto done) { workspace->extractMTVCF(identity, false, std::move(done)); });
        step([&](auto done) { workspace->extractYBAM(identity, std::move(done)); });
        step([&](auto done) { workspace->extractYVCF(identity, std::move(done)); });
    };
    all(); // no file loaded
    BAMFile plain(QUrl::fromLocalFile(QStringLiteral("/d/S.bam")), false);
    plain.useChrPrefix = false;
    workspace->setBamFile(plain);
    all();
    plain.mtName = QStringLiteral("chrMT");
    workspace->setBamFile(plain);
    step([&](auto done) { workspace->extractMTBAM(identity, false, std::move(done)); });
    EXPECT_EQ(calls,
              (QStringList{
                  QStringLiteral("chrM|_chrM.bam|MT-only BAM|R|mt_bam"),
                  QStringLiteral("chrM|1|_chrM.vcf.gz|MT-only VCF|-|R"),
                  QStringLiteral("chrY|_chrY.bam|Y-only BAM|R|y_bam"),
                  QStringLiteral("chrY|1|_chrY.vcf.gz|Y-only VCF|-|R"),
                  QStringLiteral("MT|_chrM.bam|MT-only BAM|R|mt_bam"),
                  QStringLiteral("MT|1|_chrM.vcf.gz|MT-only VCF|-|R"),
                  QStringLiteral("Y|_chrY.bam|Y-only BAM|R|y_bam"),
                  QStringLiteral("Y|1|_chrY.vcf.gz|Y-only VCF|-|R"),
                  QStringLiteral("chrMT|_chrM.bam|MT-only BAM|R|mt_bam"),
              }));

    calls.clear();
    operation.startOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Arbeit"));
    ASSERT_TRUE(waitFor(workspace->extractMTBAM()));
    ASSERT_TRUE(waitFor(workspace->extractMTVCF()));
    step([&](auto done) { workspace->extractYBAM(identity, std::move(done)); });
    EXPECT_TRUE(calls.isEmpty());
    step([&](auto done) { workspace->extractMTVCF(identity, true, std::move(done)); });
    EXPECT_EQ(calls.size(), 1);
    operation.finishOperation();
}

} // namespace
} // namespace veltor
