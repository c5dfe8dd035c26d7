#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace veltor {

// When one command started and finished, by the wall clock.
struct PipelineCommandMeasurement {
    using TimePoint = std::chrono::system_clock::time_point;

    TimePoint startedAt{};
    TimePoint finishedAt{};

    // Seconds between the two; 0 when the clock went backwards meanwhile.
    double elapsedSeconds() const;

    bool operator==(const PipelineCommandMeasurement&) const = default;
};

// The timing of one finished command, as the performance recorder keeps it.
struct PipelineCommandPerformanceEvent {
    QString displayName;
    QStringList arguments;
    qint32 exitCode = 0;
    PipelineCommandMeasurement measurement;

    double elapsedSeconds() const { return measurement.elapsedSeconds(); }

    bool operator==(const PipelineCommandPerformanceEvent&) const = default;
};

} // namespace veltor
