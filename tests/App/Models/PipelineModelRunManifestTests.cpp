#include "WorkflowRunFixture.h"

#include "Models/ArtifactReuse.h"
#include "Services/Core/FileDigest.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace veltor {
namespace {

using namespace test;

class WorkflowRunManifest : public WorkflowRunFixture {
protected:
    // Copies the reference into the output folder, indexes it with samtools
    // and records that the index was derived from that copy.
    Override indexReferenceCopy()
    {
        const QString samtools = *tool(QStringLiteral("samtools"));
        return [this, samtools](const WorkflowStepContext& context, const CancellationToken& token,
                                PipelineStepCompletion done) {
            context.runInBackground(
                token,
                [this, samtools](const CancellationToken& runToken) {
                    const ProcessRunner::Result result =
                        ProcessRunner::run({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                            QStringLiteral("cp \"$1\" \"$2\" && \"$3\" faidx \"$2\""),
                                            QStringLiteral("sh"), fasta, copy(), samtools},
                                           runToken);
                    if (result.wasCancelled || runToken.isCancelled())
                        throw CancellationError();
                    if (!result.isSuccess())
                        throw PipelineError(PipelineError::StepFailed{result.stderrText});
                    ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(index()), ArtifactReuse::Kind::mtFASTA,
                                                             QUrl::fromLocalFile(copy()), QStringLiteral("out"),
                                                             QDateTime::currentDateTimeUtc());
                },
                [done](auto outcome) { done(outcome.error()); });
        };
    }
    QString copy() const { return out + QStringLiteral("/ref.fa"); }
    QString index() const { return out + QStringLiteral("/ref.fa.fai"); }

    static std::optional<ManifestArtifact> entryFor(const PipelineRunManifest& manifest, const QString& path)
    {
        for (const ManifestArtifact& entry : manifest.outputs)
            if (entry.path == path)
                return entry;
        return std::nullopt;
    }
};

TEST_F(WorkflowRunManifest, EachOutputIsRecordedWithDigestSizeAndFreshnessAndGoesStaleWhenItsSourceIsEdited)
{
    pipeline.workflowSteps().add(PipelineStepType::qcCheck, indexReferenceCopy());
    const WorkflowPreset workflow = preset({PipelineStepType::qcCheck});
    ASSERT_EQ(runToEnd(workflow), QStringLiteral("success"));

    const QString sample = QStringLiteral("out");
    const QString alias = PipelineRunManifestFactory::manifestURL(out, sample);
    const std::optional<PipelineRunManifest> latest = PipelineRunManifestWriter::read(alias);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->status, PipelineRunStatus::succeeded);
    EXPECT_EQ(latest->schemaVersion, QStringLiteral("2.0"));
    ASSERT_TRUE(latest->finishedAt);

    // The run-bound copy: named by the digest of the run identifier, the same
    // document as the alias, and what the exact lookup returns.
    const QString runBound = out + u'/' + sample + QStringLiteral("_pipeline-run-")
        + FileDigest::sha256Hex(latest->runId.toUtf8()) + QStringLiteral(".json");
    EXPECT_EQ(readAll(runBound), readAll(alias));
    EXPECT_EQ(PipelineRunManifestFactory::manifest(out, sample, latest->runId), latest);
    EXPECT_EQ(PipelineRunManifestFactory::existingRunId(out, sample), latest->runId);

    // Every output with the digest and size of its bytes; the derived index
    // also with its freshness, the plain copy without (it has no sidecar).
    for (const QString& path : {copy(), index()}) {
        const std::optional<ManifestArtifact> entry = entryFor(*latest, path);
        ASSERT_TRUE(entry) << path.toStdString();
        EXPECT_EQ(entry->sha256, FileDigest::sha256Hex(readAll(path))) << path.toStdString();
        EXPECT_EQ(entry->byteSize, quint64(QFileInfo(path).size())) << path.toStdString();
    }
    EXPECT_EQ(entryFor(*latest, index())->freshness, QStringLiteral("current"));
    EXPECT_EQ(entryFor(*latest, copy())->freshness, std::nullopt);
    // The run's own records are no outputs of it.
    for (const ManifestArtifact& entry : latest->outputs)
        EXPECT_FALSE(entry.path.endsWith(QLatin1String(".json"))) << entry.path.toStdString();

    // The reference copy is edited after the run: the index made from it is stale.
    {
        QFile file(copy());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(">chr3\nTTTT\n");
    }
    EXPECT_EQ(ManifestArtifact::freshnessFromSidecar(index()), QStringLiteral("stale"));
    const std::optional<ManifestArtifact> recaptured = ManifestArtifact::captureFile(
        QStringLiteral("qcCheck"), QStringLiteral("fai"), index(), CancellationToken::none());
    ASSERT_TRUE(recaptured);
    EXPECT_EQ(recaptured->freshness, QStringLiteral("stale"));
    EXPECT_EQ(recaptured->sha256, entryFor(*latest, index())->sha256); // the index itself is unchanged
    // The edited copy no longer matches what the manifest recorded of it.
    EXPECT_NE(ManifestArtifact::file(QStringLiteral("c"), QStringLiteral("fa"), copy()).sha256,
              entryFor(*latest, copy())->sha256);
    // Its source gone, the index is foreign.
    ASSERT_TRUE(QFile::remove(copy()));
    EXPECT_EQ(ManifestArtifact::freshnessFromSidecar(index()), QStringLiteral("foreign"));
}

TEST_F(WorkflowRunManifest, ARunsManifestIsReadBackOnlyFromASoundFileOfThatRun)
{
    pipeline.workflowSteps().add(PipelineStepType::qcCheck, indexReferenceCopy());
    ASSERT_EQ(runToEnd(preset({PipelineStepType::qcCheck})), QStringLiteral("success"));
    const QString sample = QStringLiteral("out");
    const std::optional<QString> runId = PipelineRunManifestFactory::existingRunId(out, sample);
    ASSERT_TRUE(runId);
    const QString runBound = PipelineRunManifestFactory::runBoundManifestURL(out, sample, *runId);
    const QByteArray sound = readAll(runBound);
    ASSERT_TRUE(PipelineRunManifestFactory::manifest(out, sample, *runId));

    // Whatever stands at the run-bound path is judged alone: the alias of the
    // same run is not consulted in its place.
    for (const auto& c : specialFileCases) {
        ASSERT_TRUE(QFile::remove(runBound));
        ASSERT_TRUE(plantSpecialFile(c.kind, runBound, 16 * 1024 * 1024 + 1)) << c.what;
        runWithWatchdog(c.what, {runBound},
                        [&] { EXPECT_FALSE(PipelineRunManifestFactory::manifest(out, sample, *runId)) << c.what; });
        removeSpecialFile(runBound);
        writeText(runBound, sound);
    }
    const QByteArray fractional = QByteArray(sound).replace("Z\"", ".5Z\"");
    ASSERT_NE(fractional, sound);
    for (const QByteArray& bad : {QByteArray("{ not json"), QByteArray("{}"), fractional,
                                  QByteArray(sound).replace("\"succeeded\"", "\"done\"")}) {
        writeText(runBound, bad);
        EXPECT_FALSE(PipelineRunManifestFactory::manifest(out, sample, *runId)) << bad.left(40).toStdString();
    }
    writeText(runBound, sound);
    EXPECT_TRUE(PipelineRunManifestFactory::manifest(out, sample, *runId));
    EXPECT_FALSE(PipelineRunManifestFactory::manifest(out, sample, runId->toLower()));
}

} // namespace
} // namespace veltor
