#include "Services/Pipeline/PipelineRunJournalStore.h"

#include "Services/Pipeline/PipelineRunJournalWriter.h"

namespace veltor {

PipelineRunJournalStore::PipelineRunJournalStore(QString path, const QUuid& runID, const QUuid& presetID,
                                                 const QString& sampleID, const QDateTime& startedAt,
                                                 const QList<PipelineFileFingerprint>& inputs,
                                                 const QMap<QString, QString>& toolVersions,
                                                 const QMap<QString, QString>& referenceVersions,
                                                 const QMap<QString, QString>& parameters,
                                                 const QList<PipelineRunJournalStep>& steps, Writer writer)
    : m_path(std::move(path)), m_writer(writer ? std::move(writer) : Writer(&PipelineRunJournalWriter::write))
{
    m_journal.runID = runID;
    m_journal.presetID = presetID;
    m_journal.sampleID = sampleID;
    m_journal.startedAt = startedAt;
    m_journal.inputs = inputs;
    m_journal.toolVersions = toolVersions;
    m_journal.referenceVersions = referenceVersions;
    m_journal.parameters = parameters;
    m_journal.steps = steps;
}

PipelineRunJournal PipelineRunJournalStore::journal() const
{
    std::lock_guard lock(m_mutex);
    return m_journal;
}

bool PipelineRunJournalStore::hasStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_hasStarted;
}

void PipelineRunJournalStore::commit(const PipelineRunJournal& changed)
{
    m_writer(changed, m_path);
    m_journal = changed;
}

void PipelineRunJournalStore::start()
{
    std::lock_guard lock(m_mutex);
    if (m_hasStarted)
        return;
    m_writer(m_journal, m_path);
    m_hasStarted = true;
}

void PipelineRunJournalStore::transition(const QUuid& stepID, PipelineRunJournalStepStatus status, const QDateTime& at,
                                         const std::optional<QString>& error)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasStarted || m_journal.termination != WorkflowTerminationReason::running)
        return;
    PipelineRunJournal changed = m_journal;
    const auto step = std::find_if(changed.steps.begin(), changed.steps.end(),
                                   [&](const PipelineRunJournalStep& candidate) { return candidate.id == stepID; });
    if (step == changed.steps.end())
        return;
    step->status = status;
    if (status == PipelineRunJournalStepStatus::running) {
        // A step that runs again keeps its first start.
        if (!step->startedAt)
            step->startedAt = at;
    } else if (!isOpen(status)) {
        step->finishedAt = at;
    }
    step->error = error;
    commit(changed);
}

void PipelineRunJournalStore::finish(WorkflowTerminationReason reason, const QDateTime& finishedAt,
                                     const QList<ManifestArtifact>& outputs, const QSet<QUuid>& completedStepIDs)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasStarted || m_journal.termination != WorkflowTerminationReason::running
        || reason == WorkflowTerminationReason::running)
        return;
    PipelineRunJournal changed = m_journal;
    changed.termination = reason;
    changed.finishedAt = finishedAt;
    changed.outputs = outputs;
    for (PipelineRunJournalStep& step : changed.steps) {
        if (!isOpen(step.status))
            continue;
        switch (reason) {
        case WorkflowTerminationReason::cancelled: step.status = PipelineRunJournalStepStatus::cancelled; break;
        case WorkflowTerminationReason::failed: step.status = PipelineRunJournalStepStatus::skipped; break;
        case WorkflowTerminationReason::completed:
            if (!completedStepIDs.contains(step.id))
                continue;
            step.status = PipelineRunJournalStepStatus::completed;
            break;
        case WorkflowTerminationReason::running: continue;
        }
        step.finishedAt = finishedAt;
    }
    commit(changed);
}

void PipelineRunJournalStore::revisePublicationTermination(WorkflowTerminationReason reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasStarted || m_journal.termination != WorkflowTerminationReason::completed
        || (reason != WorkflowTerminationReason::cancelled && reason != WorkflowTerminationReason::failed))
        return;
    PipelineRunJournal changed = m_journal;
    changed.termination = reason;
    commit(changed);
}

} // namespace veltor
