#include "App/Models/OperationModel.h"

#include "OperationModelHarness.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>
#include <limits>

namespace veltor {
namespace {

using test::OperationModelHarness;
using Outcome = OperationModel::OperationOutcome;

const ActiveOperation& active(const OperationModel& model)
{
    return *model.activeOperation();
}

TEST(OperationModel, WeightedStepsGiveMonotonicProgress)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::fastq, QStringLiteral("bam_index"), 2, QStringLiteral("eins"), {1, 3});
    model.updateStepProgress(0.5);
    EXPECT_DOUBLE_EQ(active(model).progress, 0.125);
    model.advanceStep(2, QStringLiteral("zwei"));
    EXPECT_DOUBLE_EQ(active(model).progress, 0.25);
    EXPECT_DOUBLE_EQ(active(model).stepProgress, 0.0);
    model.updateStepProgress(0.9);
    model.updateStepProgress(0.2);
    EXPECT_DOUBLE_EQ(active(model).progress, 0.25 + 0.9 * 0.75) << "a late, smaller report never moves the bar back";
    EXPECT_DOUBLE_EQ(active(model).realProgress, 0.25 + 0.9 * 0.75);
    EXPECT_DOUBLE_EQ(active(model).stepProgress, 0.2);

    const double before = active(model).progress;
    model.updateOverallProgress(std::numeric_limits<double>::quiet_NaN());
    model.updateOverallProgress(std::numeric_limits<double>::infinity());
    model.updateOverallProgress(-0.3);
    EXPECT_DOUBLE_EQ(active(model).progress, before);
    model.updateOverallProgress(1.7);
    EXPECT_DOUBLE_EQ(active(model).progress, 1.0);
}

TEST(OperationModel, UnusableWeightsFallBackToEqualSteps)
{
    const QList<QList<double>> unusable{{1, 1, 1}, {1, 0, 1, 1}, {1, -2, 1, 1}, {1, 1, 1, 1, 1}};
    for (const auto& weights : unusable) {
        OperationModelHarness h;
        h.model->setActiveOperation(AppSection::analyze, QStringLiteral("x"), 4, QStringLiteral("a"), weights);
        const auto& operation = active(*h.model);
        EXPECT_TRUE(operation.stepWeights.isEmpty());
        EXPECT_DOUBLE_EQ(operation.weightedBase(2), 0.25);
        EXPECT_DOUBLE_EQ(operation.weightedWidth(2), 0.25);
    }
}

TEST(OperationModel, OpeningRecordsEventsAndReplacesTheOldTrail)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::snpSearch, QStringLiteral("snp_search"), 0, QStringLiteral("a"));
    EXPECT_EQ(active(model).totalSteps, 1);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].name, QStringLiteral("operation.started"));
    EXPECT_EQ(h.events[0].fields.value(QStringLiteral("totalSteps")), QStringLiteral("1"));
    EXPECT_EQ(h.events[0].fields.value(QStringLiteral("section")), QStringLiteral("SNP Suche"));
    const auto first = *model.diagnosticOperationContext();
    ASSERT_TRUE(first.attemptID);

    {
        // A workflow's correlation gives the operation its run identifier.
        DiagnosticCorrelation::Scope scope(DiagnosticCorrelation{QStringLiteral("RUN-1"), std::nullopt, std::nullopt});
        model.setActiveOperation(AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("b"));
    }
    ASSERT_EQ(h.events.size(), 3u);
    EXPECT_EQ(h.events[1].name, QStringLiteral("operation.finished"));
    EXPECT_EQ(h.events[1].context, first);
    EXPECT_EQ(h.events[1].fields, (QMap<QString, QString>{{QStringLiteral("outcome"), QStringLiteral("superseded")}}));
    EXPECT_EQ(h.events[2].name, QStringLiteral("operation.started"));
    EXPECT_EQ(model.diagnosticOperationContext()->runID, QStringLiteral("RUN-1"));
    EXPECT_NE(model.diagnosticOperationContext()->attemptID, first.attemptID);
}

TEST(OperationModel, AdvancingClampsAndKeepsWorkflowsFromRunningBackwards)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::analyze, QStringLiteral("snp_search"), 5, QStringLiteral("a"));
    model.advanceStep(0, QStringLiteral("a"));
    EXPECT_EQ(active(model).step, 1);
    model.advanceStep(99, QStringLiteral("e"));
    EXPECT_EQ(active(model).step, 5);
    model.updateStepProgress(0.5);
    model.advanceStep(2, QStringLiteral("b"));
    EXPECT_EQ(active(model).step, 2) << "outside a workflow a step may go back";
    EXPECT_DOUBLE_EQ(active(model).stepProgress, 0.0);

    model.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_ABC"), 5, QStringLiteral("a"));
    model.advanceStep(3, QStringLiteral("drei"));
    model.updateStepProgress(0.4);
    h.events.clear();
    model.advanceStep(2, QStringLiteral("neu"));
    EXPECT_EQ(active(model).step, 3);
    EXPECT_DOUBLE_EQ(active(model).stepProgress, 0.4) << "the step did not change";
    EXPECT_EQ(active(model).stepLabels.at(2), QStringLiteral("neu"));
    ASSERT_EQ(h.eventNames(), QStringList{QStringLiteral("operation.phase")});
    EXPECT_EQ(h.events[0].fields.value(QStringLiteral("step")), QStringLiteral("3"));

    h.events.clear();
    model.advanceStep(3, QStringLiteral("neu"));
    EXPECT_TRUE(h.events.empty());
    EXPECT_DOUBLE_EQ(active(model).stepProgress, 0.4);

    const QStringList labels = active(model).stepLabels;
    model.advanceStep(4, QStringLiteral("   "));
    EXPECT_EQ(active(model).stepLabel, QStringLiteral("   "));
    EXPECT_EQ(active(model).stepLabels, labels);
}

TEST(OperationModel, RangeUpdateAndEstimatedTime)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::fastq, QString(), 5, QStringLiteral("a"));
    model.updateStepRangeProgress(4, 2, 0.5);
    EXPECT_DOUBLE_EQ(active(model).progress, 0.7) << "a range from step 4 down to 2 is step 4 alone";
    EXPECT_EQ(active(model).step, 1);

    model.updateETAText(QStringLiteral("  noch 5 min \n"));
    EXPECT_EQ(active(model).etaText, QStringLiteral("noch 5 min"));
    int changes = 0;
    QObject::connect(&model, &OperationModel::activeOperationChanged, [&] { ++changes; });
    model.updateETAText(QStringLiteral("noch 5 min"));
    EXPECT_EQ(changes, 0);
    model.updateETAText(QStringLiteral("   "));
    EXPECT_FALSE(active(model).etaText);
}

TEST(OperationModel, StaleOwnersAreIgnored)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::snpSearch, QStringLiteral("snp_search"), 3, QStringLiteral("a"));
    const auto oldOwner = model.currentProgressOwner();
    model.finishOperation();
    model.setActiveOperation(AppSection::snpSearch, QStringLiteral("snp_search"), 3, QStringLiteral("a"));
    if (model.currentProgressOwner() == oldOwner) {
        // Same millisecond: make the start times differ as they would in life.
        model.finishOperation();
        QThread::msleep(2);
        model.setActiveOperation(AppSection::snpSearch, QStringLiteral("snp_search"), 3, QStringLiteral("a"));
    }
    model.advanceStep(2, QStringLiteral("b"), oldOwner);
    model.updateStepProgress(0.5, oldOwner);
    model.updateOverallProgress(0.9, oldOwner);
    model.advanceStep(2, QStringLiteral("b"), std::nullopt);
    EXPECT_EQ(active(model).step, 1);
    EXPECT_DOUBLE_EQ(active(model).progress, 0.0);

    const auto owner = model.currentProgressOwner();
    model.updateStepProgress(0.5, owner);
    EXPECT_GT(active(model).progress, 0.0);
    model.markOperationCancelled();
    const auto progress = active(model).progress;
    model.advanceStep(3, QStringLiteral("c"), owner);
    model.updateOverallProgress(0.99, owner);
    EXPECT_EQ(active(model).step, 1) << "reports during a cancel are dropped";
    EXPECT_DOUBLE_EQ(active(model).progress, progress);
}

TEST(OperationModel, StartIfIdleRefusesWhileBusy)
{
    OperationModelHarness h;
    auto& model = *h.model;
    EXPECT_TRUE(
        model.startOperationIfIdle(AppSection::reports, QStringLiteral("report_generation"), 3, QStringLiteral("a")));
    EXPECT_FALSE(model.startOperationIfIdle(AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("b")));
    EXPECT_EQ(active(model).tag, QStringLiteral("report_generation"));
    model.finishOperation();
    const auto reservation = model.reserveWorkflowExecution();
    ASSERT_TRUE(reservation);
    model.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_X"), 1, QStringLiteral("a"));
    model.finishOperation();
    EXPECT_TRUE(model.isProcessing());
    EXPECT_FALSE(model.startOperationIfIdle(AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("b")));
    EXPECT_FALSE(model.activeOperation());
    model.releaseWorkflowExecution(*reservation);
    EXPECT_FALSE(model.isProcessing());
}

TEST(OperationModel, FinishingResolvesTheOutcome)
{
    struct Case {
        const char* name;
        bool markFailed;
        bool markCancelled;
        bool lastError;
        const char* outcome;
    };
    const Case cases[] = {
        {"plain", false, false, false, "success"},
        {"failed then cancelled", true, true, false, "cancelled"},
        {"application-wide error", false, false, true, "failed"},
        {"failed", true, false, false, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationModelHarness h;
        auto& model = *h.model;
        model.setActiveOperation(AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("Lesen"));
        model.advanceStep(2, QStringLiteral("Erstellen"));
        if (c.markFailed)
            model.markOperationFailed();
        if (c.markCancelled)
            model.markOperationCancelled();
        if (c.lastError)
            h.lastError = QStringLiteral("boom");
        model.finishOperation(QStringLiteral("snp_search"));
        ASSERT_TRUE(model.activeOperation()) << "another tag leaves it open";
        model.finishOperation(QStringLiteral("hla_typing"));
        EXPECT_FALSE(model.activeOperation());
        EXPECT_FALSE(model.isProcessing());
        EXPECT_FALSE(model.operationStartedAt());
        EXPECT_EQ(toRaw(*model.lastOperationOutcome()), QLatin1String(c.outcome));
        const QString summary = label(AppSection::analyze) + QStringLiteral(" · Erstellen");
        EXPECT_EQ(model.lastOperationSummary(), summary);
        const auto& finished = h.events.back();
        EXPECT_EQ(finished.name, QStringLiteral("operation.finished"));
        EXPECT_EQ(finished.fields.value(QStringLiteral("outcome")), QLatin1String(c.outcome));
        bool parsed = false;
        finished.fields.value(QStringLiteral("durationSeconds")).toDouble(&parsed);
        EXPECT_TRUE(parsed);
        ASSERT_EQ(h.calibration.size(), 1u);
        EXPECT_EQ(h.calibration[0].category, QStringLiteral("operation"));
        EXPECT_EQ(h.calibration[0].type, QStringLiteral("hla_typing"));
        EXPECT_EQ(h.calibration[0].outcome, QLatin1String(c.outcome));
        if (QLatin1String(c.outcome) == QLatin1String("success")) {
            ASSERT_TRUE(model.lastCompletion());
            EXPECT_EQ(model.lastCompletion()->label, summary);
            EXPECT_GE(model.lastCompletion()->durationSeconds, 0);
        } else {
            EXPECT_FALSE(model.lastCompletion());
        }
    }
}

TEST(OperationModel, OperationWithoutTagIsCalibratedUnderItsSection)
{
    OperationModelHarness h;
    h.model->setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("a"));
    EXPECT_EQ(h.model->operationElapsedSeconds(), 0);
    h.model->finishCurrentOperation(Outcome::failed);
    ASSERT_EQ(h.calibration.size(), 1u);
    EXPECT_EQ(h.calibration[0].type, QStringLiteral("Konvertierung"));
    EXPECT_EQ(h.model->operationElapsedSeconds(), 0);
    EXPECT_FALSE(h.model->processingSection());
}

TEST(OperationModel, ProcessActivityIsHeldOncePerBusyStretch)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::analyze, QStringLiteral("a"), 1, QString());
    model.setActiveOperation(AppSection::analyze, QStringLiteral("b"), 1, QStringLiteral("zwei"));
    EXPECT_EQ(h.inhibitor->acquired, 1);
    EXPECT_EQ(h.inhibitor->reasons, QStringList{QStringLiteral("Veltor: Veltor operation")});
    EXPECT_TRUE(model.automaticTerminationDisabled());
    model.finishOperation();
    EXPECT_EQ(h.inhibitor->released, 1);
    EXPECT_FALSE(model.automaticTerminationDisabled());
    model.finishOperation();
    EXPECT_EQ(h.inhibitor->released, 1);

    // A reserved workflow keeps it across the gaps between its steps.
    const auto reservation = model.reserveWorkflowExecution();
    model.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_X"), 1, QStringLiteral("s1"));
    model.finishOperation();
    model.setActiveOperation(AppSection::analyze, QStringLiteral("workflow_X"), 1, QStringLiteral("s2"));
    model.finishOperation();
    EXPECT_EQ(h.inhibitor->acquired, 2);
    EXPECT_EQ(h.inhibitor->held(), 1);
    model.releaseWorkflowExecution(*reservation);
    EXPECT_EQ(h.inhibitor->held(), 0);
    EXPECT_EQ(h.inhibitor->released, 2);
}

TEST(OperationModel, OperationsGoOnWithoutAnInhibitor)
{
    OperationModelHarness h;
    h.inhibitor->refuse = true;
    h.model->setActiveOperation(AppSection::analyze, QStringLiteral("a"), 2, QStringLiteral("x"));
    EXPECT_TRUE(h.model->activeOperation());
    h.model->finishOperation();
    EXPECT_EQ(toRaw(*h.model->lastOperationOutcome()), QStringLiteral("success"));
}

// ---- Step labels ------------------------------------------------------------------

QStringList keysOf(std::initializer_list<const char*> keys)
{
    QStringList labels;
    for (const char* key : keys)
        labels.append(l10n(QString::fromLatin1(key)));
    return labels;
}

QStringList generic(int count, const QString& first)
{
    QStringList labels;
    for (int step = 1; step <= count; ++step)
        labels.append(step == 1 && !first.trimmed().isEmpty() ? first : l10n("operations.popover.stepFallback", step));
    return labels;
}

TEST(OperationModel, StepLabelsComeFromCallerTableOrGenericFallback)
{
    struct Case {
        const char* name;
        AppSection section;
        QString tag;
        int steps;
        QString first;
        QStringList provided;
        QStringList expected;
    };
    const auto snp4 = keysOf({"snp.fastq.progress.resolving", "snp.fastq.progress.scanning",
                              "snp.fastq.progress.aligning", "snp.fastq.progress.evaluating"});
    const auto snp3 =
        keysOf({"operations.step.snp.resolve", "operations.step.snp.fragments", "operations.step.snp.results"});
    const auto t1k =
        keysOf({"operations.step.t1khla.prepare", "operations.step.t1khla.type", "operations.step.t1khla.save"});
    const Case cases[] = {
        {"snp 4", AppSection::snpSearch, QStringLiteral("snp_search"), 4, QString(), {}, snp4},
        {"snp 3", AppSection::snpSearch, QStringLiteral("snp_search"), 3, QString(), {}, snp3},
        {"snp 5",
         AppSection::snpSearch,
         QStringLiteral("snp_search"),
         5,
         QStringLiteral("Start"),
         {},
         generic(5, QStringLiteral("Start"))},
        {"snp 5 blank first",
         AppSection::snpSearch,
         QStringLiteral("snp_search"),
         5,
         QStringLiteral("  "),
         {},
         generic(5, QString())},
        {"t1k 3", AppSection::analyze, QStringLiteral("hla_typing"), 3, QStringLiteral("T1K HLA-Typisierung"), {}, t1k},
        {"t1k 4",
         AppSection::analyze,
         QStringLiteral("hla_typing"),
         4,
         QStringLiteral("T1K HLA"),
         {},
         generic(4, QStringLiteral("T1K HLA"))},
        {"haplo_mt 3", AppSection::analyze, QStringLiteral("haplo_mt"), 3, QString(), {}, generic(3, QString())},
        {"fastq needs empty tag",
         AppSection::fastq,
         QStringLiteral("snp_search"),
         8,
         QString(),
         {},
         generic(8, QString())},
        {"ftdna any section",
         AppSection::help,
         QStringLiteral("fix_ftdna_bam"),
         2,
         QString(),
         {},
         keysOf({"operations.step.ftdna.qnames", "operations.step.fastq.bamIndex"})},
        {"one blank provided",
         AppSection::snpSearch,
         QStringLiteral("snp_search"),
         3,
         QString(),
         {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("c")},
         snp3},
        {"provided trimmed",
         AppSection::analyze,
         QStringLiteral("x"),
         2,
         QString(),
         {QStringLiteral(" a "), QStringLiteral("b\n")},
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"case matters", AppSection::snpSearch, QStringLiteral("SNP_search"), 3, QString(), {}, generic(3, QString())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OperationModel::normalizedStepLabels(c.section, c.tag, c.steps, c.first, c.provided), c.expected);
    }
}

// ---- Open-folder offers and report ownership ------------------------------------------

TEST(OperationModel, OpenFolderOffersAreShownOneAfterAnother)
{
    OperationModelHarness h;
    auto& model = *h.model;
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/a")), b = QUrl::fromLocalFile(QStringLiteral("/b")),
               c = QUrl::fromLocalFile(QStringLiteral("/c"));
    model.enqueueOpenFolderOffer(a);
    model.enqueueOpenFolderOffer(b);
    model.enqueueOpenFolderOffer(a);
    model.enqueueOpenFolderOffer(b);
    model.enqueueOpenFolderOffer(c);
    EXPECT_EQ(model.pendingOpenFolderURL(), a);
    EXPECT_EQ(model.pendingOpenFolderQueue(), (QList<QUrl>{b, c}));
    model.dismissCurrentOpenFolderOffer();
    EXPECT_FALSE(model.pendingOpenFolderURL()) << "the next offer waits for a turn of the event loop";
    ASSERT_TRUE(test::pumpUntil([&] { return model.pendingOpenFolderURL().has_value(); }));
    EXPECT_EQ(model.pendingOpenFolderURL(), b);
    EXPECT_EQ(model.pendingOpenFolderQueue(), QList<QUrl>{c});
    model.clearOpenFolderOffers();
    EXPECT_FALSE(model.pendingOpenFolderURL());
    EXPECT_TRUE(model.pendingOpenFolderQueue().isEmpty());
}

TEST(OperationModel, ReportOperationBelongsToItsAttempt)
{
    OperationModelHarness h;
    auto& model = *h.model;
    model.setActiveOperation(AppSection::reports, QStringLiteral("report_generation"), 3, QStringLiteral("a"));
    const auto attempt = model.diagnosticOperationContext()->attemptID;
    EXPECT_TRUE(model.ownsReportOperation(attempt));
    EXPECT_FALSE(model.ownsReportOperation(std::nullopt));
    EXPECT_FALSE(model.ownsReportOperation(QStringLiteral("other")));
    EXPECT_NO_THROW(model.adoptReservedReportOperation(*attempt, CancellationToken()));
    EXPECT_THROW(model.adoptReservedReportOperation(QStringLiteral("other"), CancellationToken()), CancellationError);
    model.finishOwnedReportOperation(QStringLiteral("other"), Outcome::success);
    EXPECT_TRUE(model.activeOperation());

    model.markOperationCancelled();
    EXPECT_FALSE(model.ownsReportOperation(attempt));
    model.finishOwnedReportOperation(attempt, Outcome::failed);
    EXPECT_FALSE(model.activeOperation()) << "an owned operation being cancelled is still finished";
    EXPECT_EQ(model.lastOperationOutcome(), Outcome::failed);
}

} // namespace
} // namespace veltor
