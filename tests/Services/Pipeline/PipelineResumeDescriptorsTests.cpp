#include "Services/Pipeline/PipelineResumeContext.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QString digestA = QString(64, QLatin1Char('a'));
const QString digestB = QString(64, QLatin1Char('B'));
const QString digestC = QString(64, QLatin1Char('c'));
const QDateTime time1 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

PipelineFileFingerprint full(const QString& path, const QString& digest)
{
    return {path, 100, time1, digest};
}

// A run with every tool and reference a resumable step can ask for.
PipelineResumeContext context()
{
    PipelineResumeContext c;
    c.runID = QStringLiteral("RUN-1");
    c.outputDirectory = QStringLiteral("/out");
    c.sampleBase = QStringLiteral("S");
    c.bamURL = QStringLiteral("/in/S.bam");
    c.fastqR1URL = QStringLiteral("/in/R1.fq.gz");
    c.fastqR2URL = QStringLiteral("/in/R2.fq.gz");
    c.inputFingerprints = {full(QStringLiteral("/in/S.bam"), digestA), full(QStringLiteral("/in/R2.fq.gz"), digestB),
                           full(QStringLiteral("/in/R1.fq.gz"), digestC)};
    c.parameters = {
        {QStringLiteral("workflow.presetId"), QStringLiteral("PRESET")},
        {QStringLiteral("workflow.appVersion"), QStringLiteral("1.0")},
        {QStringLiteral("alignFASTQ.implementation"), QStringLiteral("fastp-bwa-picard-v2")},
        {QStringLiteral("alignFASTQ.aligner"), QStringLiteral("bwa")},
        {QStringLiteral("alignFASTQ.markdup"), QStringLiteral("samtools")},
        {QStringLiteral("callVariants.implementation"), QStringLiteral("bcftools-mpileup-call-v2")},
        {QStringLiteral("callVariants.threads"), QStringLiteral("4")},
        {QStringLiteral("aldyPGx.implementation"), QStringLiteral("aldy-wrapper-v2")},
        {QStringLiteral("expansionHunter.implementation"), QStringLiteral("expansionhunter-catalog-v2")},
        {QStringLiteral("kildaAnalysis.implementation"), QStringLiteral("kilda-nextflow-v2")},
    };
    for (const char* tool : {"bwa", "minimap2", "samtools", "picard", "java", "fastp", "bcftools", "tabix", "aldy",
                             "expansionhunter", "kilda", "nextflow", "jellyfish", "bedtools", "python3"})
        c.toolVersions.insert(QLatin1String(tool), QStringLiteral("version:1|sha256:") + digestA);
    for (const char* reference :
         {"alignFASTQ.reference-fasta", "alignFASTQ.reference-fai", "alignFASTQ.reference-dict",
          "callVariants.reference-fasta", "callVariants.reference-fai", "expansionhunter-reference",
          "expansionhunter-catalog", "kilda-pipeline", "kilda-kiv2-kmers", "kilda-normalization-kmers"})
        c.referenceVersions.insert(QLatin1String(reference), QStringLiteral("sha256:") + digestB);
    return c;
}

TEST(PipelineResumeDescriptors, CachedStepOfEachResumableStep)
{
    const PipelineResumeContext c = context();
    const auto align = PipelineResumeDescriptors::cachedStep(PipelineStepType::alignFASTQ, c);
    ASSERT_TRUE(align);
    EXPECT_EQ(align->id, QStringLiteral("alignFASTQ"));
    EXPECT_EQ(align->outputs,
              (QList<PipelineArtifact>{{PipelineArtifactKind::bam, QStringLiteral("/out/S.markdup.bam")}}));
    EXPECT_TRUE(align->requiresIndexes);
    EXPECT_EQ(align->fingerprint.runID, QStringLiteral("RUN-1"));
    // The FASTQ pair, sorted by path; the BAM does not take part.
    EXPECT_EQ(align->fingerprint.inputFiles,
              (QList<PipelineFileFingerprint>{full(QStringLiteral("/in/R1.fq.gz"), digestC),
                                              full(QStringLiteral("/in/R2.fq.gz"), digestB)}));
    EXPECT_EQ(align->fingerprint.toolVersions.keys(), (QStringList{QStringLiteral("bwa"), QStringLiteral("samtools")}));
    EXPECT_EQ(align->fingerprint.referenceVersions.keys(),
              (QStringList{QStringLiteral("alignFASTQ.reference-fai"), QStringLiteral("alignFASTQ.reference-fasta")}));
    EXPECT_FALSE(align->fingerprint.parameters.contains(QStringLiteral("callVariants.threads")));
    EXPECT_TRUE(align->fingerprint.parameters.contains(QStringLiteral("workflow.appVersion")));

    const auto call = PipelineResumeDescriptors::cachedStep(PipelineStepType::callVariants, c);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->fingerprint.inputFiles, QList<PipelineFileFingerprint>{full(QStringLiteral("/in/S.bam"), digestA)});
    EXPECT_EQ(call->outputs[0].path, QStringLiteral("/out/S_variants.vcf.gz"));

    const auto kilda = PipelineResumeDescriptors::cachedStep(PipelineStepType::kildaAnalysis, c);
    ASSERT_TRUE(kilda);
    EXPECT_EQ(kilda->fingerprint.inputFiles.size(), 2); // the FASTQ pair wins over the BAM
    EXPECT_FALSE(kilda->requiresIndexes);

    for (PipelineStepType step : {PipelineStepType::aldyPGx, PipelineStepType::expansionHunter})
        EXPECT_TRUE(PipelineResumeDescriptors::cachedStep(step, c)) << toRaw(step).toStdString();
    EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(PipelineStepType::hlaTyping, c));

    PipelineResumeContext noRun = c;
    noRun.runID.clear();
    EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, noRun)->fingerprint.runID);
}

TEST(PipelineResumeDescriptors, NoIdentityWithoutEverythingItNeeds)
{
    struct Case {
        const char* name;
        PipelineStepType step;
        std::function<void(PipelineResumeContext&)> change;
    };
    const auto withDigest = [](const QString& digest) {
        return [digest](PipelineResumeContext& c) { c.inputFingerprints[0].sha256 = digest; };
    };
    const Case cases[] = {
        {"R2 without R1", PipelineStepType::alignFASTQ, [](auto& c) { c.fastqR1URL.reset(); }},
        {"no BAM", PipelineStepType::callVariants, [](auto& c) { c.bamURL.reset(); }},
        {"BAM without digest", PipelineStepType::aldyPGx, withDigest(QString())},
        {"63 hex digits", PipelineStepType::aldyPGx, withDigest(QString(63, QLatin1Char('a')))},
        {"65 hex digits", PipelineStepType::aldyPGx, withDigest(QString(65, QLatin1Char('a')))},
        {"not hex", PipelineStepType::aldyPGx, withDigest(QString(63, QLatin1Char('a')) + QLatin1Char('g'))},
        {"no digest at all", PipelineStepType::aldyPGx, [](auto& c) { c.inputFingerprints[0].sha256.reset(); }},
        {"BAM fingerprinted twice", PipelineStepType::aldyPGx,
         [](auto& c) { c.inputFingerprints.append(c.inputFingerprints[0]); }},
        {"BAM not fingerprinted", PipelineStepType::aldyPGx, [](auto& c) { c.inputFingerprints.removeFirst(); }},
        {"blank tool version", PipelineStepType::aldyPGx,
         [](auto& c) { c.toolVersions[QStringLiteral("aldy")] = QStringLiteral("  \n"); }},
        {"missing tool", PipelineStepType::callVariants,
         [](auto& c) { c.toolVersions.remove(QStringLiteral("tabix")); }},
        {"missing reference", PipelineStepType::expansionHunter,
         [](auto& c) { c.referenceVersions.remove(QStringLiteral("expansionhunter-catalog")); }},
        {"blank optional reference", PipelineStepType::kildaAnalysis,
         [](auto& c) { c.referenceVersions[QStringLiteral("kilda-rsids")] = QStringLiteral(" "); }},
        {"picard needs the dictionary", PipelineStepType::alignFASTQ,
         [](auto& c) {
             c.parameters[QStringLiteral("alignFASTQ.markdup")] = QStringLiteral("picard");
             c.referenceVersions.remove(QStringLiteral("alignFASTQ.reference-dict"));
         }},
        {"empty preset", PipelineStepType::aldyPGx,
         [](auto& c) { c.parameters[QStringLiteral("workflow.presetId")] = QString(); }},
        {"no implementation", PipelineStepType::aldyPGx,
         [](auto& c) { c.parameters.remove(QStringLiteral("aldyPGx.implementation")); }},
    };
    for (const Case& c : cases) {
        PipelineResumeContext changed = context();
        c.change(changed);
        EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(c.step, changed)) << c.name;
    }

    // Upper-case hex is strong; "Picard" is not "picard"; a stray tool is ignored.
    PipelineResumeContext c = context();
    c.inputFingerprints[0].sha256 = digestA.toUpper();
    c.parameters[QStringLiteral("alignFASTQ.markdup")] = QStringLiteral("Picard");
    c.referenceVersions.remove(QStringLiteral("alignFASTQ.reference-dict"));
    EXPECT_TRUE(PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, c));
    const auto align = PipelineResumeDescriptors::cachedStep(PipelineStepType::alignFASTQ, c);
    ASSERT_TRUE(align);
    EXPECT_FALSE(align->fingerprint.toolVersions.contains(QStringLiteral("picard")));
    c.toolVersions.insert(QStringLiteral("extra"), QStringLiteral("version:9"));
    EXPECT_EQ(PipelineResumeDescriptors::cachedStep(PipelineStepType::alignFASTQ, c), align);
}

TEST(PipelineResumeContext, TheCurrentAlignmentMovesOnlyWithAlignment)
{
    const PipelineResumeContext c = context();
    const PipelineFileFingerprint newBAM = full(QStringLiteral("/out/S.markdup.bam"), digestC);

    const PipelineResumeContext aligned =
        c.recordingSuccessfulStep(PipelineStepType::alignFASTQ, QStringLiteral("/out/S.markdup.bam"), newBAM);
    EXPECT_EQ(aligned.bamURL, QStringLiteral("/out/S.markdup.bam"));
    EXPECT_EQ(aligned.inputFingerprints,
              (QList<PipelineFileFingerprint>{c.inputFingerprints[1], c.inputFingerprints[2], newBAM}));
    EXPECT_EQ(c.recordingSuccessfulStep(PipelineStepType::callVariants, QStringLiteral("/x.bam"), newBAM), c);

    // The same BAM without a fingerprint loses its fingerprint.
    const PipelineResumeContext unfingerprinted = c.withBAMURL(QStringLiteral("/in/./S.bam"), std::nullopt);
    EXPECT_EQ(unfingerprinted.inputFingerprints.size(), 2);
    EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, unfingerprinted));

    const auto cached = PipelineResumeDescriptors::cachedStep(PipelineStepType::alignFASTQ, c);
    ASSERT_TRUE(cached);
    const PipelineResumeSkipTransition skipped =
        c.transitionAfterSkipping(PipelineStepType::alignFASTQ, *cached, newBAM);
    EXPECT_EQ(skipped.bamURLToAdopt, QStringLiteral("/out/S.markdup.bam"));
    EXPECT_EQ(skipped.context, aligned);
    PipelineCachedStep withoutBAM = *cached;
    withoutBAM.outputs.clear();
    EXPECT_EQ(c.transitionAfterSkipping(PipelineStepType::alignFASTQ, withoutBAM, newBAM),
              (PipelineResumeSkipTransition{c, {}}));
}

TEST(PipelineResumeContext, UpgradesMetadataFingerprintsOnlyWhenTheyMatch)
{
    PipelineResumeContext c = context();
    for (PipelineFileFingerprint& f : c.inputFingerprints)
        f.sha256.reset();
    QList<PipelineFileFingerprint> verified = {full(QStringLiteral("/in/S.bam"), digestA),
                                               full(QStringLiteral("/in/R1.fq.gz"), digestC)};
    verified[1].size = 101; // changed since the start
    const PipelineResumeContext upgraded = c.upgradingInputFingerprints(verified);
    EXPECT_EQ(upgraded.inputFingerprints[0].sha256, digestA);
    EXPECT_FALSE(upgraded.inputFingerprints[1].sha256);
    EXPECT_FALSE(upgraded.inputFingerprints[2].sha256);
    EXPECT_TRUE(PipelineResumeDescriptors::cachedStep(PipelineStepType::aldyPGx, upgraded));
    EXPECT_FALSE(PipelineResumeDescriptors::cachedStep(PipelineStepType::alignFASTQ, upgraded));

    // Nothing to wait for after a step that cannot be resumed, or without hashing.
    EXPECT_EQ(c.preparedForCheckpoint(PipelineStepType::qcCheck, std::nullopt), c);
    EXPECT_EQ(c.preparedForCheckpoint(PipelineStepType::aldyPGx, std::nullopt), c);
}

} // namespace
} // namespace veltor
