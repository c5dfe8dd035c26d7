// The calling steps' command runner on the pipeline model: timings, the
// operation's process binding and cancellation, with real processes.

#include "App/Models/PipelineModel.h"

#include "../OperationModelHarness.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/ProcessMarkers.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::pumpUntil;

QByteArray newMarker()
{
    return "veltor-vcf-run-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// A shell whose background child sleeps; both carry the marker.
PipelineCommand sleeper(const QByteArray& marker)
{
    return {QStringLiteral("sleeper"),
            {QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("(exec -a %1 sleep 300) & wait").arg(QString::fromLatin1(marker))}};
}

class CallingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline->setOperationModel(operation.model.get());
        operation.model->setActiveOperation(AppSection::analyze, QStringLiteral("vcf_call"), 2, QStringLiteral("call"));
    }
    void run(const PipelineCommand& command, const CancellationToken& token = CancellationToken())
    {
        pipeline->runPipelineCommand(command, token, [this](Outcome<ProcessRunner::Result> outcome) {
            ++answers;
            this->outcome.emplace(std::move(outcome));
        });
    }

    test::TestRoot root;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
    test::OperationModelHarness operation;
    std::unique_ptr<PipelineModel> pipeline = std::make_unique<PipelineModel>(*defaults);
    std::optional<Outcome<ProcessRunner::Result>> outcome;
    int answers = 0;
};

TEST_F(CallingCommands, AFailingToolIsAResultWithItsTimingAndLeavesNoActiveProcess)
{
    const QStringList arguments = {QStringLiteral("/usr/bin/bcftools"), QStringLiteral("view"),
                                   root.file(QStringLiteral("missing.vcf.gz"))};
    run({QStringLiteral("bcftools view"), arguments});
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok()) << outcome->errorText().toStdString();
    EXPECT_NE(outcome->value().exitCode, 0);
    QCoreApplication::processEvents();
    const auto& events = pipeline->pipelinePerformanceRecorder().events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].arguments, arguments);
    EXPECT_EQ(events[0].exitCode, outcome->value().exitCode);
    EXPECT_EQ(operation.model->activeProcess(), nullptr);
}

TEST_F(CallingCommands, TheOperationsCancelStopsTheToolThroughItsActiveProcess)
{
    const QByteArray marker = newMarker();
    run(sleeper(marker));
    ASSERT_TRUE(pumpUntil(
        [&] { return operation.model->activeProcess() != nullptr && test::processesCarrying(marker).size() >= 2; }));
    operation.model->cancelCurrentOperation();
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    // The task itself was not cancelled: the step gets the stopped run to judge.
    ASSERT_TRUE(outcome->ok());
    EXPECT_FALSE(outcome->value().isSuccess());
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
}

TEST_F(CallingCommands, CancellingTheTaskStopsTheToolAndAnswersWithCancellationUntimed)
{
    const QByteArray marker = newMarker();
    CancellationToken token;
    run(sleeper(marker), token);
    ASSERT_TRUE(pumpUntil([&] { return test::processesCarrying(marker).size() >= 2; }));
    token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pipeline->pipelinePerformanceRecorder().events().isEmpty());
    EXPECT_EQ(operation.model->activeProcess(), nullptr);
}

TEST_F(CallingCommands, AProcessStartingAfterTheOperationWasCancelledIsStoppedAndNeverRegistered)
{
    const QByteArray marker = newMarker();
    const PipelineRunContext context = pipeline->pipelineRunContext();
    operation.model->cancelCurrentOperation(); // the epoch moves on before the start
    ProcessRunner::Options options;
    options.processRef = context.processRef;
    std::optional<ProcessRunner::Result> result;
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        result = ProcessRunner::run(sleeper(marker).arguments, CancellationToken(), options);
        returned = true;
    });
    const bool ended = pumpUntil([&] { return returned && test::processesCarrying(marker).empty(); });
    worker.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(result->isSuccess());
    EXPECT_EQ(operation.model->activeProcess(), nullptr);
}

TEST_F(CallingCommands, WithoutAnOperationAtPreparationTheProcessJoinsTheOneThereAtItsStart)
{
    pipeline->setOperationModel(nullptr);
    const PipelineRunContext context = pipeline->pipelineRunContext();
    pipeline->setOperationModel(operation.model.get());
    const QByteArray marker = newMarker();
    ProcessRunner::Options options;
    options.processRef = context.processRef;
    std::optional<ProcessRunner::Result> result;
    std::thread worker([&] { result = ProcessRunner::run(sleeper(marker).arguments, CancellationToken(), options); });
    const bool registered = pumpUntil([&] { return operation.model->activeProcess() != nullptr; });
    operation.model->cancelCurrentOperation();
    worker.join();
    ASSERT_TRUE(registered);
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
}

TEST_F(CallingCommands, ACancelledTaskStartsNothingAndAMissingToolIsALaunchFailure)
{
    CancellationToken cancelled;
    cancelled.cancel();
    run({QStringLiteral("true"), {QStringLiteral("/bin/true")}}, cancelled);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled());

    outcome.reset();
    run({QStringLiteral("tabix index VCF"), {QStringLiteral("/nonexistent/veltor/tabix"), QStringLiteral("-f")}});
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_FALSE(outcome->cancelled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pipeline->pipelinePerformanceRecorder().events().isEmpty());
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(PipelineModel::technicalToolLaunchFailureMessage(QStringLiteral("tabix"), std::runtime_error("any")),
              QStringLiteral("tabix konnte nicht gestartet werden. Details stehen im Log; bitte Toolpfad, Eingaben "
                             "und Referenzdateien prüfen."));
}

TEST_F(CallingCommands, DestroyingTheModelMidRunStopsTheToolAndAnswersNothing)
{
    const QByteArray marker = newMarker();
    run(sleeper(marker));
    ASSERT_TRUE(pumpUntil([&] { return test::processesCarrying(marker).size() >= 2; }));
    pipeline.reset();
    EXPECT_TRUE(test::processesCarrying(marker).empty()
                || test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

TEST_F(CallingCommands, ThePublishGateReadsTheTaskAndTheOperation)
{
    CancellationToken task;
    EXPECT_TRUE(pipeline->vcfPublishGateIsOpen(task));
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(pipeline->vcfPublishGateIsOpen(cancelled));
    operation.model->cancelCurrentOperation();
    ASSERT_TRUE(operation.model->isCancelling());
    EXPECT_FALSE(pipeline->vcfPublishGateIsOpen(task));
    pipeline->setOperationModel(nullptr); // gone: not cancelling
    EXPECT_TRUE(pipeline->vcfPublishGateIsOpen(task));
}

TEST_F(CallingCommands, APairIsPublishedOnlyWhileTheOperationIsNotCancelling)
{
    auto makePair = [this](const QString& folder) {
        QDir().mkpath(root.file(folder));
        // The folder's name in a header line makes each pair's bytes its own.
        const QString plain = root.writeFile(folder + QStringLiteral("/s_chrM.vcf"),
                                             "##fileformat=VCFv4.2\n##source=" + folder.toUtf8()
                                                 + "\n##contig=<ID=chrM,length=16569>\n"
                                                   "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                                                   "chrM\t73\t.\tA\tG\t50\tPASS\t.\n");
        EXPECT_TRUE(ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                       CancellationToken::none())
                        .isSuccess());
        EXPECT_TRUE(ProcessRunner::run({QStringLiteral("/usr/bin/tabix"), QStringLiteral("-f"), QStringLiteral("-p"),
                                        QStringLiteral("vcf"), plain + QStringLiteral(".gz")},
                                       CancellationToken::none())
                        .isSuccess());
        return plain + QStringLiteral(".gz");
    };
    const QString destination = makePair(QStringLiteral("out"));
    auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray earlierVCF = bytes(destination);

    std::optional<Outcome<bool>> published;
    auto publish = [&](const QString& working) {
        published.reset();
        pipeline->publishVCFPair(working, working + QStringLiteral(".tbi"), destination, CancellationToken(),
                                 [&](Outcome<bool> outcome) { published.emplace(std::move(outcome)); });
        return pumpUntil([&] { return published.has_value(); });
    };

    operation.model->cancelCurrentOperation();
    ASSERT_TRUE(publish(makePair(QStringLiteral("cancelled"))));
    ASSERT_TRUE(published->ok());
    EXPECT_FALSE(published->value()); // closed: quietly nothing
    EXPECT_EQ(bytes(destination), earlierVCF);

    operation.model->setActiveOperation(AppSection::analyze, QStringLiteral("vcf_call2"), 1, QStringLiteral("x"));
    ASSERT_FALSE(operation.model->isCancelling());
    const QString working = makePair(QStringLiteral("fresh"));
    const QByteArray freshVCF = bytes(working);
    ASSERT_TRUE(publish(working));
    ASSERT_TRUE(published->ok()) << published->errorText().toStdString();
    EXPECT_TRUE(published->value());
    EXPECT_EQ(bytes(destination), freshVCF);
}

// The header check's lines as they reach the activity log, for a bgzipped VCF
// per case; a cancelled check and an unreadable file log nothing.
TEST(PipelineModelVCFHeaderCheck, LogsOneWarningPerMissingItem)
{
    test::TestRoot root;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
    auto log = std::make_unique<LogModel>(root.file(QStringLiteral("logs/session.log")));
    auto pipeline = std::make_unique<PipelineModel>(*defaults);
    pipeline->setLogModel(log.get());

    auto bgzipped = [&](const QString& name, const QByteArray& header) {
        const QString plain =
            root.writeFile(name, header + "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\nchr1\t5\t.\tA\tG\t9\t.\t.\n");
        const auto zipped = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                               CancellationToken::none());
        EXPECT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
        return plain + QStringLiteral(".gz");
    };
    auto warningsAfter = [&](const QString& vcf, const CancellationToken& token) {
        const qsizetype before = log->consoleLines().size();
        bool finished = false;
        pipeline->warnIfVCFHeaderIncomplete(vcf, token, [&] { finished = true; });
        EXPECT_TRUE(pumpUntil([&] { return finished; }));
        QStringList lines;
        for (qsizetype i = before; i < log->consoleLines().size(); ++i)
            lines << log->consoleLines()[i].message();
        return lines;
    };

    const QString incomplete = bgzipped(QStringLiteral("S1_EBV.vcf"), "##fileformat=VCFv4.2\n");
    EXPECT_EQ(warningsAfter(incomplete, CancellationToken()),
              QStringList{QStringLiteral("[Warnung] VCF-Header unvollstaendig · S1_EBV.vcf.gz: ##reference fehlt "
                                         "(Provenienz)")});
    EXPECT_TRUE(warningsAfter(bgzipped(QStringLiteral("full.vcf"), "##fileformat=VCFv4.2\n##reference=GRCh38\n"),
                              CancellationToken())
                    .isEmpty());
    EXPECT_TRUE(warningsAfter(root.file(QStringLiteral("missing.vcf.gz")), CancellationToken()).isEmpty());
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(warningsAfter(incomplete, cancelled).isEmpty());
}

} // namespace
} // namespace veltor
