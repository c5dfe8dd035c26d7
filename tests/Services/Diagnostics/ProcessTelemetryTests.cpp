#include "Services/Diagnostics/ProcessTelemetry.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticEventStore.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "TestProcesses.h"
#include "TestRoot.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace veltor {
namespace {

using Fields = QMap<QString, QString>;

struct Event {
    QString name;
    Fields fields;
    QJsonObject context;
};

// Telemetry of one run into a private store, read back in sequence order.
class TelemetryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_root.path() + QStringLiteral("/runtime.jsonl");
        m_store = std::make_unique<DiagnosticEventStore>(m_path, QStringLiteral("SESSION"), 100'000, 100'000'000,
                                                         [](const QString&) {});
    }

    std::vector<Event> events()
    {
        m_store->flush();
        std::vector<Event> result;
        for (const QJsonObject& object : test::readJsonLines(m_path).objects) {
            Event event{object.value(QStringLiteral("event")).toString(),
                        {},
                        object.value(QStringLiteral("context")).toObject()};
            const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                event.fields.insert(it.key(), it.value().toString());
            result.push_back(event);
        }
        return result;
    }

    static QStringList names(const std::vector<Event>& events)
    {
        QStringList result;
        for (const Event& event : events)
            result.append(event.name);
        return result;
    }

    test::TestRoot m_root;
    QString m_path;
    std::unique_ptr<DiagnosticEventStore> m_store;
    const QUuid m_id = QUuid::createUuid();
    const QStringList m_arguments{QStringLiteral("/usr/bin/samtools"), QStringLiteral("sort"),
                                  QStringLiteral("/home/anna/NA12878.bam")};
};

TEST_F(TelemetryFixture, ALaunchFailureEndsTheRunAfterTwoEvents)
{
    const DiagnosticCorrelation correlation{QStringLiteral("RUN"), QStringLiteral("STEP"), QStringLiteral("TRY")};
    {
        ProcessTelemetry telemetry(m_id, m_arguments, m_root.path(), correlation, m_store.get());
        telemetry.launchFailed(PosixError(ENOENT, QStringLiteral("/usr/bin/samtools")));
        telemetry.didStart(1234);
        telemetry.requestCancellation(QString::fromLatin1(ProcessTelemetry::taskCancelled));
        telemetry.terminated(1234, 0, false);
    }
    const auto all = events();
    ASSERT_EQ(names(all),
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.launch_failed")}));
    EXPECT_EQ(all[0].fields,
              (Fields{{QStringLiteral("argumentCount"), QStringLiteral("2")},
                      {QStringLiteral("executable"), QStringLiteral("samtools")},
                      {QStringLiteral("processID"), json::uuidText(m_id)}}));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("errorDomain")), QStringLiteral("POSIX"));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("errorCode")), QString::number(ENOENT));
    EXPECT_TRUE(all[1].fields.contains(QStringLiteral("durationMilliseconds")));
    for (const Event& event : all)
        EXPECT_EQ(DiagnosticCorrelation::fromJson(event.context), correlation);
}

TEST_F(TelemetryFixture, AShortRunHasStartExitAndDrainButNoSamples)
{
    test::SpawnedProcess process({QStringLiteral("/bin/true")});
    {
        ProcessTelemetry telemetry(m_id, m_arguments, m_root.path(), std::nullopt, m_store.get());
        telemetry.didStart(process.pid());
        ASSERT_TRUE(process.wait());
        telemetry.terminated(process.pid(), 0, false);
        telemetry.requestCancellation(QString::fromLatin1(ProcessTelemetry::userRequested));
        ProcessRunner::Result result(QString(), QString(), 0, false, true);
        result.outputFiles = {{QStringLiteral("stdout"), QStringLiteral("/x")}};
        result.outputCaptureError = QStringLiteral("disk full");
        telemetry.outputDrained(result);
    }
    const auto all = events();
    ASSERT_EQ(names(all),
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.started"),
                           QStringLiteral("process.exited"), QStringLiteral("process.output_drained")}));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("pid")), QString::number(process.pid()));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("pidRole")), QStringLiteral("supervisor"));
    EXPECT_EQ(all[2].fields.value(QStringLiteral("exitCode")), QStringLiteral("0"));
    EXPECT_EQ(all[2].fields.value(QStringLiteral("terminatedBySignal")), QStringLiteral("false"));
    EXPECT_EQ(all[2].fields.value(QStringLiteral("cancellationRequested")), QStringLiteral("false"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("outputTruncated")), QStringLiteral("true"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("outputCaptureComplete")), QStringLiteral("false"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("archiveCount")), QStringLiteral("1"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("wasCancelled")), QStringLiteral("false"));
    EXPECT_TRUE(all[0].context.isEmpty()) << "no correlation, no context";
}

TEST_F(TelemetryFixture, AnExitWithoutAStartStillFollowsAStartEvent)
{
    {
        ProcessTelemetry telemetry(m_id, {}, m_root.path(), std::nullopt, m_store.get());
        telemetry.requestCancellation(QString::fromLatin1(ProcessTelemetry::taskCancelled));
        telemetry.requestCancellation(QString::fromLatin1(ProcessTelemetry::streamCancelled));
        telemetry.terminated(4321, SIGTERM, true);
        telemetry.terminated(4321, SIGTERM, true);
    }
    const auto all = events();
    ASSERT_EQ(names(all),
              (QStringList{QStringLiteral("process.launch_requested"), QStringLiteral("process.cancel_requested"),
                           QStringLiteral("process.started"), QStringLiteral("process.exited")}));
    EXPECT_EQ(all[0].fields.value(QStringLiteral("executable")), QStringLiteral("process"));
    EXPECT_EQ(all[0].fields.value(QStringLiteral("argumentCount")), QStringLiteral("0"));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("pid")), QStringLiteral("not_started"));
    EXPECT_EQ(all[1].fields.value(QStringLiteral("reason")), QStringLiteral("task_cancelled"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("terminatedBySignal")), QStringLiteral("true"));
    EXPECT_EQ(all[3].fields.value(QStringLiteral("cancellationRequested")), QStringLiteral("true"));
}

// A stand-in supervisor with 40 sleeping children: one tick samples it and 32
// of them, and says the snapshot was limited.
TEST_F(TelemetryFixture, SamplesTheSupervisorAndAtMostThirtyTwoDescendants)
{
    test::OrphanReaper reaper;
    test::SpawnedProcess supervisor({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                     QStringLiteral("for i in $(seq 40); do sleep 60 & done; while :; do :; done")});
    ASSERT_TRUE(test::waitUntil([&] { return ProcessInfo::children(supervisor.pid()).size() == 40; }));
    {
        ProcessTelemetry telemetry(m_id, m_arguments, m_root.path(), std::nullopt, m_store.get(),
                                   std::chrono::milliseconds(100));
        telemetry.didStart(supervisor.pid());
        ASSERT_TRUE(test::waitUntil([&] { return events().size() >= 2 + 2 * (1 + 32 + 1); })) << "two ticks";
        telemetry.terminated(supervisor.pid(), SIGKILL, true);
        const size_t ended = events().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(events().size(), ended) << "no sample after the exit";
    }
    ::kill(supervisor.pid(), SIGKILL);
    supervisor.wait();

    const auto all = events();
    std::vector<std::vector<Event>> ticks;
    for (const Event& event : all) {
        if (event.fields.value(QStringLiteral("sampleScope")) == u"supervisor_pid")
            ticks.emplace_back();
        // A tick ends with its limit notice; the exit and later ticks follow it.
        if (!ticks.empty()
            && (ticks.back().empty() || ticks.back().back().name != u"process.resource_snapshot_limited"))
            ticks.back().push_back(event);
    }
    ASSERT_GE(ticks.size(), 2u);
    static const QRegularExpression percent(QStringLiteral("^[0-9]+\\.[0-9]{2}$"));
    for (size_t tick = 0; tick < 2; ++tick) {
        const auto& sample = ticks[tick];
        ASSERT_EQ(sample.size(), 1u + 32u + 1u) << "tick " << tick;
        const Fields& own = sample.front().fields;
        EXPECT_EQ(own.value(QStringLiteral("pid")), QString::number(supervisor.pid()));
        EXPECT_GT(own.value(QStringLiteral("residentBytes")).toLongLong(), 0);
        EXPECT_TRUE(own.contains(QStringLiteral("memoryPressure")));
        EXPECT_EQ(own.value(QStringLiteral("thermalState")), QStringLiteral("0"));
        EXPECT_GT(own.value(QStringLiteral("workingVolumeAvailableBytes")).toLongLong(), 0);
        EXPECT_EQ(own.contains(QStringLiteral("cpuPercent")), tick == 1) << "only from the second sample on";
        if (tick == 1) {
            EXPECT_TRUE(percent.match(own.value(QStringLiteral("cpuPercent"))).hasMatch());
        }
        for (size_t i = 1; i <= 32; ++i) {
            const Fields& child = sample[i].fields;
            EXPECT_EQ(sample[i].name, QStringLiteral("process.resources"));
            EXPECT_EQ(child.value(QStringLiteral("sampleScope")), QStringLiteral("descendant_snapshot"));
            EXPECT_EQ(child.value(QStringLiteral("parentPID")), QString::number(supervisor.pid()));
            EXPECT_EQ(child.value(QStringLiteral("supervisorPID")), QString::number(supervisor.pid()));
            EXPECT_EQ(child.value(QStringLiteral("sampledExecutable")), QStringLiteral("sleep"));
            EXPECT_EQ(child.contains(QStringLiteral("cpuPercent")), tick == 1);
        }
        EXPECT_EQ(sample.back().name, QStringLiteral("process.resource_snapshot_limited"));
        EXPECT_EQ(sample.back().fields.value(QStringLiteral("maximumDescendants")), QStringLiteral("32"));
    }
    EXPECT_EQ(all.back().name, QStringLiteral("process.exited"));
}

TEST_F(TelemetryFixture, EventsNeverCarryArgumentsOrTheWorkingFolder)
{
    const QStringList secrets{QStringLiteral("--password=hunter2"), QStringLiteral("SAMPLE-4711"),
                              QStringLiteral("/home/anna/private.vcf")};
    const QString folder = m_root.path() + QStringLiteral("/Projekt Anna");
    {
        ProcessTelemetry telemetry(m_id, QStringList{QStringLiteral("/usr/bin/bcftools")} + secrets, folder,
                                   std::nullopt, m_store.get());
        telemetry.didStart(99999);
        telemetry.requestCancellation(QString::fromLatin1(ProcessTelemetry::userRequested));
        telemetry.terminated(99999, 1, false);
        telemetry.outputDrained(ProcessRunner::Result(QStringLiteral("GT 0/1"), QString(), 1, false, false));
    }
    m_store->flush();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(file.readAll());
    for (const QString& secret : secrets)
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    EXPECT_FALSE(all.contains(folder));
    EXPECT_FALSE(all.contains(QStringLiteral("/usr/bin/bcftools")));
    EXPECT_FALSE(all.contains(QStringLiteral("GT 0/1")));
}

} // namespace
} // namespace veltor
