#pragma once

#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"
#include "Services/Pipeline/PipelineRunJournalStepStatus.h"
#include "Services/Pipeline/WorkflowTerminationReason.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

// One enabled step of a run, in run order.
struct PipelineRunJournalStep {
    QUuid id{};
    QString type{}; // the step type's raw value
    PipelineRunJournalStepStatus status = PipelineRunJournalStepStatus::waiting;
    std::optional<QDateTime> startedAt{};
    std::optional<QDateTime> finishedAt{};
    std::optional<QString> error{};

    bool operator==(const PipelineRunJournalStep&) const = default;

    // Throws JsonDecodeError.
    QJsonObject toJson() const;
    static PipelineRunJournalStep fromJson(const QJsonObject& object);
};

// The run journal "<sample>_<RUN-ID>_pipeline-run-journal.json" in the run's
// workflow state folder: the run's identity, its steps as far as recorded and,
// once finished, how it ended and what it produced. Written as pretty-printed
// JSON with sorted keys, unescaped "/", dates as ISO 8601 UTC text with whole
// seconds (also inside "inputs"), upper-case UUIDs and absent members left out.
struct PipelineRunJournal {
    QString schemaVersion = QStringLiteral("1.0");
    QUuid runID{};
    QUuid presetID{};
    QString sampleID{};
    QDateTime startedAt{};
    std::optional<QDateTime> finishedAt{};
    WorkflowTerminationReason termination = WorkflowTerminationReason::running;
    QList<PipelineFileFingerprint> inputs{};
    QMap<QString, QString> toolVersions{};
    QMap<QString, QString> referenceVersions{};
    QMap<QString, QString> parameters{};
    QList<PipelineRunJournalStep> steps{};
    QList<ManifestArtifact> outputs{};

    bool operator==(const PipelineRunJournal&) const = default;

    QJsonObject toJson() const;
    // Members may come in any order and unknown ones are ignored; throws
    // JsonDecodeError for a missing required member or an unknown status text.
    static PipelineRunJournal fromJson(const QJsonObject& object);

    QByteArray encode() const;
    static PipelineRunJournal decode(const QByteArray& content);
};

} // namespace veltor
