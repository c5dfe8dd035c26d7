#pragma once

#include "Services/Pipeline/PipelineCommandMeasurement.h"
#include "Services/Pipeline/PipelineCommandPerformanceSummary.h"

#include <QList>

namespace veltor {

// The bounded list of command timings the workflow engine keeps; the oldest
// events go first once `limit` is reached. A plain value: its owner mutates it
// on one thread (the engine on the GUI thread), it has no lock of its own.
class PipelinePerformanceRecorder {
public:
    // The engine keeps this many events.
    static constexpr qsizetype defaultLimit = 200;

    // A negative limit counts as 0 (nothing kept).
    explicit PipelinePerformanceRecorder(qsizetype limit = defaultLimit);

    const QList<PipelineCommandPerformanceEvent>& events() const { return m_events; }
    qsizetype limit() const { return m_limit; }

    // Appends the event and drops the oldest ones beyond the limit.
    void record(const PipelineCommandPerformanceEvent& event);

    // One summary per display name (exact text), ordered by total time, larger
    // first, equal totals by name ascending.
    static QList<PipelineCommandPerformanceSummary>
    summariesByCommand(const QList<PipelineCommandPerformanceEvent>& events);

    bool operator==(const PipelinePerformanceRecorder&) const = default;

private:
    QList<PipelineCommandPerformanceEvent> m_events;
    qsizetype m_limit;
};

} // namespace veltor
