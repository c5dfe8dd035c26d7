#include "Services/Pipeline/PipelineRunJournalStore.h"
#include "Services/Pipeline/PipelineRunJournalWriter.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/WorkflowTerminationState.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

using Status = PipelineRunJournalStepStatus;
using Reason = WorkflowTerminationReason;

QDateTime at(int second)
{
    return QDateTime(QDate(2025, 3, 1), QTime(8, 15, second), Qt::UTC);
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fixture {
    TestRoot root;
    QUuid runID = QUuid::createUuid();
    QList<QUuid> stepIDs{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    QString path = PipelineRunManifestFactory::journalURL(root.file(QStringLiteral("state/0123abcd")),
                                                          QStringLiteral("S1"), runID);
    int writes = 0;
    bool failWrites = false;

    std::unique_ptr<PipelineRunJournalStore> makeStore(int stepCount = 4)
    {
        QList<PipelineRunJournalStep> steps;
        for (int i = 0; i < stepCount; ++i)
            steps.append({stepIDs[i], i == 0 ? QStringLiteral("alignFASTQ") : QStringLiteral("callVariants")});
        PipelineFileFingerprint input{root.file(QStringLiteral("in/r1.fastq.gz")), 42, at(7), std::nullopt};
        return std::make_unique<PipelineRunJournalStore>(
            path, runID, QUuid::createUuid(), QStringLiteral("S1"), at(0), QList{input},
            QMap<QString, QString>{{QStringLiteral("samtools"), QStringLiteral("1.16")}},
            QMap<QString, QString>{{QStringLiteral("hs38"), QStringLiteral("GRCh38")}},
            QMap<QString, QString>{{QStringLiteral("presetId"), QStringLiteral("x")}}, steps,
            [this](const PipelineRunJournal& journal, const QString& target) {
                if (failWrites)
                    throw PosixError(ENOSPC, target);
                ++writes;
                PipelineRunJournalWriter::write(journal, target);
            });
    }
    PipelineRunJournal onDisk() const { return PipelineRunJournal::decode(fileContent(path)); }
};

TEST(PipelineRunJournal, FileNameAndEncoding)
{
    Fixture fixture;
    EXPECT_EQ(QFileInfo(fixture.path).fileName(),
              QStringLiteral("S1_") + fixture.runID.toString(QUuid::WithoutBraces).toUpper()
                  + QStringLiteral("_pipeline-run-journal.json"));
    EXPECT_EQ(QFileInfo(fixture.path).absolutePath(), fixture.root.file(QStringLiteral("state/0123abcd")));
    EXPECT_EQ(
        QFileInfo(PipelineRunManifestFactory::journalURL(QStringLiteral("/s"), QStringLiteral("a/../b"), fixture.runID))
            .absolutePath(),
        QStringLiteral("/s"));

    auto store = fixture.makeStore();
    EXPECT_FALSE(QFile::exists(fixture.path));
    store->start();
    store->transition(fixture.stepIDs[0], Status::failed, at(9), QStringLiteral("Fehler"));
    const QByteArray text = fileContent(fixture.path);
    const QByteArray topLevel[] = {"\"finishedAt\"",  "\"inputs\"",   "\"outputs\"",
                                   "\"parameters\"",  "\"presetID\"", "\"referenceVersions\"",
                                   "\"runID\"",       "\"sampleID\"", "\"schemaVersion\"",
                                   "\"startedAt\"",   "\"steps\"",    "\"termination\"",
                                   "\"toolVersions\""};
    qsizetype last = -1;
    for (const QByteArray& key : topLevel) {
        if (key == "\"finishedAt\"") {
            EXPECT_FALSE(text.contains("\n    \"finishedAt\"")) << "absent until finished";
            continue;
        }
        const qsizetype position = text.indexOf("\n    " + key);
        EXPECT_GT(position, last) << key.constData();
        last = position;
    }
    EXPECT_TRUE(text.contains("\"startedAt\": \"2025-03-01T08:15:00Z\""));
    EXPECT_TRUE(text.contains("\"modificationTime\": \"2025-03-01T08:15:07Z\""));
    EXPECT_TRUE(text.contains("\"runID\": \"" + fixture.runID.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    EXPECT_TRUE(text.contains(fixture.root.file(QStringLiteral("in/r1.fastq.gz")).toUtf8()));
    EXPECT_FALSE(text.contains("\\/"));
    EXPECT_FALSE(text.contains("null"));
    EXPECT_TRUE(text.contains("\"termination\": \"running\""));

    const PipelineRunJournal read = fixture.onDisk();
    EXPECT_EQ(read, store->journal());

    // Unknown members are ignored; unknown status texts are refused.
    QJsonObject object = QJsonDocument::fromJson(text).object();
    object.insert(QStringLiteral("extra"), 1);
    EXPECT_EQ(PipelineRunJournal::fromJson(object), read);
    object.insert(QStringLiteral("termination"), QStringLiteral("paused"));
    EXPECT_THROW(PipelineRunJournal::fromJson(object), JsonDecodeError);
}

TEST(PipelineRunJournal, StepTransitions)
{
    Fixture fixture;
    auto store = fixture.makeStore();
    store->transition(fixture.stepIDs[0], Status::running, at(1)); // before start: ignored
    EXPECT_EQ(fixture.writes, 0);
    store->start();
    store->start();
    EXPECT_EQ(fixture.writes, 1);

    store->transition(QUuid::createUuid(), Status::running, at(1));
    EXPECT_EQ(fixture.writes, 1);

    const QUuid id = fixture.stepIDs[0];
    store->transition(id, Status::running, at(1));
    store->transition(id, Status::failed, at(2), QStringLiteral("kaputt"));
    EXPECT_EQ(fixture.onDisk().steps[0].error, QStringLiteral("kaputt"));
    store->transition(id, Status::running, at(3));
    PipelineRunJournalStep step = fixture.onDisk().steps[0];
    EXPECT_EQ(step.startedAt, at(1));
    EXPECT_EQ(step.finishedAt, at(2)); // kept while running again
    EXPECT_EQ(step.error, std::nullopt);
    store->transition(id, Status::completed, at(4));
    step = fixture.onDisk().steps[0];
    EXPECT_EQ(step.status, Status::completed);
    EXPECT_EQ(step.startedAt, at(1));
    EXPECT_EQ(step.finishedAt, at(4));

    // A failed write throws and leaves the journal as it was; the next write
    // does not contain the failed change.
    fixture.failWrites = true;
    EXPECT_THROW(store->transition(fixture.stepIDs[1], Status::running, at(5)), PosixError);
    EXPECT_EQ(store->journal().steps[1].status, Status::waiting);
    EXPECT_EQ(fixture.onDisk(), store->journal());
    fixture.failWrites = false;
    store->transition(fixture.stepIDs[2], Status::cached, at(6));
    EXPECT_EQ(fixture.onDisk().steps[1].status, Status::waiting);
    EXPECT_EQ(fixture.onDisk().steps[2].status, Status::cached);
}

TEST(PipelineRunJournal, FinishClosesOpenStepsByReason)
{
    struct Case {
        Reason reason;
        Status waiting;   // what a waiting step not in the completed set becomes
        Status completed; // what a running step in the completed set becomes
    };
    const Case cases[] = {
        {Reason::cancelled, Status::cancelled, Status::cancelled},
        {Reason::failed, Status::skipped, Status::skipped},
        {Reason::completed, Status::waiting, Status::completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.reason).data());
        Fixture fixture;
        auto store = fixture.makeStore();
        store->start();
        store->transition(fixture.stepIDs[0], Status::failed, at(1), QStringLiteral("x"));
        store->transition(fixture.stepIDs[1], Status::running, at(2));
        // step 2 waits; step 3 runs and is not in the completed set
        store->transition(fixture.stepIDs[3], Status::running, at(3));
        const ManifestArtifact output{QStringLiteral("alignFASTQ"), QStringLiteral("bam"),
                                      fixture.root.file(QStringLiteral("out/S1.bam"))};
        store->finish(Reason::running, at(9), {output}, {}); // ignored
        EXPECT_EQ(store->journal().termination, Reason::running);
        store->finish(c.reason, at(10), {output}, {fixture.stepIDs[1]});

        const PipelineRunJournal journal = fixture.onDisk();
        EXPECT_EQ(journal.termination, c.reason);
        EXPECT_EQ(journal.finishedAt, at(10));
        EXPECT_EQ(journal.outputs, QList{output});
        EXPECT_EQ(journal.steps[0].status, Status::failed);
        EXPECT_EQ(journal.steps[0].finishedAt, at(1));
        EXPECT_EQ(journal.steps[0].error, QStringLiteral("x"));
        EXPECT_EQ(journal.steps[1].status, c.completed);
        EXPECT_EQ(journal.steps[1].finishedAt, at(10));
        EXPECT_EQ(journal.steps[2].status, c.waiting);
        EXPECT_EQ(journal.steps[3].status, c.reason == Reason::completed ? Status::running : c.waiting);

        // Finished: later events and a second finish change nothing.
        const int writes = fixture.writes;
        store->transition(fixture.stepIDs[2], Status::running, at(11));
        store->finish(Reason::failed, at(12), {}, {});
        EXPECT_EQ(fixture.writes, writes);

        // Only completed → cancelled/failed is revised, and only the termination changes.
        store->revisePublicationTermination(Reason::cancelled);
        PipelineRunJournal revised = fixture.onDisk();
        if (c.reason == Reason::completed) {
            EXPECT_EQ(revised.termination, Reason::cancelled);
            revised.termination = Reason::completed;
            EXPECT_EQ(revised, journal);
        } else {
            EXPECT_EQ(revised, journal);
            EXPECT_EQ(fixture.writes, writes);
        }
    }
}

TEST(PipelineRunJournal, RunWithoutStepsAndUnwritableFolder)
{
    Fixture fixture;
    auto store = fixture.makeStore(0);
    store->start();
    store->finish(Reason::completed, at(5), {}, {});
    const QJsonObject object = QJsonDocument::fromJson(fileContent(fixture.path)).object();
    EXPECT_TRUE(object.value(QStringLiteral("steps")).toArray().isEmpty());
    EXPECT_TRUE(object.value(QStringLiteral("outputs")).toArray().isEmpty());
    EXPECT_TRUE(object.value(QStringLiteral("steps")).isArray());

    // A file in place of the state folder: start fails and nothing counts as started.
    const QString blocked = fixture.root.writeFile(QStringLiteral("blocked"), "x");
    PipelineRunJournalStore unwritable(blocked + QStringLiteral("/S1_journal.json"), QUuid::createUuid(),
                                       QUuid::createUuid(), QStringLiteral("S1"), at(0), {}, {}, {}, {}, {});
    EXPECT_THROW(unwritable.start(), PosixError);
    EXPECT_FALSE(unwritable.hasStarted());
}

TEST(WorkflowTerminationState, FirstTerminalReasonWins)
{
    WorkflowTerminationState state;
    state.finalize(Reason::running);
    EXPECT_EQ(state.reason(), Reason::running);
    state.cancel();
    state.fail();
    state.finalize(Reason::completed);
    EXPECT_EQ(state.reason(), Reason::cancelled);

    WorkflowTerminationState failed;
    failed.fail();
    failed.finalize(Reason::completed);
    EXPECT_EQ(failed.reason(), Reason::failed);

    EXPECT_TRUE(permitsCompletionEffects(Reason::completed));
    EXPECT_FALSE(permitsCompletionEffects(Reason::cancelled));
    EXPECT_EQ(manifestStatus(Reason::running), PipelineRunStatus::running);
    EXPECT_EQ(manifestStatus(Reason::completed), PipelineRunStatus::succeeded);
    EXPECT_EQ(manifestStatus(Reason::cancelled), PipelineRunStatus::cancelled);
    EXPECT_EQ(manifestStatus(Reason::failed), PipelineRunStatus::failed);
}

} // namespace
} // namespace veltor::test
