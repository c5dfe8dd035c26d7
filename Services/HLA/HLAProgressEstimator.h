#pragma once

#include <QString>

#include <optional>

namespace veltor {

// Reads progress out of single HLA*LA console lines so that the operation bar
// moves while the tool runs. Keeps no state: a line that matches an earlier
// milestone again gives that lower fraction again; the operation model never
// lets progress move backwards. Every function is pure and thread-safe.
namespace HLAProgressEstimator {

// What one typing output line reveals: the share of the typing run that is
// done (0 to 1) and a German task label ending in "…".
struct TypingMilestone {
    double fraction = 0;
    QString label;

    bool operator==(const TypingMilestone&) const = default;
};

// The graph-preparation fraction (0 to 1) that one output line reveals; none
// when the line says nothing about it. Case-insensitive.
std::optional<double> prepareGraphStepProgress(const QString& line);

// The German task label for a graph-preparation fraction.
QString prepareGraphTask(double fraction);

// The typing milestone that one output line reveals; none when the line says
// nothing about it. Case-insensitive; the first matching milestone wins.
std::optional<TypingMilestone> typingMilestone(const QString& line);

// The share of a combined run's progress bar that belongs to graph
// preparation: 0 without it, 1 when only the graph is prepared, 0.2 when
// typing follows. A graph fraction f maps to share × f, a typing fraction m
// to share + (1 − share) × m.
double workflowGraphShare(bool prepareGraph, bool runTyping);

} // namespace HLAProgressEstimator

} // namespace veltor
