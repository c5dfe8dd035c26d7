#pragma once

#include "Services/Pipeline/ManifestArtifact.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace veltor {

// The manifest written beside a generated report ("<report>.report-manifest.json"):
// which report of which sample and run, and its files with their digests.
// Only the members the output cleanup relies on are read here.
struct ReportManifest {
    QString reportId{};
    QString sampleId{};
    QString pipelineRunId{};
    QList<ManifestArtifact> reportFiles{};

    bool operator==(const ReportManifest&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError.
    static ReportManifest fromJson(const QJsonObject& object);
    static ReportManifest decode(const QByteArray& content);
};

} // namespace veltor
