#include "Services/Pipeline/InterruptedRunDiscovery.h"

#include "Services/Pipeline/PipelineResumeBannerState.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"

#include "PipelineTestFiles.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace veltor {
namespace {

QJsonObject stepRecord(const QString& stepID)
{
    return PipelineStepCacheRecord{stepID, {}, {}, QDateTime::fromMSecsSinceEpoch(1'760'000'000'000, Qt::UTC), {{}}}
        .toJson();
}

struct Workspace {
    test::ScratchFolder scratch;
    QString output = scratch.file(QStringLiteral("out/x")).chopped(2);
    QString temp = scratch.file(QStringLiteral("tmp/x")).chopped(2);
    QString state = PipelineWorkflowStateDirectory::url(temp, output);

    QString writeCheckpoint(const QString& sample, const QStringList& steps) const
    {
        QJsonObject members;
        for (const QString& step : steps)
            members.insert(step, stepRecord(step));
        const QString path = PipelineRunManifestFactory::checkpointURL(state, sample);
        test::writeAll(path, QJsonDocument(members).toJson());
        return path;
    }

    void writeManifest(const QString& sample, const QString& runId, const QString& enabledSteps,
                       PipelineRunStatus status = PipelineRunStatus::running,
                       const QDateTime& startedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC)) const
    {
        PipelineRunManifest manifest;
        manifest.runId = runId;
        manifest.pipelineId = QStringLiteral("P");
        manifest.sampleId = sample;
        manifest.startedAt = startedAt;
        manifest.status = status;
        manifest.parameters.insert(QStringLiteral("enabledSteps"), enabledSteps);
        test::writeAll(output + QLatin1Char('/') + PipelineRunManifest::fileName(sample),
                       QJsonDocument(manifest.toJson()).toJson());
    }
};

const QString fiveSteps = QStringLiteral("alignFASTQ,callVariants,aldyPGx,expansionHunter,kildaAnalysis");

TEST(InterruptedRunDiscovery, FindsTheInterruptedRunOfTheOutputFolder)
{
    Workspace w;
    EXPECT_FALSE(InterruptedRunDiscovery::find(w.output, w.temp, {})); // no state folder yet

    const QString checkpoint =
        w.writeCheckpoint(QStringLiteral("S"), {QStringLiteral("alignFASTQ"), QStringLiteral("callVariants")});
    w.writeManifest(QStringLiteral("S"), QStringLiteral("RUN-1"), fiveSteps);
    const auto found = InterruptedRunDiscovery::find(w.output, w.temp, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sampleId, QStringLiteral("S"));
    EXPECT_EQ(found->checkpointPath, checkpoint);
    EXPECT_EQ(found->completedSteps, 2);
    EXPECT_EQ(found->totalSteps, 5);
    ASSERT_TRUE(found->manifest);
    EXPECT_EQ(found->manifest->runId, QStringLiteral("RUN-1"));

    // Dismissed: not offered again, until a new run of the sample.
    const QString key = InterruptedRunDiscovery::dismissalKey(*found);
    EXPECT_EQ(key, checkpoint + QStringLiteral("|RUN-1"));
    EXPECT_FALSE(InterruptedRunDiscovery::find(w.output, w.temp, {key}));
    w.writeManifest(QStringLiteral("S"), QStringLiteral("RUN-2"), fiveSteps);
    EXPECT_TRUE(InterruptedRunDiscovery::find(w.output, w.temp, {key}));

    InterruptedRunInfo withoutManifest = *found;
    withoutManifest.manifest.reset();
    EXPECT_EQ(InterruptedRunDiscovery::dismissalKey(withoutManifest), checkpoint + QLatin1Char('|'));
}

TEST(InterruptedRunDiscovery, OnlyRunsThatStoppedPartWay)
{
    struct Case {
        const char* name;
        QStringList recorded;
        QString enabled;
        PipelineRunStatus status;
        std::optional<qint64> completed;
        qint64 total = 0;
    };
    const QStringList two{QStringLiteral("alignFASTQ"), QStringLiteral("callVariants")};
    const Case cases[] = {
        {"all steps done", fiveSteps.split(QLatin1Char(',')), fiveSteps, PipelineRunStatus::failed, std::nullopt},
        {"only other steps", {QStringLiteral("qcCheck")}, fiveSteps, PipelineRunStatus::running, std::nullopt},
        {"succeeded", two, fiveSteps, PipelineRunStatus::succeeded, std::nullopt},
        {"cancelled", two, fiveSteps, PipelineRunStatus::cancelled, 2, 5},
        {"planned", two, fiveSteps, PipelineRunStatus::planned, 2, 5},
        {"blank after a comma drops a step", two, QStringLiteral("alignFASTQ,callVariants, aldyPGx,kildaAnalysis"),
         PipelineRunStatus::failed, 2, 3},
        {"unknown names are no steps",
         {QStringLiteral("alignFASTQ")},
         QStringLiteral("alignFASTQ,AlignFASTQ,nonsense"),
         PipelineRunStatus::failed,
         std::nullopt},
        {"empty checkpoint", {}, fiveSteps, PipelineRunStatus::failed, std::nullopt},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.writeCheckpoint(QStringLiteral("S"), c.recorded);
        w.writeManifest(QStringLiteral("S"), QStringLiteral("R"), c.enabled, c.status);
        const auto found = ResumeScanner::scan(w.state, w.output);
        EXPECT_EQ(found.has_value(), c.completed.has_value()) << c.name;
        if (found && c.completed) {
            EXPECT_EQ(found->completedSteps, *c.completed) << c.name;
            EXPECT_EQ(found->totalSteps, c.total) << c.name;
        }
    }
}

TEST(InterruptedRunDiscovery, LaterRunWinsAndDamagedFilesArePassedOver)
{
    Workspace w;
    w.writeCheckpoint(QStringLiteral("early"), {QStringLiteral("alignFASTQ")});
    w.writeManifest(QStringLiteral("early"), QStringLiteral("E"), fiveSteps, PipelineRunStatus::failed,
                    QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
    w.writeCheckpoint(QStringLiteral("late"), {QStringLiteral("alignFASTQ")});
    w.writeManifest(QStringLiteral("late"), QStringLiteral("L"), fiveSteps, PipelineRunStatus::failed,
                    QDateTime(QDate(2026, 12, 2), QTime(9, 0), Qt::UTC));
    w.writeCheckpoint(QStringLiteral("orphan"), {QStringLiteral("alignFASTQ")}); // no manifest
    EXPECT_EQ(ResumeScanner::scan(w.state, w.output)->sampleId, QStringLiteral("late"));

    // One malformed record makes the whole checkpoint unusable here.
    QJsonObject members = QJsonDocument::fromJson(
                              test::readAll(PipelineRunManifestFactory::checkpointURL(w.state, QStringLiteral("late"))))
                              .object();
    members.insert(QStringLiteral("callVariants"), QJsonObject{{QStringLiteral("stepID"), 5}});
    test::writeAll(PipelineRunManifestFactory::checkpointURL(w.state, QStringLiteral("late")),
                   QJsonDocument(members).toJson());
    EXPECT_EQ(ResumeScanner::scan(w.state, w.output)->sampleId, QStringLiteral("early"));
    EXPECT_FALSE(PipelineResumeBannerState::detect(
        PipelineRunManifestFactory::checkpointURL(w.state, QStringLiteral("late")), 5, {}));

    test::writeAll(w.output + QStringLiteral("/early_pipeline-run-manifest.json"), "{\"runId\": 1}");
    EXPECT_FALSE(ResumeScanner::scan(w.state, w.output));
}

TEST(PipelineResumeBannerState, CountsCompletedSteps)
{
    Workspace w;
    const QString path = w.writeCheckpoint(
        QStringLiteral("S"), {QStringLiteral("alignFASTQ"), QStringLiteral("callVariants"), QStringLiteral("qcCheck")});
    const QSet<QString> resumable{QStringLiteral("alignFASTQ"), QStringLiteral("callVariants"),
                                  QStringLiteral("aldyPGx")};
    using P = PipelineResumeBannerState::Progress;
    EXPECT_EQ(PipelineResumeBannerState::detect(path, 6, resumable), (P{2, 6}));
    EXPECT_EQ(PipelineResumeBannerState::detect(path, 6, {}), (P{3, 6}));
    EXPECT_FALSE(PipelineResumeBannerState::detect(path, 2, resumable)); // nothing left to do
    EXPECT_FALSE(PipelineResumeBannerState::detect(path, 6, {QStringLiteral("kildaAnalysis")}));
    EXPECT_FALSE(PipelineResumeBannerState::detect(w.state + QStringLiteral("/none_pipeline-checkpoint.json"), 6, {}));
}

TEST(PipelineWorkflowStateDirectory, NamedAfterTheResolvedOutputFolder)
{
    test::ScratchFolder scratch;
    const QString real = scratch.file(QStringLiteral("real/x")).chopped(2);
    const QString link = scratch.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString temp = scratch.path() + QStringLiteral("/tmp");
    const QString state = PipelineWorkflowStateDirectory::url(temp, real);
    const QByteArray digest = QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(state, temp + QStringLiteral("/Veltor/workflow-state/") + QString::fromLatin1(digest.left(12).toHex()));
    EXPECT_EQ(PipelineWorkflowStateDirectory::url(temp, link + QStringLiteral("/.")), state);
}

} // namespace
} // namespace veltor
