#include "Services/HLA/HLAProgressEstimator.h"

#include <QList>

#include <gtest/gtest.h>

#include <utility>

namespace veltor {
namespace {

using HLAProgressEstimator::TypingMilestone;

TEST(HLAProgressEstimator, GraphPreparationLinesGiveTheirStage)
{
    const QList<std::pair<QString, std::optional<double>>> cases{
        {QStringLiteral("Now serialize graph to /g/serializedGRAPH"), 0.92},
        {QStringLiteral("written serializedGRAPH"), 0.92},
        {QStringLiteral("Indexing of edge paths ..."), 0.7},
        {QStringLiteral("completed edge paths: 100"), 0.7},
        {QStringLiteral("completedGapEdgePaths.size() = 12"), 0.45},
        {QStringLiteral("runningPaths.size(): 3"), 0.25},
        {QStringLiteral("HLA-LA --action prepareGraph"), 0.08},
        {QStringLiteral("prepareGraph: runningPaths.size() 7"), 0.25}, // the later stage wins
        {QStringLiteral("nothing to see"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(HLAProgressEstimator::prepareGraphStepProgress(line), expected) << line.toStdString();
}

TEST(HLAProgressEstimator, GraphTaskLabelsByThreshold)
{
    const QList<std::pair<double, QString>> cases{
        {0.0, QStringLiteral("Graph vorbereiten…")},      {0.1, QStringLiteral("Graph vorbereiten…")},
        {0.3, QStringLiteral("Graph vorbereiten…")},      {0.4, QStringLiteral("Graph-Pfade berechnen…")},
        {0.64, QStringLiteral("Graph-Pfade berechnen…")}, {0.65, QStringLiteral("Graph-Kanten indexieren…")},
        {0.9, QStringLiteral("Graph serialisieren…")},    {1.0, QStringLiteral("Graph serialisieren…")},
    };
    for (const auto& [fraction, label] : cases)
        EXPECT_EQ(HLAProgressEstimator::prepareGraphTask(fraction), label) << fraction;
}

TEST(HLAProgressEstimator, TypingLinesGiveTheFirstMatchingMilestone)
{
    const QList<std::pair<QString, std::optional<TypingMilestone>>> cases{
        {QStringLiteral("Reading graph from disk"), TypingMilestone{0.13, QStringLiteral("Graph einlesen…")}},
        {QStringLiteral("loading graph"), TypingMilestone{0.13, QStringLiteral("Graph einlesen…")}},
        {QStringLiteral("running BWA: aligning reads"), TypingMilestone{0.2, QStringLiteral("Alignment (BWA)…")}},
        {QStringLiteral("Aligning reads"), TypingMilestone{0.22, QStringLiteral("Alignment (BWA)…")}},
        {QStringLiteral("Extracting reads"), TypingMilestone{0.42, QStringLiteral("Reads extrahieren…")}},
        {QStringLiteral("extractReads done"), TypingMilestone{0.45, QStringLiteral("Reads extrahieren…")}},
        {QStringLiteral("Haplotype inference"), TypingMilestone{0.58, QStringLiteral("Haplotypen berechnen…")}},
        {QStringLiteral("SCORING alleles"), TypingMilestone{0.65, QStringLiteral("Scoring…")}},
        {QStringLiteral("Viterbi pass"), TypingMilestone{0.7, QStringLiteral("Viterbi-Decoding…")}},
        {QStringLiteral("checking novel alleles"), TypingMilestone{0.78, QStringLiteral("Novel-Allele prüfen…")}},
        {QStringLiteral("R1_bestguess.txt"), TypingMilestone{0.84, QStringLiteral("Best-Guess ermitteln…")}},
        {QStringLiteral("Best guess computed"), TypingMilestone{0.84, QStringLiteral("Best-Guess ermitteln…")}},
        {QStringLiteral("Writing output"), TypingMilestone{0.88, QStringLiteral("Ergebnis schreiben…")}},
        {QStringLiteral("writing bestguess"), TypingMilestone{0.84, QStringLiteral("Best-Guess ermitteln…")}},
        {QStringLiteral("unrelated output"), std::nullopt},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(HLAProgressEstimator::typingMilestone(line), expected) << line.toStdString();
}

TEST(HLAProgressEstimator, GraphShareOfACombinedRun)
{
    EXPECT_EQ(HLAProgressEstimator::workflowGraphShare(false, true), 0.0);
    EXPECT_EQ(HLAProgressEstimator::workflowGraphShare(false, false), 0.0);
    EXPECT_EQ(HLAProgressEstimator::workflowGraphShare(true, false), 1.0);
    EXPECT_EQ(HLAProgressEstimator::workflowGraphShare(true, true), 0.2);
}

} // namespace
} // namespace veltor
