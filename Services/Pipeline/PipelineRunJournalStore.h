#pragma once

#include "Services/Pipeline/PipelineRunJournal.h"

#include <QSet>

#include <functional>
#include <mutex>

namespace veltor {

// The owner of one run's journal. Every change is made on a copy, written,
// and kept only when the write succeeded; a failed write throws the writer's
// error and leaves the journal as it was. Operations never overlap: each holds
// the store until its write has finished, so the file follows the calls in
// order. Calls before start() and changes after the run was finished are
// ignored and write nothing.
class PipelineRunJournalStore {
public:
    using Writer = std::function<void(const PipelineRunJournal&, const QString&)>;

    // Builds the journal in memory (schema "1.0", termination "running", no
    // outputs); writes nothing. `writer` defaults to PipelineRunJournalWriter.
    PipelineRunJournalStore(QString path, const QUuid& runID, const QUuid& presetID, const QString& sampleID,
                            const QDateTime& startedAt, const QList<PipelineFileFingerprint>& inputs,
                            const QMap<QString, QString>& toolVersions, const QMap<QString, QString>& referenceVersions,
                            const QMap<QString, QString>& parameters, const QList<PipelineRunJournalStep>& steps,
                            Writer writer = {});

    // Writes the journal for the first time; nothing once started.
    void start();
    // Records one step's new status; an unknown step identifier writes nothing.
    void transition(const QUuid& stepID, PipelineRunJournalStepStatus status, const QDateTime& at,
                    const std::optional<QString>& error = std::nullopt);
    // Closes the journal: open steps become cancelled (run cancelled), skipped
    // (run failed) or completed when their identifier is in
    // `completedStepIDs` (run completed).
    void finish(WorkflowTerminationReason reason, const QDateTime& finishedAt, const QList<ManifestArtifact>& outputs,
                const QSet<QUuid>& completedStepIDs);
    // Turns a journal finished as completed into cancelled or failed.
    void revisePublicationTermination(WorkflowTerminationReason reason);

    const QString& path() const { return m_path; }
    PipelineRunJournal journal() const;
    bool hasStarted() const;

private:
    void commit(const PipelineRunJournal& changed);

    const QString m_path;
    const Writer m_writer;
    mutable std::mutex m_mutex;
    PipelineRunJournal m_journal;
    bool m_hasStarted = false;
};

} // namespace veltor
