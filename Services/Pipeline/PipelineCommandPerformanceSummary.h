#pragma once

#include <QJsonObject>
#include <QString>

namespace veltor {

// The timing summary of one kind of external command within a run.
struct PipelineCommandPerformanceSummary {
    QString displayName{};
    qint64 count = 0; // how many times it ran
    double totalElapsedSeconds = 0;
    double slowestElapsedSeconds = 0;

    bool operator==(const PipelineCommandPerformanceSummary&) const = default;

    // Exactly the four keys "displayName", "count", "totalElapsedSeconds",
    // "slowestElapsedSeconds".
    QJsonObject toJson() const;
    // All four keys are required. Throws JsonDecodeError.
    static PipelineCommandPerformanceSummary fromJson(const QJsonObject& object);
};

} // namespace veltor
