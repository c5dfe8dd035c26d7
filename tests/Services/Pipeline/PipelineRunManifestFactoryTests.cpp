#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include "Models/WorkflowPreset.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace veltor;

namespace {

QList<WorkflowPipelineStepDefinition> steps(std::initializer_list<PipelineStepType> types, bool enabled = true)
{
    QList<WorkflowPipelineStepDefinition> result;
    for (const PipelineStepType type : types)
        result << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, enabled};
    return result;
}

PipelineRunManifest manifestOf(const QString& runId, const QString& sampleId)
{
    PipelineRunManifest manifest;
    manifest.runId = runId;
    manifest.pipelineId = QStringLiteral("workflow");
    manifest.sampleId = sampleId;
    manifest.startedAt = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    manifest.status = PipelineRunStatus::running;
    manifest.schemaVersion = PipelineRunManifest::currentSchemaVersion();
    return manifest;
}

// Pads the manifest's parameters so that its encoded file has exactly `size` bytes.
PipelineRunManifest sized(PipelineRunManifest manifest, qsizetype size)
{
    manifest.parameters.insert(QStringLiteral("padding"), QString());
    const qsizetype base = manifest.encode().size();
    manifest.parameters.insert(QStringLiteral("padding"), QString(size - base, u'x'));
    return manifest;
}

} // namespace

TEST(PipelineRunManifestFactory, PipelineIDsKeepStepOrderWithoutRepeats)
{
    using T = PipelineStepType;
    EXPECT_EQ(PipelineRunManifestFactory::pipelineIDs(
                  steps({T::alignFASTQ, T::extractMTBAM, T::callVariants, T::mtHaplogroup, T::hlaTyping, T::hlaReport,
                         T::expansionHunter, T::pharmacogeneticsReport, T::aldyPGx})),
              (QStringList{"fastq-to-bam", "mt-analysis", "vcf-calling", "hla-typing", "repeat-expansionhunter",
                           "pgx-report"}));
    EXPECT_EQ(PipelineRunManifestFactory::pipelineIDs(steps({T::hlaTyping, T::t1kHLATyping, T::hlaReport})),
              QStringList{"hla-typing"});
    EXPECT_EQ(PipelineRunManifestFactory::pipelineIDs({}), QStringList{"workflow"});
}

TEST(PipelineRunManifestFactory, FileNamesOfARun)
{
    // SHA-256 of the UTF-8 text "abc".
    EXPECT_EQ(
        PipelineRunManifestFactory::runBoundManifestURL(QStringLiteral("/out/"), QStringLiteral("S1"),
                                                        QStringLiteral("abc")),
        QStringLiteral("/out/S1_pipeline-run-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json"));
    EXPECT_EQ(PipelineRunManifestFactory::manifestURL(QStringLiteral("/out"), QStringLiteral("S1")),
              QStringLiteral("/out/S1_pipeline-run-manifest.json"));
    EXPECT_EQ(PipelineRunManifestFactory::checkpointURL(QStringLiteral("/state"), QStringLiteral("S1")),
              QStringLiteral("/state/S1_pipeline-checkpoint.json"));
    const QUuid run = QUuid::fromString(QStringLiteral("{8c1f1d6e-5f0b-4f7e-9d0a-2b7a1c3d4e5f}"));
    EXPECT_EQ(PipelineRunManifestFactory::journalURL(QStringLiteral("/state"), QStringLiteral("S1"), run),
              QStringLiteral("/state/S1_8C1F1D6E-5F0B-4F7E-9D0A-2B7A1C3D4E5F_pipeline-run-journal.json"));
    // A separator in the sample cannot lead a file out of its folder.
    EXPECT_EQ(PipelineRunManifestFactory::manifestURL(QStringLiteral("/out"), QStringLiteral("../S1")),
              QStringLiteral("/out/.._S1_pipeline-run-manifest.json"));
    EXPECT_TRUE(PipelineRunManifestFactory::runBoundManifestURL(QStringLiteral("/out"), QStringLiteral("a/b"),
                                                                QStringLiteral("abc"))
                    .startsWith(QStringLiteral("/out/a_b_pipeline-run-")));
}

TEST(PipelineRunManifestFactory, WorkflowManifestOfAPreset)
{
    using T = PipelineStepType;
    WorkflowPreset preset;
    preset.id = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    preset.pipelineSteps = steps({T::alignFASTQ}) + steps({T::qcCheck}, false) + steps({T::callVariants, T::qcCheck});
    const QUuid run = QUuid::createUuid();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QList<ManifestArtifact> outputs{{QStringLiteral("b"), QStringLiteral("bam"), QStringLiteral("/o/b.bam")},
                                          {QStringLiteral("a"), QStringLiteral("vcf"), QStringLiteral("/o/a.vcf.gz")}};
    const QList<ManifestToolVersion> tools{
        {QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.19")},
        {QStringLiteral("bwa"), QStringLiteral("bwa")},
        {QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.20")}};
    const QList<ManifestReferenceVersion> references{{QStringLiteral("fa"), QStringLiteral("GRCh38")},
                                                     {QStringLiteral("fa"), QStringLiteral("other")}};
    const QMap<QString, QString> parameters{{QStringLiteral("presetId"), QStringLiteral("stale")},
                                            {QStringLiteral("enabledSteps"), QStringLiteral("stale")},
                                            {QStringLiteral("outputDirectory"), QStringLiteral("/earlier")}};

    const PipelineRunManifest manifest = PipelineRunManifestFactory::workflowManifest(
        preset, PipelineRunStatus::failed, QStringLiteral("S1"), started, QStringLiteral("/o"), ToolPaths{},
        std::nullopt, parameters, std::nullopt, std::nullopt, std::nullopt, std::nullopt, run, started.addSecs(60), {},
        outputs, tools, references);

    EXPECT_EQ(manifest.runId, run.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(manifest.pipelineId, QStringLiteral("fastq-to-bam+vcf-calling+qc"));
    EXPECT_EQ(manifest.status, PipelineRunStatus::failed);
    EXPECT_EQ(manifest.schemaVersion, QStringLiteral("2.0"));
    EXPECT_EQ(manifest.finishedAt, started.addSecs(60));
    EXPECT_EQ(manifest.outputs, outputs);
    ASSERT_EQ(manifest.tools.size(), 2);
    EXPECT_EQ(manifest.tools[0].version, QStringLiteral("1.19")); // the first entry of an id wins, in place
    EXPECT_EQ(manifest.tools[1].id, QStringLiteral("bwa"));
    ASSERT_EQ(manifest.references.size(), 1);
    EXPECT_EQ(manifest.references[0].name, QStringLiteral("GRCh38"));
    EXPECT_EQ(manifest.parameters,
              (QMap<QString, QString>{{"presetId", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
                                      {"enabledSteps", "alignFASTQ,callVariants,qcCheck"},
                                      {"outputDirectory", "/earlier"}}));

    // No step enabled: the generic pipeline identifier and an empty step list.
    preset.pipelineSteps = steps({T::alignFASTQ}, false);
    const PipelineRunManifest empty = PipelineRunManifestFactory::workflowManifest(
        preset, PipelineRunStatus::running, QStringLiteral("S1"), started, QStringLiteral("/o"), ToolPaths{},
        std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, run, std::nullopt, {}, {},
        std::nullopt, std::nullopt);
    EXPECT_EQ(empty.pipelineId, QStringLiteral("workflow"));
    EXPECT_EQ(empty.parameters.value(QStringLiteral("enabledSteps"), QStringLiteral("missing")), QString());
    EXPECT_TRUE(empty.tools.isEmpty());
    EXPECT_FALSE(empty.finishedAt.has_value());
}

TEST(PipelineRunManifestFactory, InputsTakeTheFingerprintOfTheSameFile)
{
    PipelineFileFingerprint bam;
    bam.path = QStringLiteral("/data/./runs//S1.bam"); // recorded under an equivalent spelling
    bam.size = 1234;
    bam.sha256 = QString(64, u'c');
    PipelineFileFingerprint r1;
    r1.path = QStringLiteral("/data/S1_R1.fq.gz");
    r1.size = 99; // no digest yet

    const QList<ManifestArtifact> inputs = PipelineRunManifestFactory::workflowInputs(
        QStringLiteral("S1"), QStringLiteral("/out"), QStringLiteral("/data/runs/S1.bam"),
        QStringLiteral("/data/S1_R1.fq.gz"), QStringLiteral("/data/S1_R2.fq.gz"), {bam, r1});
    ASSERT_EQ(inputs.size(), 3);
    EXPECT_EQ(inputs[0],
              (ManifestArtifact{QStringLiteral("bam"), QStringLiteral("bam"), QStringLiteral("/data/runs/S1.bam"),
                                QString(64, u'c'), std::nullopt, quint64(1234)}));
    EXPECT_EQ(inputs[1],
              (ManifestArtifact{QStringLiteral("fastqR1"), QStringLiteral("fastq"), QStringLiteral("/data/S1_R1.fq.gz"),
                                std::nullopt, std::nullopt, quint64(99)}));
    EXPECT_EQ(
        inputs[2],
        (ManifestArtifact{QStringLiteral("fastqR2"), QStringLiteral("fastq"), QStringLiteral("/data/S1_R2.fq.gz")}));

    // Without any input file the sample itself stands for the input.
    EXPECT_EQ(
        PipelineRunManifestFactory::workflowInputs(QStringLiteral("S1"), QStringLiteral("/out"), std::nullopt,
                                                   std::nullopt, std::nullopt, {bam}),
        (QList<ManifestArtifact>{{QStringLiteral("sample"), QStringLiteral("sample"), QStringLiteral("/out/S1")}}));
}

class ManifestLookup : public ::testing::Test {
protected:
    QString runBound(const QString& runId) const
    {
        return PipelineRunManifestFactory::runBoundManifestURL(out, sample, runId);
    }
    QString alias() const { return PipelineRunManifestFactory::manifestURL(out, sample); }
    std::optional<PipelineRunManifest> find(const QString& runId) const
    {
        return PipelineRunManifestFactory::manifest(out, sample, runId);
    }

    test::TestRoot root;
    QString out = root.file(QStringLiteral("out"));
    QString sample = QStringLiteral("S1");
    QString run = QStringLiteral("8C1F1D6E-5F0B-4F7E-9D0A-2B7A1C3D4E5F");
};

TEST_F(ManifestLookup, FindsExactlyThatRunOfThatSample)
{
    EXPECT_FALSE(find(run).has_value());
    EXPECT_FALSE(PipelineRunManifestFactory::existingRunId(out, sample).has_value());

    // Only the alias: used when it belongs to the run.
    PipelineRunManifestWriter::write(manifestOf(run, sample), alias());
    EXPECT_EQ(find(run), manifestOf(run, sample));
    EXPECT_EQ(PipelineRunManifestFactory::existingRunId(out, sample), run);
    EXPECT_FALSE(find(run.toLower()).has_value()); // letter case counts
    EXPECT_FALSE(find(QStringLiteral("OTHER")).has_value());

    // A later run moved the alias: the earlier run is found through its own copy.
    const QString later = QStringLiteral("LATER");
    PipelineRunManifestWriter::write(manifestOf(run, sample), runBound(run));
    PipelineRunManifestWriter::write(manifestOf(later, sample), alias());
    EXPECT_EQ(find(run), manifestOf(run, sample));
    EXPECT_EQ(find(later), manifestOf(later, sample));

    // A copy of another sample under this sample's name is not accepted.
    PipelineRunManifestWriter::write(manifestOf(run, QStringLiteral("S2")), runBound(run));
    EXPECT_FALSE(find(run).has_value());
}

TEST_F(ManifestLookup, ALinkAtTheRunBoundPathIsNeverFollowedNorBypassed)
{
    PipelineRunManifestWriter::write(manifestOf(run, sample), alias());
    const QString target = root.file(QStringLiteral("elsewhere.json"));
    PipelineRunManifestWriter::write(manifestOf(run, sample), target);

    ASSERT_EQ(::symlink(QFile::encodeName(root.file(QStringLiteral("missing.json"))).constData(),
                        QFile::encodeName(runBound(run)).constData()),
              0);
    EXPECT_FALSE(find(run).has_value()); // dangling: the alias is not consulted either

    QFile::remove(runBound(run));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(runBound(run)).constData()), 0);
    EXPECT_FALSE(find(run).has_value());
}

TEST_F(ManifestLookup, TheExactReadStopsAtSixteenMebibytes)
{
    constexpr qsizetype limit = 16 * 1024 * 1024;
    struct Case {
        qsizetype size;
        bool found;
    };
    for (const Case c : {Case{limit, true}, Case{limit + 1, false}}) {
        const PipelineRunManifest manifest = sized(manifestOf(run, sample), c.size);
        PipelineRunManifestWriter::write(manifest, runBound(run));
        PipelineRunManifestWriter::write(manifest, alias());
        ASSERT_EQ(QFileInfo(runBound(run)).size(), c.size);
        EXPECT_EQ(find(run).has_value(), c.found) << c.size;
        // The plain readers' limit lies higher.
        EXPECT_EQ(PipelineRunManifestWriter::read(runBound(run)), manifest) << c.size;
        EXPECT_EQ(PipelineRunManifestFactory::existingRunId(out, sample), run) << c.size;
    }
}
