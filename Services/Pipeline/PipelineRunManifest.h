#pragma once

#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"
#include "Services/Pipeline/PipelineRunStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// What one workflow run read, produced and used, kept in the run's output
// folder twice: under the sample's fixed name (the latest run of the sample)
// and under a name bound to the run (PipelineRunManifestFactory).
//
// JSON: one object whose keys are the field names; optional fields that hold
// nothing are left out, never written as null. Dates are internet date-time
// text in UTC with whole seconds ("2026-03-01T08:15:00Z"); reading accepts
// the same form with a "Z" or a numeric offset and refuses fractions of a
// second. Keys that are not listed are ignored on reading.
struct PipelineRunManifest {
    QString runId{};
    // The pipeline identifiers of the run's enabled steps joined with "+".
    QString pipelineId{};
    QString sampleId{};
    QDateTime startedAt{};
    PipelineRunStatus status = PipelineRunStatus::planned;
    QList<ManifestArtifact> inputs{};
    QList<ManifestArtifact> outputs{};
    QList<ManifestToolVersion> tools{};
    QList<ManifestReferenceVersion> references{};
    QMap<QString, QString> parameters{};
    // "2.0" from every writer; documents without it are still read.
    std::optional<QString> schemaVersion{};
    // Absent while the run is running.
    std::optional<QDateTime> finishedAt{};

    bool operator==(const PipelineRunManifest&) const = default;

    // The schema version every manifest writer of the application writes.
    static QString currentSchemaVersion() { return QStringLiteral("2.0"); }

    // The fixed file name of a sample's latest manifest:
    // sample + "_pipeline-run-manifest.json". A "/" or NUL in the sample
    // becomes "_", so the name stays one path component.
    static QString fileName(const QString& sampleId);

    // Throws JsonDecodeError for a date that cannot be written.
    QJsonObject toJson() const;
    // Throws JsonDecodeError naming the first missing or mistyped key, an
    // unknown status or a date that is not internet date-time text.
    static PipelineRunManifest fromJson(const QJsonObject& object);

    // Indented JSON with every object's keys in ascending order and "/" not
    // escaped. Throws JsonDecodeError as toJson().
    QByteArray encode() const;
    // Parses a whole manifest file; throws JsonDecodeError.
    static PipelineRunManifest decode(const QByteArray& content);
};

} // namespace veltor
