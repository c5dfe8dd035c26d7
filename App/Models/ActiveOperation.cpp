#include "App/Models/ActiveOperation.h"

#include "Services/Core/Localization.h"

#include <algorithm>
#include <numeric>

namespace veltor {

namespace {

double weightSum(const QList<double>& weights)
{
    return std::accumulate(weights.begin(), weights.end(), 0.0);
}

} // namespace

double ActiveOperation::weightedBase(int forStep) const
{
    const int total = std::max(totalSteps, 1);
    const int before = std::clamp(forStep - 1, 0, total);
    const double sum = weightSum(stepWeights);
    // Weights that do not cover every step count as absent, so nothing indexes
    // outside the list.
    if (stepWeights.isEmpty() || !(sum > 0) || stepWeights.size() < total)
        return double(before) / double(total);
    double share = 0;
    for (int index = 0; index < before; ++index)
        share += stepWeights.at(index);
    return share / sum;
}

double ActiveOperation::weightedWidth(int forStep) const
{
    const int total = std::max(totalSteps, 1);
    const int index = std::clamp(forStep, 1, total);
    const double sum = weightSum(stepWeights);
    if (stepWeights.isEmpty() || !(sum > 0) || stepWeights.size() < total)
        return 1.0 / double(total);
    return stepWeights.at(index - 1) / sum;
}

QString ActiveOperation::resolvedOperationTitle(AppSection section, const QString& tag, const QString& firstStepLabel,
                                                const std::optional<QString>& explicitTitle)
{
    if (explicitTitle) {
        const QString trimmed = explicitTitle->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (section == AppSection::tools && tag == QLatin1String("alle"))
        return l10n("operations.identity.toolsAll");
    if (tag.startsWith(QLatin1String("workflow_preflight_")))
        return l10n("operations.identity.workflowPreflight");
    if (tag.startsWith(QLatin1String("workflow_")))
        return l10n("operations.identity.workflow");
    if (tag == QLatin1String("report_generation"))
        return l10n("operations.identity.reportGeneration");
    const QString label = firstStepLabel.trimmed();
    return label.isEmpty() ? veltor::label(section) : label;
}

} // namespace veltor
