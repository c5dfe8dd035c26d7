#pragma once

#include "App/Models/AppSection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The one foreground operation as the operation bar shows it: what runs, in
// which step of how many, and how far it has got. A value record; the
// operation model replaces it as a whole on every change.
struct ActiveOperation {
    AppSection section = AppSection::start;
    // Snake case ("snp_search", "report_generation", "workflow_<PRESET UUID>").
    QString tag{};
    QString operationTitle{};
    int step = 1;       // 1-based
    int totalSteps = 1; // at least 1
    QString stepLabel{};
    double progress = 0;     // shown overall fraction, 0...1
    double stepProgress = 0; // fraction of the current step, 0...1
    // With `tag` the owner token of the operation.
    QDateTime startedAt{};
    // Empty, or exactly `totalSteps` positive weights.
    QList<double> stepWeights{};
    QStringList stepLabels{};
    // The fraction derived from step and step fraction; never decreases.
    double realProgress = 0;
    // A second floor of `progress`, raised to `realProgress` at every step advance.
    double softProgress = 0;
    std::optional<QString> etaText{};

    bool operator==(const ActiveOperation&) const = default;

    // The share (0...1) of the operation before `step`.
    double weightedBase(int step) const;
    // The share of `step` itself.
    double weightedWidth(int step) const;

    // The display title of a new operation: the explicit title trimmed when it
    // is not empty; else a title of the tag ("workflow_preflight_...",
    // "workflow_...", the tools section's "alle"); else the first step label
    // trimmed, or the section's label when that is empty.
    static QString resolvedOperationTitle(AppSection section, const QString& tag, const QString& firstStepLabel,
                                          const std::optional<QString>& explicitTitle);
};

} // namespace veltor
