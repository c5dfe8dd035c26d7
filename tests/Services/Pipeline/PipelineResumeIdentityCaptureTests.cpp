#include "Services/Pipeline/PipelineResumeIdentityCapture.h"

#include "Services/Pipeline/PipelineResumeContext.h"
#include "Services/Pipeline/PipelineResumeGate.h"

#include "PipelineTestFiles.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace Capture = PipelineResumeIdentityCapture;

TEST(PipelineResumeIdentityCapture, InputsAreTakenOncePerFileAndSorted)
{
    test::ScratchFolder scratch;
    const QString r2 = scratch.writeFile(QStringLiteral("in/a_R2.fq"), "@r\nACGT\n+\nIIII\n");
    const QString r1 = scratch.writeFile(QStringLiteral("in/b_R1.fq"), "@r\nTTTT\n+\nIIII\n");
    const QString folder = scratch.file(QStringLiteral("in/sub/x")).chopped(2);
    const QString viaDots = scratch.path() + QStringLiteral("/in/sub/../b_R1.fq");

    const QList<PipelineFileFingerprint> metadata = Capture::captureFiles({viaDots, r1, r2, folder}, false);
    ASSERT_EQ(metadata.size(), 2);
    EXPECT_EQ(metadata[0].path, r2);
    EXPECT_EQ(metadata[1].path, r1); // standardised, taken once
    EXPECT_FALSE(metadata[0].sha256);
    const QList<PipelineFileFingerprint> strong = Capture::captureFiles({r1, r2}, true);
    EXPECT_EQ(strong[0], PipelineFileFingerprint::capture(r2));
}

TEST(PipelineResumeIdentityCapture, ToolsAndReferences)
{
    test::ScratchFolder scratch;
    const QString tool = scratch.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\n");
    const QString fasta = scratch.writeFile(QStringLiteral("ref/genome.fa"), ">chr1\nACGT\n");
    const QString toolDigest = *PipelineFileFingerprint::capture(tool)->sha256;
    const QString fastaDigest = *PipelineFileFingerprint::capture(fasta)->sha256;

    const QList<ManifestToolVersion> tools = Capture::captureTools({
        {QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("  1.16\n"), tool,
         QStringLiteral("old")},
        {QStringLiteral("samtools"), QStringLiteral("second"), QStringLiteral("9"), tool, {}},
        {QStringLiteral("bwa"), QStringLiteral("bwa"), QStringLiteral("   "), tool, {}},
        {QStringLiteral("fastp"), QStringLiteral("fastp"), QStringLiteral("1"), QString(), {}},
        {QStringLiteral("aldy"),
         QStringLiteral("aldy"),
         QStringLiteral("4"),
         scratch.path() + QStringLiteral("/bin/none"),
         {}},
    });
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0], (ManifestToolVersion{QStringLiteral("bwa"), QStringLiteral("bwa"), {}, tool, toolDigest}));
    EXPECT_EQ(tools[1],
              (ManifestToolVersion{QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.16"), tool,
                                   toolDigest}));
    EXPECT_EQ(Capture::toolIdentity(tools[0]), QStringLiteral("sha256:") + toolDigest);
    EXPECT_EQ(Capture::toolIdentity(tools[1]), QStringLiteral("version:1.16|sha256:") + toolDigest);

    const QList<ManifestReferenceVersion> references = Capture::captureReferences({
        {QStringLiteral("z-fasta"), QStringLiteral("GRCh38"), QStringLiteral("p14"), fasta, QStringLiteral("given"),
         QStringLiteral("NCBI"), QStringLiteral("2022")},
        {QStringLiteral("catalog"), QStringLiteral("catalog"), {}, {}, {}, QStringLiteral("Illumina"), {}},
        {QStringLiteral("catalog"), QStringLiteral("second"), QStringLiteral("2"), {}, {}, {}, {}},
        {QStringLiteral("bare"), QStringLiteral("bare"), {}, {}, {}, {}, {}},
        {QStringLiteral("gone"),
         QStringLiteral("gone"),
         QStringLiteral("1"),
         scratch.path() + QStringLiteral("/ref/none"),
         {},
         {},
         {}},
    });
    ASSERT_EQ(references.size(), 2);
    EXPECT_EQ(references[0].id, QStringLiteral("catalog"));
    EXPECT_EQ(Capture::referenceIdentity(references[0]), QStringLiteral("source:Illumina"));
    EXPECT_EQ(references[1].sha256, fastaDigest);
    EXPECT_EQ(Capture::referenceIdentity(references[1]),
              QStringLiteral("version:p14|sha256:%1|source:NCBI|release:2022").arg(fastaDigest));

    const PipelineResumeIdentitySnapshot snapshot = Capture::capture(
        {}, {{QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.16"), tool, {}}},
        {{QStringLiteral("z-fasta"), QStringLiteral("GRCh38"), {}, fasta, {}, {}, {}}},
        {{QStringLiteral("workflow.presetId"), QStringLiteral("P")}}, false);
    EXPECT_EQ(snapshot.toolVersions.value(QStringLiteral("samtools")),
              QStringLiteral("version:1.16|sha256:") + toolDigest);
    EXPECT_EQ(snapshot.referenceVersions.value(QStringLiteral("z-fasta")), QStringLiteral("sha256:") + fastaDigest);
    EXPECT_EQ(snapshot.parameters.value(QStringLiteral("workflow.presetId")), QStringLiteral("P"));
}

TEST(PipelineDeferredInputHash, HandsOverOnlyDigestsOfUnchangedFiles)
{
    test::ScratchFolder scratch;
    const QString kept = scratch.writeFile(QStringLiteral("in/kept.fq"), QByteArray(3 * 1024 * 1024, 'A'));
    const QString touched = scratch.writeFile(QStringLiteral("in/touched.fq"), "ACGT");
    const QString unknown = scratch.writeFile(QStringLiteral("in/unknown.fq"), "TTTT");
    const QString real = scratch.writeFile(QStringLiteral("data/linked.fq"), "GGGG");
    const QString linked = scratch.file(QStringLiteral("in/linked.fq"));
    ASSERT_TRUE(QFile::link(real, linked));

    const QList<PipelineFileFingerprint> start = Capture::captureFiles({kept, touched, linked}, false);
    test::shiftModificationTime(touched, 2); // changed before the hashing could see the start state
    const PipelineDeferredInputHash hash = PipelineDeferredInputHash::start({kept, touched, linked, unknown}, start);
    const PipelineDeferredInputHash copy = hash;

    const QList<PipelineFileFingerprint> verified = copy.verifiedFingerprints();
    ASSERT_EQ(verified.size(), 2);
    EXPECT_EQ(verified[0], PipelineFileFingerprint::capture(kept));
    EXPECT_EQ(verified[1], PipelineFileFingerprint::capture(linked));
    EXPECT_EQ(hash.verifiedFingerprints(), verified); // the same result, no second hashing

    // Changed after hashing: no longer handed over.
    test::shiftModificationTime(kept, 2);
    EXPECT_EQ(hash.verifiedFingerprints(), QList<PipelineFileFingerprint>{*PipelineFileFingerprint::capture(linked)});
}

TEST(PipelineResumeIdentityCapture, AFreshRunIsRecordedAndReusedAfterARestart)
{
    test::ScratchFolder scratch;
    const QString output = scratch.file(QStringLiteral("out/x")).chopped(2);
    const QString bam = scratch.file(QStringLiteral("in/S.bam"));
    test::makeIndexedBAM(bam);
    const QString aldy = scratch.writeFile(QStringLiteral("bin/aldy"), "#!/bin/sh\n");
    const QString checkpoint = scratch.file(QStringLiteral("state/S_pipeline-checkpoint.json"));
    const QMap<QString, QString> parameters{
        {QStringLiteral("workflow.presetId"), QStringLiteral("P")},
        {QStringLiteral("aldyPGx.implementation"), QStringLiteral("aldy-wrapper-v2")}};
    const QList<ManifestToolVersion> tools{
        {QStringLiteral("aldy"), QStringLiteral("aldy"), QStringLiteral("4.6"), aldy, {}}};

    const auto startContext = [&](const PipelineResumeIdentitySnapshot& snapshot) {
        PipelineResumeContext c;
        c.runID = QStringLiteral("RUN-1");
        c.outputDirectory = output;
        c.sampleBase = QStringLiteral("S");
        c.bamURL = bam;
        c.inputFingerprints = snapshot.inputFingerprints;
        c.parameters = snapshot.parameters;
        c.toolVersions = snapshot.toolVersions;
        c.referenceVersions = snapshot.referenceVersions;
        return c;
    };

    // First attempt: no checkpoint yet, so inputs are digested in the background.
    {
        const auto snapshot = Capture::capture({bam}, tools, {}, parameters, false);
        const auto deferred = std::optional(PipelineDeferredInputHash::start({bam}, snapshot.inputFingerprints));
        PipelineResumeContext c = startContext(snapshot);
        EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, c));
        test::writeAll(output + QStringLiteral("/S_Aldy_PGx.txt"), "CYP2D6 *1/*1\n");
        c = c.recordingSuccessfulStep(PipelineStepType::aldyPGx, bam, std::nullopt)
                .preparedForCheckpoint(PipelineStepType::aldyPGx, deferred);
        const auto cached = PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, c);
        ASSERT_TRUE(cached);
        PipelineResumeGate(checkpoint).markCompleted(*cached, QDateTime::currentDateTimeUtc());
    }
    // After a restart the checkpoint exists: inputs are digested at once.
    const auto snapshot = Capture::capture({bam}, tools, {}, parameters, true);
    const auto cached = PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, startContext(snapshot));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(
        std::holds_alternative<PipelineStepCacheDecisionCases::Hit>(PipelineResumeGate(checkpoint).decision(*cached)));
}

} // namespace
} // namespace veltor
