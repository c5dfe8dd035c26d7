#include "Services/Pipeline/PipelineStepCacheStore.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineResumeGate.h"
#include "Services/Pipeline/VeltorPipelineError.h"

#include "PipelineTestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace PipelineStepCacheDecisionCases;

const QByteArray vcfText = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=5000>\n"
                           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                           "chr1\t100\t.\tA\tG\t50\tPASS\tDP=10\n";

// The output folder of a run of sample "S" with the outputs of three steps.
struct RunFolder {
    test::ScratchFolder root;
    QString out = root.path() + QStringLiteral("/out");
    QString checkpoint = root.path() + QStringLiteral("/state/S_pipeline-checkpoint.json");
    QString bam = out + QStringLiteral("/S.markdup.bam");
    QString vcf = out + QStringLiteral("/S_variants.vcf.gz");
    QString report = out + QStringLiteral("/S_Aldy_PGx.txt");

    RunFolder()
    {
        QDir().mkpath(out);
        test::makeIndexedBAM(bam);
        test::makeBGZF(vcf, vcfText);
        test::runTool(QStringLiteral("/usr/bin/tabix"), {QStringLiteral("-p"), QStringLiteral("vcf"), vcf});
        test::writeAll(report, "CYP2D6 *1/*2\n");
    }

    static PipelineStepFingerprint fingerprint(const QString& step)
    {
        PipelineStepFingerprint f;
        f.runID = QStringLiteral("RUN-1");
        f.inputFiles = {{QStringLiteral("/data/S_R1.fastq.gz"), 1000,
                         QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), QString(64, QLatin1Char('b'))}};
        f.parameters = {{QStringLiteral("workflow.presetId"), QStringLiteral("P")},
                        {step + QStringLiteral(".implementation"), QStringLiteral("v2")}};
        f.toolVersions = {
            {QStringLiteral("samtools"), QStringLiteral("version:1.16|sha256:") + QString(64, QLatin1Char('c'))}};
        f.referenceVersions = {{QStringLiteral("ref"), QStringLiteral("sha256:") + QString(64, QLatin1Char('d'))}};
        return f;
    }

    PipelineCachedStep align() const
    {
        return {QStringLiteral("alignFASTQ"),
                QStringLiteral("alignFASTQ"),
                std::nullopt,
                {},
                {{PipelineArtifactKind::bam, bam}},
                fingerprint(QStringLiteral("alignFASTQ")),
                true};
    }
    PipelineCachedStep call() const
    {
        return {QStringLiteral("callVariants"),
                QStringLiteral("callVariants"),
                std::nullopt,
                {},
                {{PipelineArtifactKind::vcfGZ, vcf}},
                fingerprint(QStringLiteral("callVariants")),
                true};
    }
    PipelineCachedStep aldy() const
    {
        return {QStringLiteral("aldyPGx"),
                QStringLiteral("aldyPGx"),
                std::nullopt,
                {},
                {{PipelineArtifactKind::textReport, report}},
                fingerprint(QStringLiteral("aldyPGx")),
                false};
    }
};

const QDateTime completed = QDateTime::fromMSecsSinceEpoch(1'760'000'000'250, Qt::UTC);

TEST(PipelineResumeGate, RunKilledMidwayResumesFromTheFirstChangedStep)
{
    RunFolder run;
    {
        PipelineResumeGate first(run.checkpoint);
        EXPECT_EQ(first.decision(run.align()), PipelineStepCacheDecision(Miss{}));
        first.markCompleted(run.align(), completed);
        first.markCompleted(run.call(), completed);
        // The program was killed before aldyPGx finished.
    }
    {
        PipelineResumeGate restarted(run.checkpoint);
        EXPECT_EQ(restarted.decision(run.align()), PipelineStepCacheDecision(Hit{run.align().outputs}));
        EXPECT_EQ(restarted.decision(run.call()), PipelineStepCacheDecision(Hit{run.call().outputs}));
        EXPECT_EQ(restarted.decision(run.aldy()), PipelineStepCacheDecision(Miss{}));
    }

    // The variant calls were rewritten after the interruption: alignment is
    // still reused, calling runs again.
    test::makeBGZF(run.vcf, vcfText + "chr1\t200\t.\tC\tT\t40\tPASS\tDP=9\n");
    PipelineResumeGate again(run.checkpoint);
    EXPECT_EQ(again.decision(run.align()), PipelineStepCacheDecision(Hit{run.align().outputs}));
    EXPECT_EQ(again.decision(run.call()),
              PipelineStepCacheDecision(Stale{QStringLiteral("Output provenance changed")}));

    // A changed setting of the step makes it stale whatever its outputs.
    PipelineCachedStep changedAlign = run.align();
    changedAlign.fingerprint.parameters.insert(QStringLiteral("alignFASTQ.threads"), QStringLiteral("8"));
    EXPECT_EQ(again.decision(changedAlign), PipelineStepCacheDecision(Stale{QStringLiteral("Fingerprint changed")}));

    // The output deleted.
    QFile::remove(run.bam);
    EXPECT_EQ(again.decision(run.align()),
              PipelineStepCacheDecision(Stale{QStringLiteral("Output provenance changed")}));
}

TEST(PipelineResumeGate, TruncatedBlockCompressedOutputsAreNotReused)
{
    for (const bool truncateBAM : {true, false}) {
        RunFolder run;
        const QString path = truncateBAM ? run.bam : run.vcf;
        test::writeAll(path, test::readAll(path).chopped(28)); // the end-of-file block is gone
        PipelineResumeGate gate(run.checkpoint);
        const PipelineCachedStep step = truncateBAM ? run.align() : run.call();
        gate.markCompleted(step, completed);
        // The store alone would reuse it: the file is exactly as recorded.
        EXPECT_TRUE(std::holds_alternative<Hit>(gate.store().decision(step)));
        const QString name = truncateBAM ? QStringLiteral("S.markdup.bam") : QStringLiteral("S_variants.vcf.gz");
        EXPECT_EQ(gate.decision(step),
                  PipelineStepCacheDecision(Stale{QStringLiteral("BGZF EOF fehlt (%1)").arg(name)}));
    }
}

TEST(PipelineResumeGate, ABAMWithAMissingOrForeignIndexIsNotReused)
{
    RunFolder run;
    const QString foreign = run.root.path() + QStringLiteral("/other.bam");
    test::makeIndexedBAM(foreign, 3);
    const QString ownIndex = run.bam + QStringLiteral(".bai");
    const QString replacedIndex = run.out + QStringLiteral("/S.markdup.bai");
    const QString upperIndex = run.out + QStringLiteral("/S.markdup.BAI");
    const QByteArray good = test::readAll(ownIndex);
    const QByteArray bad = test::readAll(foreign + QStringLiteral(".bai"));

    PipelineResumeGate gate(run.checkpoint);
    gate.markCompleted(run.align(), completed);
    EXPECT_EQ(gate.decision(run.align()), PipelineStepCacheDecision(Hit{run.align().outputs}));

    QFile::remove(ownIndex);
    EXPECT_EQ(gate.decision(run.align()),
              PipelineStepCacheDecision(
                  Stale{QStringLiteral("Missing required artifact: S.markdup.bam.bai for S.markdup.bam")}));

    // Only the upper-case index, and it belongs to another BAM.
    test::writeAll(upperIndex, bad);
    EXPECT_EQ(gate.decision(run.align()),
              PipelineStepCacheDecision(Stale{QStringLiteral("BAM/BAI-Inhalt nicht valide")}));
    test::writeAll(upperIndex, good);
    EXPECT_EQ(gate.decision(run.align()), PipelineStepCacheDecision(Hit{run.align().outputs}));

    // "<bam>.bai" is examined before "<stem>.bai".
    test::writeAll(ownIndex, good);
    test::writeAll(replacedIndex, bad);
    EXPECT_EQ(gate.decision(run.align()), PipelineStepCacheDecision(Hit{run.align().outputs}));
    test::writeAll(ownIndex, bad);
    test::writeAll(replacedIndex, good);
    EXPECT_EQ(gate.decision(run.align()),
              PipelineStepCacheDecision(Stale{QStringLiteral("BAM/BAI-Inhalt nicht valide")}));

    // The alignment was redone against another reference and recorded, but
    // the index left beside it is the older one of the earlier BAM.
    QFile::remove(replacedIndex);
    QFile::remove(upperIndex);
    test::makeIndexedBAM(run.bam, 4);
    test::writeAll(ownIndex, good);
    gate.markCompleted(run.align(), completed);
    EXPECT_EQ(gate.decision(run.align()),
              PipelineStepCacheDecision(Stale{QStringLiteral("BAM/BAI-Inhalt nicht valide")}));
}

TEST(PipelineStepCacheStore, EveryPartOfTheFingerprintCounts)
{
    RunFolder run;
    PipelineStepCacheStore store(std::nullopt, ArtifactValidator::live());
    store.markCompleted(run.aldy(), completed);
    ASSERT_EQ(store.decision(run.aldy()), PipelineStepCacheDecision(Hit{run.aldy().outputs}));

    const std::function<void(PipelineStepFingerprint&)> changes[] = {
        [](PipelineStepFingerprint& f) { f.runID.reset(); },
        [](PipelineStepFingerprint& f) { f.runID = QStringLiteral("RUN-2"); },
        [](PipelineStepFingerprint& f) { f.inputFiles[0].size += 1; },
        [](PipelineStepFingerprint& f) { f.inputFiles[0].sha256.reset(); },
        [](PipelineStepFingerprint& f) {
            f.inputFiles[0].modificationTime = f.inputFiles[0].modificationTime->addMSecs(1);
        },
        [](PipelineStepFingerprint& f) { f.inputFiles.append(f.inputFiles[0]); },
        [](PipelineStepFingerprint& f) { f.parameters[QStringLiteral("workflow.appVersion")] = QStringLiteral("2"); },
        [](PipelineStepFingerprint& f) { f.toolVersions[QStringLiteral("samtools")] = QStringLiteral("version:1.17"); },
        [](PipelineStepFingerprint& f) { f.referenceVersions.clear(); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        PipelineCachedStep step = run.aldy();
        changes[i](step.fingerprint);
        EXPECT_EQ(store.decision(step), PipelineStepCacheDecision(Stale{QStringLiteral("Fingerprint changed")})) << i;
    }

    // Same outputs, other order.
    PipelineCachedStep twoOutputs = run.aldy();
    twoOutputs.id = QStringLiteral("two");
    twoOutputs.outputs.append({PipelineArtifactKind::textReport, run.out + QStringLiteral("/extra.txt")});
    test::writeAll(twoOutputs.outputs[1].path, "x");
    store.markCompleted(twoOutputs, completed);
    std::swap(twoOutputs.outputs[0], twoOutputs.outputs[1]);
    EXPECT_EQ(store.decision(twoOutputs), PipelineStepCacheDecision(Stale{QStringLiteral("Output set changed")}));

    // Touched, same content.
    test::shiftModificationTime(run.report, 3);
    EXPECT_EQ(store.decision(run.aldy()),
              PipelineStepCacheDecision(Stale{QStringLiteral("Output provenance changed")}));
}

TEST(PipelineStepCacheStore, WritesTheCheckpointFileFormat)
{
    RunFolder run;
    PipelineStepCacheStore store(run.checkpoint, ArtifactValidator::live());
    PipelineCachedStep noOutputs{
        QStringLiteral("qc"), QStringLiteral("qc"), std::nullopt, {}, {}, RunFolder::fingerprint("qc"), false};
    noOutputs.fingerprint.runID.reset();
    store.markCompleted(noOutputs, completed);
    store.markCompleted(run.aldy(), completed);
    EXPECT_EQ(store.decision(noOutputs), PipelineStepCacheDecision(Hit{}));

    const QJsonObject file = QJsonDocument::fromJson(test::readAll(run.checkpoint)).object();
    EXPECT_EQ(file.keys(), (QStringList{QStringLiteral("aldyPGx"), QStringLiteral("qc")}));
    const QJsonObject qc = file.value(QStringLiteral("qc")).toObject();
    EXPECT_EQ(qc.value(QStringLiteral("outputPaths")).toArray(), QJsonArray());
    EXPECT_EQ(qc.value(QStringLiteral("outputFingerprints")).toArray(), QJsonArray());
    EXPECT_FALSE(qc.value(QStringLiteral("fingerprint")).toObject().contains(QStringLiteral("runID")));
    EXPECT_DOUBLE_EQ(qc.value(QStringLiteral("completedAt")).toDouble(), json::toReferenceSeconds(completed));
    const QJsonObject aldy = file.value(QStringLiteral("aldyPGx")).toObject();
    EXPECT_EQ(aldy.value(QStringLiteral("fingerprint")).toObject().value(QStringLiteral("runID")).toString(),
              QStringLiteral("RUN-1"));
    const QJsonObject output = aldy.value(QStringLiteral("outputFingerprints")).toArray().at(0).toObject();
    EXPECT_EQ(output.value(QStringLiteral("path")).toString(), run.report);
    EXPECT_EQ(output.value(QStringLiteral("sha256")).toString().size(), 64);
    EXPECT_TRUE(output.value(QStringLiteral("modificationTime")).isDouble());

    // A member is looked up under its name, whatever its "stepID" says.
    QJsonObject renamed = file;
    renamed.insert(QStringLiteral("aldyRenamed"), aldy);
    renamed.remove(QStringLiteral("aldyPGx"));
    test::writeAll(run.checkpoint, QJsonDocument(renamed).toJson());
    PipelineStepCacheStore reloaded(run.checkpoint, ArtifactValidator::live());
    PipelineCachedStep lookedUp = run.aldy();
    lookedUp.id = QStringLiteral("aldyRenamed");
    EXPECT_EQ(reloaded.decision(lookedUp), PipelineStepCacheDecision(Hit{lookedUp.outputs}));
    EXPECT_EQ(reloaded.decision(run.aldy()), PipelineStepCacheDecision(Miss{}));

    // Records of older files without provenance are not trusted.
    QJsonObject old = aldy;
    old.remove(QStringLiteral("outputFingerprints"));
    test::writeAll(run.checkpoint, QJsonDocument(QJsonObject{{QStringLiteral("aldyPGx"), old}}).toJson());
    EXPECT_EQ(PipelineStepCacheStore(run.checkpoint, ArtifactValidator::live()).decision(run.aldy()),
              PipelineStepCacheDecision(Stale{QStringLiteral("Output provenance missing")}));
}

QStringList corruptCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("S_pipeline-checkpoint.corrupt-*.json")}, QDir::Files);
}

TEST(PipelineStepCacheStore, DamagedCheckpointKeepsTheReadableRecordsAndIsCopiedAside)
{
    RunFolder run;
    const QString state = QFileInfo(run.checkpoint).absolutePath();
    {
        PipelineStepCacheStore store(run.checkpoint, ArtifactValidator::live());
        store.markCompleted(run.align(), completed);
        store.markCompleted(run.aldy(), completed);
    }
    QJsonObject file = QJsonDocument::fromJson(test::readAll(run.checkpoint)).object();
    QJsonObject damaged = file.value(QStringLiteral("alignFASTQ")).toObject();
    damaged.remove(QStringLiteral("fingerprint"));
    file.insert(QStringLiteral("alignFASTQ"), damaged);
    const QByteArray damagedBytes = QJsonDocument(file).toJson();
    test::writeAll(run.checkpoint, damagedBytes);

    PipelineStepCacheStore store(run.checkpoint, ArtifactValidator::live());
    EXPECT_EQ(store.decision(run.aldy()), PipelineStepCacheDecision(Hit{run.aldy().outputs}));
    EXPECT_EQ(store.decision(run.align()), PipelineStepCacheDecision(Miss{}));
    const QStringList copies = corruptCopies(state);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(test::readAll(state + QLatin1Char('/') + copies[0]), damagedBytes);
    EXPECT_EQ(test::readAll(run.checkpoint), damagedBytes); // left in place until the next write

    store.markCompleted(run.call(), completed);
    const QJsonObject rewritten = QJsonDocument::fromJson(test::readAll(run.checkpoint)).object();
    EXPECT_EQ(rewritten.keys(), (QStringList{QStringLiteral("aldyPGx"), QStringLiteral("callVariants")}));

    for (const QByteArray& unusable : {QByteArray("[1, 2]"), QByteArray("not json")}) {
        QDir(state).removeRecursively();
        test::writeAll(run.checkpoint, unusable);
        PipelineStepCacheStore empty(run.checkpoint, ArtifactValidator::live());
        EXPECT_EQ(empty.decision(run.aldy()), PipelineStepCacheDecision(Miss{}));
        EXPECT_EQ(corruptCopies(state).size(), 1) << unusable.toStdString();
    }

    // An empty object is a complete, empty store.
    QDir(state).removeRecursively();
    test::writeAll(run.checkpoint, "{}");
    PipelineStepCacheStore fresh(run.checkpoint, ArtifactValidator::live());
    EXPECT_TRUE(corruptCopies(state).isEmpty());
}

TEST(PipelineStepCacheStore, FailuresToRecord)
{
    RunFolder run;
    // An output that cannot be fingerprinted: nothing is recorded.
    PipelineStepCacheStore store(run.checkpoint, ArtifactValidator::live());
    store.markCompleted(run.aldy(), completed);
    const auto before = store.record(QStringLiteral("aldyPGx"));
    QFile::remove(run.report);
    try {
        store.markCompleted(run.aldy(), completed.addSecs(60));
        ADD_FAILURE() << "recording a step without its output should fail";
    } catch (const VeltorPipelineError& error) {
        EXPECT_EQ(error,
                  VeltorPipelineError(VeltorPipelineError::InvalidArtifact{
                      QStringLiteral("aldyPGx"), QStringLiteral("Output provenance could not be captured")}));
    }
    EXPECT_EQ(store.record(QStringLiteral("aldyPGx")), before);

    // The checkpoint cannot be written: the record still counts for this run.
    const QString blocker = run.root.writeFile(QStringLiteral("blocker"), "file, not folder");
    PipelineStepCacheStore unwritable(blocker + QStringLiteral("/state/S_pipeline-checkpoint.json"),
                                      ArtifactValidator::live());
    try {
        unwritable.markCompleted(run.call(), completed);
        ADD_FAILURE() << "the write should fail";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
    EXPECT_EQ(unwritable.decision(run.call()), PipelineStepCacheDecision(Hit{run.call().outputs}));
}

TEST(PipelineStepCacheStore, ValidatorVerdictsBecomeStaleReasons)
{
    RunFolder run;
    // A validator that reports every file as empty.
    PipelineStepCacheStore store(std::nullopt, ArtifactValidator([](const QString&) {
                                     return ArtifactValidator::Metadata{true, 0};
                                 }));
    store.markCompleted(run.aldy(), completed);
    EXPECT_EQ(store.decision(run.aldy()),
              PipelineStepCacheDecision(Stale{QStringLiteral("Empty artifact: S_Aldy_PGx.txt")}));

    PipelineStepCacheStore live(std::nullopt, ArtifactValidator::live());
    PipelineCachedStep misnamed = run.aldy();
    misnamed.outputs[0].kind = PipelineArtifactKind::jsonReport;
    live.markCompleted(misnamed, completed);
    EXPECT_EQ(live.decision(misnamed),
              PipelineStepCacheDecision(Stale{QStringLiteral("Invalid extension for S_Aldy_PGx.txt; expected .json")}));
}

} // namespace
} // namespace veltor
