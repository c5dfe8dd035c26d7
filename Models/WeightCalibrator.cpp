#include "Models/WeightCalibrator.h"

#include "Models/CalibrationLog.h"

#include <QHash>

#include <algorithm>

namespace veltor::WeightCalibrator {

std::optional<QList<double>> calibratedWeights(const QStringList& stepRawValues, int minSamples)
{
    QHash<QString, QList<double>> durations;
    bool any = false;
    for (const CalibrationRecord& record : CalibrationLog::records()) {
        if (record.category != u"workflow-step" || !record.isSuccess())
            continue;
        durations[record.type].append(record.durationSeconds);
        any = true;
    }
    if (!any)
        return std::nullopt;

    QHash<QString, double> medians;
    for (const QString& rawValue : stepRawValues) {
        if (medians.contains(rawValue))
            continue;
        const QList<double> samples = durations.value(rawValue);
        if (samples.size() < minSamples)
            return std::nullopt;
        medians.insert(rawValue, median(samples));
    }
    QList<double> weights;
    weights.reserve(stepRawValues.size());
    for (const QString& rawValue : stepRawValues)
        weights.append(std::max(medians.value(rawValue), 0.1));
    return weights;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 == 1 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

} // namespace veltor::WeightCalibrator
