// Pipeline commands, their timed execution, the bounded performance recorder
// with its summaries, and the pipeline error's messages.
#include "Services/Pipeline/PipelineCommandExecutor.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelinePerformanceRecorder.h"
#include "Services/Pipeline/VeltorPipelineError.h"
#include "TestProcesses.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltor::test {
namespace {

using namespace std::chrono_literals;
using TimePoint = PipelineCommandMeasurement::TimePoint;

const TimePoint epoch = TimePoint(std::chrono::seconds(1'800'000'000));

PipelineCommandPerformanceEvent event(const QString& name, double seconds, qint32 exitCode = 0)
{
    const auto start = epoch;
    const auto finish = start + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
    return {name, {QStringLiteral("/usr/bin/") + name}, exitCode, {start, finish}};
}

// A clock that advances by the given steps on each call.
PipelineCommandExecutor::Clock steppingClock(std::shared_ptr<TimePoint> now, TimePoint::duration step)
{
    return [now, step] {
        const TimePoint current = *now;
        *now += step;
        return current;
    };
}

TEST(PipelineCommand, LogLineQuotesArgumentsWithBlanksOnly)
{
    const PipelineCommand command{
        QStringLiteral("samtools faidx reference"),
        {QStringLiteral("/usr/bin/samtools"), QStringLiteral("faidx"), QStringLiteral("/data/my ref.fa")}};
    EXPECT_EQ(command.logLine(), QStringLiteral("$ /usr/bin/samtools faidx \"/data/my ref.fa\""));
}

TEST(PipelineCommandMeasurement, BackwardsClockCountsAsZero)
{
    EXPECT_DOUBLE_EQ((PipelineCommandMeasurement{epoch, epoch + 2500ms}).elapsedSeconds(), 2.5);
    EXPECT_EQ((PipelineCommandMeasurement{epoch, epoch - 3s}).elapsedSeconds(), 0.0);
}

TEST(PipelineCommandResult, NoMeasurementMeansNoEvent)
{
    PipelineCommandResult result{{QStringLiteral("x"), {QStringLiteral("/bin/x")}}, {}, std::nullopt};
    EXPECT_FALSE(result.performanceEvent().has_value());
    result.processResult.exitCode = 7;
    result.measurement = PipelineCommandMeasurement{epoch, epoch + 1s};
    const auto made = result.performanceEvent();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(
        *made,
        (PipelineCommandPerformanceEvent{QStringLiteral("x"), {QStringLiteral("/bin/x")}, 7, {epoch, epoch + 1s}}));
}

TEST(PipelinePerformanceRecorder, KeepsTheNewestEventsUpToTheLimit)
{
    PipelinePerformanceRecorder recorder;
    EXPECT_EQ(recorder.limit(), 200);
    for (int i = 1; i <= 201; ++i)
        recorder.record(event(QString::number(i), 1));
    ASSERT_EQ(recorder.events().size(), 200);
    EXPECT_EQ(recorder.events().front().displayName, QStringLiteral("2"));
    EXPECT_EQ(recorder.events().back().displayName, QStringLiteral("201"));

    PipelinePerformanceRecorder none(0);
    none.record(event(QStringLiteral("a"), 1));
    EXPECT_TRUE(none.events().isEmpty());
}

TEST(PipelinePerformanceRecorder, SummariesGroupByNameAndOrderByTotalThenName)
{
    using Summary = PipelineCommandPerformanceSummary;
    struct Case {
        const char* name;
        QList<PipelineCommandPerformanceEvent> events;
        QList<Summary> expected;
    };
    const QList<Case> cases{
        {"empty", {}, {}},
        {"grouped",
         {event(QStringLiteral("A"), 2.5), event(QStringLiteral("B"), 5.0), event(QStringLiteral("A"), 4.0)},
         {{QStringLiteral("A"), 2, 6.5, 4.0}, {QStringLiteral("B"), 1, 5.0, 5.0}}},
        {"equal totals by name",
         {event(QStringLiteral("samtools"), 3), event(QStringLiteral("bwa"), 3)},
         {{QStringLiteral("bwa"), 1, 3, 3}, {QStringLiteral("samtools"), 1, 3, 3}}},
        {"backwards clock contributes nothing",
         {{QStringLiteral("C"), {}, 0, {epoch, epoch - 5s}}, event(QStringLiteral("C"), 1.25)},
         {{QStringLiteral("C"), 2, 1.25, 1.25}}},
        {"names compared exactly",
         {event(QStringLiteral("x"), 1), event(QStringLiteral("X"), 2)},
         {{QStringLiteral("X"), 1, 2, 2}, {QStringLiteral("x"), 1, 1, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PipelinePerformanceRecorder::summariesByCommand(c.events), c.expected) << c.name;

    const Summary summary{QStringLiteral("bwa"), 3, 0.1 + 0.2, 0.2};
    EXPECT_EQ(Summary::fromJson(summary.toJson()), summary);
}

TEST(PipelineCommandExecutor, TimesTheRunAndHandsTheEventToTheSink)
{
    auto now = std::make_shared<TimePoint>(epoch);
    QStringList seenArguments;
    std::optional<QString> seenFolder;
    bool lineHandlerPassed = false;
    QList<PipelineCommandPerformanceEvent> sunk;
    const PipelineCommandExecutor executor(
        [&](const QStringList& arguments, const std::optional<QString>& folder, const ProcessRunner::ProcessRef&,
            const ProcessRunner::LineHandler& onLine, const CancellationToken&) {
            seenArguments = arguments;
            seenFolder = folder;
            lineHandlerPassed = bool(onLine);
            return ProcessRunner::Result(QStringLiteral("out"), QStringLiteral("err"), 3, false, false);
        },
        steppingClock(now, 4s), [&](const PipelineCommandPerformanceEvent& e) { sunk.append(e); });

    const PipelineCommand command{QStringLiteral("bcftools stats VCF"),
                                  {QStringLiteral("/usr/bin/bcftools"), QStringLiteral("stats")}};
    const PipelineRunContext context{QStringLiteral("/tmp/work"), {}, [](const QString&) {}};
    const PipelineCommandResult result = executor.run(command, context, CancellationToken::none());

    EXPECT_EQ(seenArguments, command.arguments);
    EXPECT_EQ(seenFolder, context.workingDirectory);
    EXPECT_TRUE(lineHandlerPassed);
    // A non-zero exit is a normal result with its event.
    EXPECT_EQ(result.processResult.exitCode, 3);
    EXPECT_EQ(result.command, command);
    ASSERT_TRUE(result.measurement.has_value());
    EXPECT_DOUBLE_EQ(result.measurement->elapsedSeconds(), 4.0);
    ASSERT_EQ(sunk.size(), 1);
    EXPECT_EQ(sunk.front(), *result.performanceEvent());
}

TEST(PipelineCommandExecutor, RunnerFailurePassesThroughWithoutEvent)
{
    auto now = std::make_shared<TimePoint>(epoch);
    int sunk = 0;
    const PipelineCommandExecutor executor(
        [](const QStringList&, const std::optional<QString>&, const ProcessRunner::ProcessRef&,
           const ProcessRunner::LineHandler&,
           const CancellationToken&) -> ProcessRunner::Result { throw CancellationError(); },
        steppingClock(now, 1s), [&](const PipelineCommandPerformanceEvent&) { ++sunk; });
    EXPECT_THROW(executor.run({QStringLiteral("x"), {QStringLiteral("/bin/x")}}, {}, CancellationToken::none()),
                 CancellationError);
    EXPECT_EQ(sunk, 0);
}

TEST(PipelineCommandExecutor, FailOnNonZeroExitThrowsAfterRecording)
{
    auto now = std::make_shared<TimePoint>(epoch);
    int sunk = 0;
    const PipelineCommandExecutor executor(
        [](const QStringList&, const std::optional<QString>&, const ProcessRunner::ProcessRef&,
           const ProcessRunner::LineHandler&,
           const CancellationToken&) { return ProcessRunner::Result({}, QStringLiteral("boom"), 2, false, false); },
        steppingClock(now, 1s), [&](const PipelineCommandPerformanceEvent&) { ++sunk; });
    try {
        executor.run({QStringLiteral("x"), {QStringLiteral("/bin/x"), QStringLiteral("a b")}}, {},
                     CancellationToken::none(), true);
        ADD_FAILURE() << "no error";
    } catch (const VeltorPipelineError& error) {
        EXPECT_EQ(error,
                  VeltorPipelineError(
                      VeltorPipelineError::CommandFailed{QStringLiteral("/bin/x \"a b\""), 2, QStringLiteral("boom")}));
    }
    EXPECT_EQ(sunk, 1);
}

TEST(PipelineCommandExecutor, LiveExecutorRunsRealProcessesWithoutSink)
{
    OrphanReaper reaper;
    const PipelineCommandExecutor executor = PipelineCommandExecutor::live();
    EXPECT_FALSE(executor.hasPerformanceSink());
    QStringList lines;
    PipelineRunContext context;
    context.onLine = [&](const QString& line) { lines.append(line); };
    const PipelineCommandResult result =
        executor.run({QStringLiteral("shell"),
                      {QStringLiteral("/bin/bash"), QStringLiteral("-c"), QStringLiteral("echo hello; exit 4")}},
                     context, CancellationToken::none());
    EXPECT_EQ(result.processResult.exitCode, 4);
    EXPECT_EQ(result.processResult.stdoutText, QStringLiteral("hello"));
    EXPECT_TRUE(lines.contains(QStringLiteral("hello")));
    EXPECT_TRUE(result.performanceEvent().has_value());

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(executor.run({QStringLiteral("true"), {QStringLiteral("/bin/true")}}, {}, cancelled),
                 CancellationError);
}

TEST(VeltorPipelineError, MessagesAndJson)
{
    const Language previous = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    using E = VeltorPipelineError;
    const QList<std::pair<E, QString>> cases{
        {E(E::MissingInput{QStringLiteral("R1.fastq.gz")}), QStringLiteral("Eingabe fehlt: R1.fastq.gz")},
        {E(E::MissingTool{QStringLiteral("bwa")}), QStringLiteral("Tool fehlt: bwa")},
        {E(E::MissingReference{QStringLiteral("GRCh38")}), QStringLiteral("Referenz fehlt: GRCh38")},
        {E(E::CommandFailed{QStringLiteral("/usr/bin/samtools sort %1"), 2, QStringLiteral(" [E::x] bad \n")}),
         QStringLiteral("Kommando fehlgeschlagen (2): /usr/bin/samtools sort %1 \u00B7  [E::x] bad \n")},
        {E(E::InvalidArtifact{QStringLiteral("alignFASTQ"), E::provenanceFailureReason()}),
         QStringLiteral("Artefakt ungültig: alignFASTQ \u00B7 Output provenance could not be captured")},
        {E(E::Cancelled{}), QStringLiteral("Prozess abgebrochen.")},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.errorDescription(), message);
        EXPECT_EQ(E::fromJson(error.toJson()), error) << QJsonDocument(error.toJson()).toJson().toStdString();
        EXPECT_EQ(error.isCancellation(), error.caseName() == "cancelled");
    }
    EXPECT_NE(E(E::MissingTool{QStringLiteral("a")}), E(E::MissingInput{QStringLiteral("a")}));
    Localization::setInterfaceLanguage(previous);
}

} // namespace
} // namespace veltor::test
