#include "Services/HLA/HLAProgressEstimator.h"

#include <array>

namespace veltor {

namespace {

struct GraphPattern {
    const char16_t* pattern;
    double fraction;
};

struct MilestonePattern {
    const char16_t* pattern;
    double fraction;
    const char16_t* label;
};

} // namespace

std::optional<double> HLAProgressEstimator::prepareGraphStepProgress(const QString& line)
{
    // Later stages first: a line naming two stages counts as the later one.
    static constexpr std::array<GraphPattern, 7> patterns{{
        {u"now serialize graph", 0.92},
        {u"serializedgraph", 0.92},
        {u"indexing of edge paths", 0.7},
        {u"completed edge paths", 0.7},
        {u"completedgapedgepaths.size", 0.45},
        {u"runningpaths.size", 0.25},
        {u"preparegraph", 0.08},
    }};
    const QString lowered = line.toLower();
    for (const GraphPattern& entry : patterns)
        if (lowered.contains(QStringView(entry.pattern)))
            return entry.fraction;
    return std::nullopt;
}

QString HLAProgressEstimator::prepareGraphTask(double fraction)
{
    if (fraction >= 0.9)
        return QStringLiteral("Graph serialisieren…");
    if (fraction >= 0.65)
        return QStringLiteral("Graph-Kanten indexieren…");
    if (fraction >= 0.4)
        return QStringLiteral("Graph-Pfade berechnen…");
    return QStringLiteral("Graph vorbereiten…");
}

std::optional<HLAProgressEstimator::TypingMilestone> HLAProgressEstimator::typingMilestone(const QString& line)
{
    static constexpr std::array<MilestonePattern, 13> milestones{{
        {u"reading graph", 0.13, u"Graph einlesen…"},
        {u"loading graph", 0.13, u"Graph einlesen…"},
        {u"bwa", 0.2, u"Alignment (BWA)…"},
        {u"aligning", 0.22, u"Alignment (BWA)…"},
        {u"extracting", 0.42, u"Reads extrahieren…"},
        {u"extractreads", 0.45, u"Reads extrahieren…"},
        {u"haplotype", 0.58, u"Haplotypen berechnen…"},
        {u"scoring", 0.65, u"Scoring…"},
        {u"viterbi", 0.7, u"Viterbi-Decoding…"},
        {u"novel", 0.78, u"Novel-Allele prüfen…"},
        {u"bestguess", 0.84, u"Best-Guess ermitteln…"},
        {u"best guess", 0.84, u"Best-Guess ermitteln…"},
        {u"writing", 0.88, u"Ergebnis schreiben…"},
    }};
    const QString lowered = line.toLower();
    for (const MilestonePattern& entry : milestones)
        if (lowered.contains(QStringView(entry.pattern)))
            return TypingMilestone{entry.fraction, QString::fromUtf16(entry.label)};
    return std::nullopt;
}

double HLAProgressEstimator::workflowGraphShare(bool prepareGraph, bool runTyping)
{
    if (!prepareGraph)
        return 0;
    return runTyping ? 0.2 : 1.0;
}

} // namespace veltor
