#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/VeltorError.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

constexpr qint64 GiB = 1'073'741'824;

class StepDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setAppModel(&app);
        pipeline.setOperationModel(&operation);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setAlignmentModel(&alignment);
        workspace.setOutputDirectory(test.file(QStringLiteral("out")));
        workspace.setTempDirectory(test.tempDir());
        pipeline.setAvailableCapacityProbe([this](const QString&) { return freeBytes; });
    }
    // The error the dispatch ended with; a null pointer for success.
    std::exception_ptr dispatch(PipelineStepType type, const CancellationToken& token = CancellationToken())
    {
        std::optional<std::exception_ptr> result;
        pipeline.dispatchPipelineStep(type, PipelineRunIdentity{QStringLiteral("S1")}, token,
                                      [&result](std::exception_ptr error) { result = error; });
        EXPECT_TRUE(result.has_value()) << toRaw(type).toStdString(); // every operation here ends at once
        return result.value_or(nullptr);
    }
    static std::optional<PipelineError> pipelineError(const std::exception_ptr& error)
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const PipelineError& e) {
            return e;
        } catch (...) {}
        return std::nullopt;
    }
    PipelineRunState runState(const QList<PipelineStepStatus>& statuses)
    {
        PipelineRunState state{QUuid::createUuid(), {}, true};
        for (PipelineStepStatus status : statuses)
            state.steps << PipelineStepRunStatus{QUuid::createUuid(), PipelineStepType::qcCheck, status};
        return state;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    std::optional<qint64> freeBytes = 500 * GiB;
};

TEST_F(StepDispatch, EveryStepTypeFailsClearlyUntilItsSubsystemExists)
{
    const QString reportText = QStringLiteral(
        "Dieser Bericht-Schritt ist im Workflow auswählbar; die Ausführung erfolgt über den Berichte-Tab mit dessen "
        "Eingabe- und Export-Einstellungen.");
    for (PipelineStepType type : allCases<PipelineStepType>()) {
        if (type == PipelineStepType::hlaTyping) {
            // Runs for real; without a loaded alignment file it names that input.
            const PipelineError missing = PipelineError::from(dispatch(type));
            EXPECT_EQ(missing.caseName(), "missingInput");
            EXPECT_TRUE(missing.errorDescription().contains(QStringLiteral("BAM/CRAM-Datei für HLA*LA")));
            continue;
        }
        if (type == PipelineStepType::alignFASTQ) {
            // Runs for real; outside a running workflow the attempt returns at once.
            EXPECT_EQ(dispatch(type), nullptr);
            continue;
        }
        if (type == PipelineStepType::extractMTFASTA || type == PipelineStepType::extractMTBAM
            || type == PipelineStepType::extractMTVCF || type == PipelineStepType::extractY) {
            // Runs for real (its failures travel as the last error).
            const std::optional<PipelineError> error = pipelineError(dispatch(type));
            EXPECT_FALSE(error && error->errorDescription().contains(QStringLiteral("noch nicht verfügbar")));
            continue;
        }
        const std::optional<PipelineError> error = pipelineError(dispatch(type));
        ASSERT_TRUE(error) << toRaw(type).toStdString();
        EXPECT_EQ(error->caseName(), "stepFailed");
        QString expected;
        switch (type) {
        case PipelineStepType::polygenicScores:
            expected = QStringLiteral("Polygenic Scores benötigen ausgewählte Score-Dateien aus dem Analyse-Tab.");
            break;
        case PipelineStepType::diseaseAssociationReport:
        case PipelineStepType::polygenicScoresReport:
        case PipelineStepType::technicalAuditReport: expected = reportText; break;
        case PipelineStepType::callVariants: // runs for real; without an alignment file it names its inputs
            expected = QStringLiteral("BAM-Datei, bcftools, tabix oder Output-Verzeichnis fehlt.");
            break;
        case PipelineStepType::vcfLiftover: // runs for real; without an operation model nothing starts
            expected = QStringLiteral("VCF-Liftover konnte nicht ausgeführt werden.");
            break;
        case PipelineStepType::bamToCRAM: // the conversions too
            expected = QStringLiteral("Die BAM→CRAM-Konvertierung konnte nicht ausgeführt werden.");
            break;
        case PipelineStepType::cramToBAM:
            expected = QStringLiteral("Die CRAM→BAM-Konvertierung konnte nicht ausgeführt werden.");
            break;
        case PipelineStepType::ebvVCF: // runs for real; without a tools model it names bcftools
        case PipelineStepType::vcfFilter:
        case PipelineStepType::vcfAnnotate:
        case PipelineStepType::vcfVarQC:
            expected = QStringLiteral("bcftools nicht gefunden.");
            break;
        default:
            expected =
                QStringLiteral("Der Schritt „%1“ ist in dieser Version noch nicht verfügbar.").arg(displayNameDE(type));
        }
        EXPECT_EQ(error->errorDescription(), expected) << toRaw(type).toStdString();
    }
}

TEST_F(StepDispatch, MitochondrialStepNeedsAnOutputFolder)
{
    workspace.setOutputDirectory(std::nullopt);
    const std::optional<PipelineError> error = pipelineError(dispatch(PipelineStepType::extractMT));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Kein Ausgabeverzeichnis für mtDNA/Haplogrep 3 konfiguriert."));
}

TEST_F(StepDispatch, MessageLeftByAStepBecomesItsFailureAndIsCleared)
{
    pipeline.setAlignmentModel(nullptr); // the step is passed over; the check after it still runs
    EXPECT_EQ(dispatch(PipelineStepType::alignFASTQ), nullptr);

    for (const QString& message : {QStringLiteral("bwa ist abgestürzt"), QString()}) {
        app.setLastError(message);
        const std::optional<PipelineError> error = pipelineError(dispatch(PipelineStepType::alignFASTQ));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, PipelineError(PipelineError::StepFailed{message}));
        EXPECT_EQ(app.lastError(), std::nullopt);
    }
}

TEST_F(StepDispatch, CancellationRequestsStopTheStepBeforeItRuns)
{
    app.setLastError(QStringLiteral("bleibt"));
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(isCancellation(dispatch(PipelineStepType::polygenicScores, cancelled)));

    // A tracked run that is no longer running counts as cancelled, though
    // nobody pressed cancel: the operation model cancels the reserved run's token.
    const std::optional<QUuid> reservation = operation.reserveWorkflowExecution();
    ASSERT_TRUE(reservation);
    CancellationToken run;
    operation.bindWorkflowCancellation(*reservation, run);
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, true});
    EXPECT_FALSE(pipeline.workflowCancellationRequested(run));
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, false});
    EXPECT_TRUE(pipeline.workflowCancellationRequested(run));
    EXPECT_TRUE(isCancellation(dispatch(PipelineStepType::polygenicScores, run)));
    EXPECT_EQ(app.lastError(), QStringLiteral("bleibt"));
    operation.releaseWorkflowExecution(*reservation);

    // Without a reserved run nothing is cancelled, and a fresh token is not.
    operation.setPipelineRunState(PipelineRunState{QUuid::createUuid(), {}, false});
    EXPECT_FALSE(pipeline.workflowCancellationRequested(CancellationToken()));
    pipeline.setOperationModel(nullptr);
    EXPECT_FALSE(pipeline.workflowCancellationRequested(CancellationToken()));
}

TEST_F(StepDispatch, StorageReserve)
{
    pipeline.setAlignmentModel(nullptr); // a step that passes when nothing stops it
    freeBytes = 20 * GiB;
    EXPECT_EQ(dispatch(PipelineStepType::alignFASTQ), nullptr);

    freeBytes = 20 * GiB - 1;
    const std::optional<PipelineError> error = pipelineError(dispatch(PipelineStepType::alignFASTQ));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              l10n("storage.lowSpaceWarningFormat", QStringLiteral("19"), QStringLiteral("20")));

    for (int stored : {0, 2000}) {
        defaults->setValue(QStringLiteral("minimumFreeStorageGB"), stored);
        freeBytes = 20 * GiB;
        EXPECT_EQ(dispatch(PipelineStepType::alignFASTQ), nullptr) << stored;
        freeBytes = 19 * GiB;
        EXPECT_NE(dispatch(PipelineStepType::alignFASTQ), nullptr) << stored;
    }
    defaults->setValue(QStringLiteral("minimumFreeStorageGB"), 100);
    freeBytes = std::nullopt; // unknown capacity never blocks
    EXPECT_EQ(dispatch(PipelineStepType::alignFASTQ), nullptr);

    // The real volumes of the test's folders: the probe is the statvfs reading.
    pipeline.setAvailableCapacityProbe(StorageReservePreflight::rawAvailableCapacity);
    defaults->setValue(QStringLiteral("minimumFreeStorageGB"), 1024);
    const auto lowest = workspace.storageReservePreflight().lowestAvailableBytes();
    ASSERT_TRUE(lowest);
    EXPECT_EQ(dispatch(PipelineStepType::alignFASTQ) == nullptr, *lowest >= 1024 * GiB);
    defaults->remove(QStringLiteral("minimumFreeStorageGB"));
}

TEST_F(StepDispatch, UpdatingOneStepKeepsWhatIsNotGiven)
{
    operation.setPipelineRunState(runState({PipelineStepStatus::waiting, PipelineStepStatus::waiting}));
    const QUuid first = operation.pipelineRunState()->steps[0].id;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    pipeline.updatePipelineStep(first, PipelineStepStatus::failed, start, start.addSecs(5), QStringLiteral("kaputt"));
    pipeline.updatePipelineStep(first, PipelineStepStatus::running);
    const PipelineStepRunStatus& step = operation.pipelineRunState()->steps[0];
    EXPECT_EQ(step.status, PipelineStepStatus::running);
    EXPECT_EQ(step.startedAt, start);
    EXPECT_EQ(step.completedAt, start.addSecs(5));
    EXPECT_EQ(step.errorMessage, QStringLiteral("kaputt"));

    const PipelineRunState before = *operation.pipelineRunState();
    pipeline.updatePipelineStep(QUuid::createUuid(), PipelineStepStatus::completed);
    EXPECT_EQ(*operation.pipelineRunState(), before);
}

TEST_F(StepDispatch, MarkingRemainingStepsTouchesOnlyWaitingAndRunning)
{
    operation.setPipelineRunState(
        runState({PipelineStepStatus::completed, PipelineStepStatus::failed, PipelineStepStatus::skipped,
                  PipelineStepStatus::idle, PipelineStepStatus::waiting, PipelineStepStatus::running}));
    pipeline.markRemainingPipelineSteps(PipelineStepStatus::skipped);
    QList<PipelineStepStatus> statuses;
    for (const PipelineStepRunStatus& step : operation.pipelineRunState()->steps)
        statuses << step.status;
    EXPECT_EQ(statuses,
              (QList<PipelineStepStatus>{PipelineStepStatus::completed, PipelineStepStatus::failed,
                                         PipelineStepStatus::skipped, PipelineStepStatus::idle,
                                         PipelineStepStatus::skipped, PipelineStepStatus::skipped}));
}

TEST_F(StepDispatch, CalibrationMetricsAreTheInputSize)
{
    EXPECT_TRUE(pipeline.calibrationMetrics(PipelineStepType::callVariants).isEmpty()); // no file loaded
    alignment.setFastqR1(test.writeFile(QStringLiteral("s_R1.fastq.gz"), QByteArray(100, 'a')));
    alignment.setFastqR2(test.writeFile(QStringLiteral("s_R2.fastq.gz"), QByteArray(50, 'b')));
    EXPECT_EQ(pipeline.calibrationMetrics(PipelineStepType::alignFASTQ),
              (QMap<QString, QString>{{QStringLiteral("inputBytes"), QStringLiteral("150")}}));
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(test.writeFile(QStringLiteral("s.bam"), "BAM\1")), false));
    EXPECT_EQ(pipeline.calibrationMetrics(PipelineStepType::aldyPGx),
              (QMap<QString, QString>{{QStringLiteral("inputBytes"), QStringLiteral("4")}}));
    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(test.file(QStringLiteral("missing.bam"))), false));
    EXPECT_TRUE(pipeline.calibrationMetrics(PipelineStepType::aldyPGx).isEmpty());
}

} // namespace
} // namespace veltor
