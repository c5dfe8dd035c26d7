#pragma once

#include <QList>
#include <QStringList>

#include <optional>

namespace veltor {

// Measured step weights from the calibration log, in place of the fixed cost
// weights of the step kinds once enough runs have been recorded.
namespace WeightCalibrator {

// For each step-kind raw value of `stepRawValues` (repetitions included), the
// median duration of its successful "workflow-step" lines, at least 0.1 s. None
// when any listed kind has fewer than `minSamples` such lines: the weights of one
// run are either all measured or all default. Seconds, not normalised.
std::optional<QList<double>> calibratedWeights(const QStringList& stepRawValues, int minSamples);

// The median; 0 for no values.
double median(QList<double> values);

} // namespace WeightCalibrator

} // namespace veltor
