// What a run leaves besides its result: the complete output in the archive,
// the started/finished/launchFailed records of the process diagnostic log and
// the runtime telemetry, for the process runner and the streaming runner.
#include "Services/Process/ProcessRunner.h"

#include "Models/VeltorError.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Process/StreamingRunner.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

// A tool script with a name no other test uses, so its records can be told apart.
QString uniqueTool(const TestRoot& root, const QByteArray& body)
{
    const QString name = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::Id128).left(12) + ".sh";
    return root.writeFile(name, "#!/bin/bash\n" + body, true);
}

// The diagnostic records of one tool, by its redacted command prefix.
QList<QJsonObject> recordsOf(const QString& tool)
{
    ProcessDiagnosticLogger::flush();
    const QString prefix = QFileInfo(tool).fileName() + QStringLiteral(" (");
    QList<QJsonObject> result;
    for (const QJsonObject& object : readJsonLines(ProcessDiagnosticLogger::fileURL()).objects)
        if (object.value(QStringLiteral("command")).toString().startsWith(prefix))
            result << object;
    return result;
}

// The runtime events of one tool, by the executable field.
QList<QJsonObject> eventsOf(const QString& tool)
{
    RuntimeDiagnostics::flush();
    const QString name = QFileInfo(tool).fileName();
    QList<QJsonObject> result;
    for (const QJsonObject& object : readJsonLines(RuntimeDiagnostics::fileURL()).objects)
        if (object.value(QStringLiteral("fields")).toObject().value(QStringLiteral("executable")).toString() == name)
            result << object;
    return result;
}

QStringList names(const QList<QJsonObject>& objects, const QString& key)
{
    QStringList result;
    for (const QJsonObject& object : objects)
        result << object.value(key).toString();
    return result;
}

TEST(ProcessRunnerDiagnostics, ArchiveHoldsAllOutputWhileTheResultIsCapped)
{
    const ProcessRunner::Result result =
        ProcessRunner::run({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                            QStringLiteral("head -c 20971520 /dev/zero | tr '\\0' a; printf 'not\\377utf8' >&2")},
                           CancellationToken::none());
    EXPECT_EQ(result.stdoutText.size(), ProcessRunner::defaultMaxBufferedOutputBytes);
    EXPECT_TRUE(result.outputTruncated);
    EXPECT_FALSE(result.outputCaptureError.has_value());
    ASSERT_TRUE(result.outputFiles.contains(QStringLiteral("stdout")));
    ASSERT_TRUE(result.outputFiles.contains(QStringLiteral("stderr")));
    EXPECT_EQ(QFileInfo(result.outputFiles.value(QStringLiteral("stdout"))).size(), 20 * 1024 * 1024);
    // The archive holds the bytes unchanged, the result the decoded text.
    QFile errors(result.outputFiles.value(QStringLiteral("stderr")));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_EQ(errors.readAll(), QByteArray("not\377utf8"));
    EXPECT_EQ(result.stderrText, QStringLiteral("not\uFFFDutf8"));
    EXPECT_TRUE(result.outputFiles.value(QStringLiteral("stdout")).endsWith(QStringLiteral("-bash.stdout.log")));

    // A tool that prints nothing leaves no file.
    const ProcessRunner::Result quiet = ProcessRunner::run({QStringLiteral("/bin/true")}, CancellationToken::none());
    EXPECT_TRUE(quiet.outputFiles.isEmpty());
}

// A tool that floods standard error: the result keeps the head and the tail
// (where the reason of a failure stands) within the cap, the archive every byte.
TEST(ProcessRunnerDiagnostics, StandardErrorIsCappedToHeadAndTailWhileTheArchiveHoldsAll)
{
    constexpr qint64 flood = 40 * 1024 * 1024;
    const QString text = QStringLiteral("echo 'first: reading input' >&2; head -c %1 /dev/zero | tr '\\0' e >&2; "
                                        "echo >&2; echo 'last: disk full' >&2; echo done; exit 2")
                             .arg(flood);
    struct Case {
        const char* name;
        std::optional<qint64> cap; // none: the default
    };
    for (const Case& c : {Case{"default cap", std::nullopt}, Case{"small cap", 4096}}) {
        SCOPED_TRACE(c.name);
        ProcessRunner::Options options;
        if (c.cap)
            options.maxBufferedErrorBytes = *c.cap;
        const qint64 cap = c.cap.value_or(ProcessRunner::defaultMaxBufferedErrorBytes);
        const ProcessRunner::Result result = ProcessRunner::run(
            {QStringLiteral("/bin/bash"), QStringLiteral("-c"), text}, CancellationToken::none(), options);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_FALSE(result.terminatedBySignal);
        EXPECT_EQ(result.stdoutText, QStringLiteral("done"));
        EXPECT_FALSE(result.outputTruncated);
        EXPECT_TRUE(result.errorOutputTruncated);
        EXPECT_LE(result.stderrText.toUtf8().size(), cap);
        EXPECT_GE(result.stderrText.toUtf8().size(), cap - 8);
        EXPECT_TRUE(result.stderrText.startsWith(QStringLiteral("first: reading input\neee")));
        EXPECT_TRUE(result.stderrText.contains(QStringLiteral("eee\n[\u2026]\neee")));
        EXPECT_TRUE(result.stderrText.endsWith(QStringLiteral("eee\nlast: disk full")));
        // The error a checked run raises carries the reason.
        try {
            ProcessRunner::validateExitCode(result, QStringLiteral("tool"));
            ADD_FAILURE() << "accepted";
        } catch (const VeltorError& error) {
            const auto* failed = std::get_if<VeltorError::ProcessFailed>(&error.value());
            ASSERT_TRUE(failed);
            EXPECT_TRUE(failed->stderrTail.endsWith(QStringLiteral("last: disk full")));
        }
        ASSERT_TRUE(result.outputFiles.contains(QStringLiteral("stderr")));
        EXPECT_EQ(QFileInfo(result.outputFiles.value(QStringLiteral("stderr"))).size(),
                  qint64(qstrlen("first: reading input\n")) + flood + 1 + qint64(qstrlen("last: disk full\n")));
    }

    // Within the cap nothing is left out and nothing marked.
    ProcessRunner::Options options;
    options.maxBufferedErrorBytes = 4096;
    const ProcessRunner::Result small = ProcessRunner::run(
        {QStringLiteral("/bin/bash"), QStringLiteral("-c"), QStringLiteral("head -c 4096 /dev/zero | tr '\\0' e >&2")},
        CancellationToken::none(), options);
    EXPECT_EQ(small.stderrText, QString(4096, u'e'));
    EXPECT_FALSE(small.errorOutputTruncated);
}

TEST(ProcessRunnerDiagnostics, RunsAreRecordedStartedAndFinishedWithTheirAcceptance)
{
    TestRoot root;
    const QString tool = uniqueTool(root, "echo \"Result: ok\"; exit 3\n");
    ProcessRunner::Options options;
    options.acceptedExitCodes = {0, 3};
    options.requiredOutputMarkers = {QStringLiteral("RESULT")};
    const DiagnosticCorrelation correlation{QStringLiteral("RUN-1"), QStringLiteral("STEP-1"), std::nullopt};
    {
        DiagnosticCorrelation::Scope scope(correlation);
        const auto result =
            ProcessRunner::run({tool, QStringLiteral("secret argument")}, CancellationToken::none(), options);
        EXPECT_EQ(result.exitCode, 3);
    }
    options.requiredOutputPattern = QStringLiteral("^missing$");
    ProcessRunner::run({tool}, CancellationToken::none(), options);

    const QList<QJsonObject> records = recordsOf(tool);
    ASSERT_EQ(names(records, QStringLiteral("event")),
              (QStringList{QStringLiteral("started"), QStringLiteral("finished"), QStringLiteral("started"),
                           QStringLiteral("finished")}));
    const QString name = QFileInfo(tool).fileName();
    EXPECT_EQ(records[0].value(QStringLiteral("command")).toString(),
              name + QStringLiteral(" (1 Argumente redigiert)"));
    EXPECT_EQ(records[0].value(QStringLiteral("workingDirectory")).toString(), QStringLiteral("<lokal>"));
    EXPECT_EQ(records[0].value(QStringLiteral("processID")), records[1].value(QStringLiteral("processID")));
    EXPECT_NE(records[1].value(QStringLiteral("processID")), records[3].value(QStringLiteral("processID")));
    EXPECT_EQ(records[1].value(QStringLiteral("exitCode")).toInt(), 3);
    EXPECT_TRUE(records[1].value(QStringLiteral("acceptedExit")).toBool());
    EXPECT_FALSE(records[1].value(QStringLiteral("wasCancelled")).toBool(true));
    EXPECT_FALSE(records[3].value(QStringLiteral("acceptedExit")).toBool(true));
    EXPECT_TRUE(records[1].value(QStringLiteral("outputFiles")).toObject().contains(QStringLiteral("stdout")));
    for (const QJsonObject& record : records)
        EXPECT_FALSE(QJsonDocument(record).toJson().contains("secret")) << "arguments must never be logged";

    // The telemetry of the first run carries the caller's correlation.
    const QList<QJsonObject> events = eventsOf(tool);
    const QString processID = records[0].value(QStringLiteral("processID")).toString();
    QStringList first;
    for (const QJsonObject& event : events) {
        if (event.value(QStringLiteral("fields")).toObject().value(QStringLiteral("processID")).toString() != processID)
            continue;
        first << event.value(QStringLiteral("event")).toString();
        EXPECT_EQ(event.value(QStringLiteral("context")).toObject(), correlation.toJson());
    }
    EXPECT_EQ(first,
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.started"),
                           QStringLiteral("process.exited"), QStringLiteral("process.output_drained")}));
}

TEST(ProcessRunnerDiagnostics, LaunchFailureIsRecordedWithTheMappedErrorType)
{
    TestRoot root;
    const QString tool = root.path() + QStringLiteral("/missing-") + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_THROW(ProcessRunner::run({tool}, CancellationToken::none()), VeltorError);
    const QList<QJsonObject> records = recordsOf(tool);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("event")).toString(), QStringLiteral("launchFailed"));
    EXPECT_EQ(records[0].value(QStringLiteral("launchError")).toString(), QStringLiteral("VeltorError"));
    EXPECT_EQ(names(eventsOf(tool), QStringLiteral("event")),
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.launch_failed")}));
}

TEST(ProcessRunnerDiagnostics, CancelledRunIsRecordedAsCancelled)
{
    TestRoot root;
    OrphanReaper reaper;
    const QString tool = uniqueTool(root, "echo ready; exec sleep 1000\n");
    CancellationToken token;
    ProcessRunner::Options options;
    options.onLine = [&](const QString& line) {
        if (line == QStringLiteral("ready"))
            token.cancel();
    };
    EXPECT_THROW(ProcessRunner::run({tool}, token, options), CancellationError);
    const QList<QJsonObject> records = recordsOf(tool);
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[1].value(QStringLiteral("wasCancelled")).toBool());
    const QStringList events = names(eventsOf(tool), QStringLiteral("event"));
    EXPECT_TRUE(events.contains(QStringLiteral("process.cancel_requested")));
    for (const QJsonObject& event : eventsOf(tool))
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("process.cancel_requested")) {
            EXPECT_EQ(event.value(QStringLiteral("fields")).toObject().value(QStringLiteral("reason")).toString(),
                      QStringLiteral("task_cancelled"));
        }
}

TEST(ProcessRunnerDiagnostics, StreamingRunsAreRecordedToo)
{
    TestRoot root;
    const QString tool = uniqueTool(root, "echo line; exit 2\n");
    {
        StreamingRunner runner;
        auto stream = runner.events({tool});
        while (stream->next(generousTimeout)) {}
    }
    const QList<QJsonObject> records = recordsOf(tool);
    ASSERT_EQ(names(records, QStringLiteral("event")),
              (QStringList{QStringLiteral("started"), QStringLiteral("finished")}));
    EXPECT_EQ(records[1].value(QStringLiteral("exitCode")).toInt(), 2);
    EXPECT_FALSE(records[1].value(QStringLiteral("acceptedExit")).toBool(true));
    EXPECT_EQ(names(eventsOf(tool), QStringLiteral("event")),
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.started"),
                           QStringLiteral("process.exited"), QStringLiteral("process.output_drained")}));
}

} // namespace
} // namespace veltor::test
