#include "Services/Pipeline/PipelinePerformanceRecorder.h"

#include <QHash>

#include <algorithm>

namespace veltor {

PipelinePerformanceRecorder::PipelinePerformanceRecorder(qsizetype limit) : m_limit(std::max<qsizetype>(limit, 0))
{}

void PipelinePerformanceRecorder::record(const PipelineCommandPerformanceEvent& event)
{
    m_events.append(event);
    if (m_events.size() > m_limit)
        m_events.remove(0, m_events.size() - m_limit);
}

QList<PipelineCommandPerformanceSummary>
PipelinePerformanceRecorder::summariesByCommand(const QList<PipelineCommandPerformanceEvent>& events)
{
    QList<PipelineCommandPerformanceSummary> summaries;
    QHash<QString, qsizetype> indexByName;
    for (const PipelineCommandPerformanceEvent& event : events) {
        const double seconds = event.elapsedSeconds();
        auto found = indexByName.constFind(event.displayName);
        if (found == indexByName.constEnd()) {
            indexByName.insert(event.displayName, summaries.size());
            summaries.append({event.displayName, 1, seconds, seconds});
            continue;
        }
        PipelineCommandPerformanceSummary& summary = summaries[*found];
        summary.count += 1;
        summary.totalElapsedSeconds += seconds;
        summary.slowestElapsedSeconds = std::max(summary.slowestElapsedSeconds, seconds);
    }
    std::sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
        if (a.totalElapsedSeconds != b.totalElapsedSeconds)
            return a.totalElapsedSeconds > b.totalElapsedSeconds;
        return a.displayName < b.displayName;
    });
    return summaries;
}

} // namespace veltor
