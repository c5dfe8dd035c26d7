// The calling command runner with the real bcftools and plain processes.

#include "Services/VariantCalling/CallingCommandRunner.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "support/ProcessMarkers.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QMutex>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

namespace veltor {
namespace {

const QString bcftools = QStringLiteral("/usr/bin/bcftools");

struct Recorded {
    QMutex mutex;
    QList<PipelineCommandPerformanceEvent> events;
    QList<PipelineCommandPerformanceEvent> take()
    {
        QMutexLocker lock(&mutex);
        return events;
    }
};

PipelineCommandExecutor recordingExecutor(Recorded& recorded)
{
    return PipelineCommandExecutor::live([&recorded](const PipelineCommandPerformanceEvent& event) {
        QMutexLocker lock(&recorded.mutex);
        recorded.events.append(event);
    });
}

TEST(CallingCommandRunner, ReturnsARealToolRunWhateverItsExitCodeAndTimesIt)
{
    test::TestRoot root;
    const QString vcf = root.writeFile(QStringLiteral("in.vcf"),
                                       "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100>\n"
                                       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                                       "chr1\t5\t.\tA\tG\t50\tPASS\t.\n");
    struct Case {
        QStringList arguments;
        bool success;
    };
    const QList<Case> cases = {
        {{bcftools, QStringLiteral("view"), QStringLiteral("-H"), vcf}, true},
        {{bcftools, QStringLiteral("view"), QStringLiteral("-H"), root.file(QStringLiteral("missing.vcf"))}, false},
    };
    for (const Case& c : cases) {
        Recorded recorded;
        const PipelineCommand command{QStringLiteral("bcftools view"), c.arguments};
        const ProcessRunner::Result result =
            CallingCommandRunner::run(recordingExecutor(recorded), command, {}, CancellationToken());
        EXPECT_EQ(result.isSuccess(), c.success) << result.combined().toStdString();
        if (c.success)
            EXPECT_TRUE(result.stdoutText.contains(QStringLiteral("chr1\t5\t.\tA\tG")));
        const auto events = recorded.take();
        ASSERT_EQ(events.size(), 1); // a failing tool is timed too, never thrown
        EXPECT_EQ(events[0].displayName, QStringLiteral("bcftools view"));
        EXPECT_EQ(events[0].arguments, c.arguments);
        EXPECT_EQ(events[0].exitCode, result.exitCode);
        EXPECT_LE(events[0].measurement.startedAt, events[0].measurement.finishedAt);
    }
}

TEST(CallingCommandRunner, CancelStopsTheWholeRunAndThrowsWithoutATiming)
{
    const QByteArray marker = "veltor-calling-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    Recorded recorded;
    const PipelineCommandExecutor executor = recordingExecutor(recorded);
    // The shell and its background child both carry the marker.
    const PipelineCommand command{QStringLiteral("sleeper"),
                                  {QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                   QStringLiteral("(exec -a %1 sleep 300) & wait").arg(QString::fromLatin1(marker))}};
    CancellationToken token;
    std::exception_ptr thrown;
    std::thread worker([&] {
        try {
            CallingCommandRunner::run(executor, command, {}, token);
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).size() >= 2; }));
    token.cancel();
    worker.join();
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(isCancellation(thrown));
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    // A stopped run's duration says nothing about the tool: not timed.
    EXPECT_TRUE(recorded.take().isEmpty());
}

TEST(CallingCommandRunner, NothingStartsForACancelledTaskAndALaunchFailureIsNotTimed)
{
    Recorded recorded;
    const PipelineCommandExecutor executor = recordingExecutor(recorded);
    CancellationToken cancelled;
    cancelled.cancel();
    bool started = false;
    const ProcessRunner::ProcessRef seen = [&started](const std::shared_ptr<ChildProcess>&) { started = true; };
    try {
        CallingCommandRunner::run(executor, {QStringLiteral("x"), {QStringLiteral("/bin/true")}}, seen, cancelled);
        ADD_FAILURE() << "a cancelled task ran its command";
    } catch (...) {
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    EXPECT_FALSE(started);

    const QStringList missingTool = {QStringLiteral("/nonexistent/veltor/tabix"), QStringLiteral("-p"),
                                     QStringLiteral("vcf")};
    try {
        CallingCommandRunner::run(executor, {QStringLiteral("tabix"), missingTool}, seen, CancellationToken());
        ADD_FAILURE() << "a missing tool gave a result";
    } catch (const std::exception& error) {
        EXPECT_FALSE(isCancellation(std::current_exception()));
        EXPECT_EQ(CallingCommandRunner::launchFailureMessage(QStringLiteral("tabix"), error),
                  QStringLiteral("tabix konnte nicht gestartet werden. Details stehen im Log; bitte Toolpfad, "
                                 "Eingaben und Referenzdateien prüfen."));
    }
    EXPECT_TRUE(recorded.take().isEmpty());
}

} // namespace
} // namespace veltor
