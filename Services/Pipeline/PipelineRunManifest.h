#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

enum class PipelineRunStatus { planned, running, succeeded, failed, cancelled };

template <> struct EnumCases<PipelineRunStatus> {
    static constexpr std::array values{
        std::pair{PipelineRunStatus::planned, std::string_view("planned")},
        std::pair{PipelineRunStatus::running, std::string_view("running")},
        std::pair{PipelineRunStatus::succeeded, std::string_view("succeeded")},
        std::pair{PipelineRunStatus::failed, std::string_view("failed")},
        std::pair{PipelineRunStatus::cancelled, std::string_view("cancelled")},
    };
};

// The record of one workflow run, stored in the output folder as
// "<sampleId>_pipeline-run-manifest.json" with ISO 8601 dates.
struct PipelineRunManifest {
    QString runId{};
    QString pipelineId{};
    QString sampleId{};
    QDateTime startedAt{};
    PipelineRunStatus status = PipelineRunStatus::planned;
    QList<ManifestArtifact> inputs{};
    QList<ManifestArtifact> outputs{};
    QList<ManifestToolVersion> tools{};
    QList<ManifestReferenceVersion> references{};
    QMap<QString, QString> parameters{};
    std::optional<QString> schemaVersion{};
    std::optional<QDateTime> finishedAt{};

    bool operator==(const PipelineRunManifest&) const = default;

    // The manifest file name of a sample.
    static QString fileName(const QString& sampleId);

    // Throws JsonDecodeError.
    QJsonObject toJson() const;
    static PipelineRunManifest fromJson(const QJsonObject& object);
    // Parses a whole manifest file; throws JsonDecodeError.
    static PipelineRunManifest decode(const QByteArray& content);
};

} // namespace veltor
